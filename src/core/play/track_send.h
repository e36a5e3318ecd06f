#pragma once

// What a renderer is sent for one track: the resource its Sink can play, the item's metadata
// with it, and the renderers that take a URI only without metadata. Plain functions that run on
// a job, with the one piece of process-wide memory they need guarded inside.

#include <string>
#include <vector>

#include "upnp/content_directory.h"
#include "upnp/discovery.h"

namespace core {

// The resource a renderer with this Sink is sent for entry: choose_resource's answer, or the
// entry's own first audio res when the Sink is unknown (empty) or names nothing it offers.
upnp::MediaResource resource_for(const upnp::MediaEntry& entry,
                                 const std::vector<std::string>& sink);

// The name a renderer is remembered by: its UDN, or its description location without one.
std::string renderer_key(const upnp::UPnPDevice& renderer);
// Whether this renderer refused a URI with metadata before (in this run of the program).
bool takes_empty_metadata(const upnp::UPnPDevice& renderer);
// From now until the program ends this renderer is sent empty metadata.
void remember_empty_metadata(const upnp::UPnPDevice& renderer);
// Forgets every renderer remembered (tests start from a clean slate).
void forget_empty_metadata();

// SetAVTransportURI (next: SetNextAVTransportURI) for res with the entry's DIDL-Lite; a refusal
// that refused_for_metadata blames on the metadata is answered by sending the same URI once more
// with empty metadata, and the renderer is remembered. Throws what the renderer's last answer
// was.
void send_uri(const upnp::UPnPDevice& renderer, const upnp::MediaEntry& entry,
              const upnp::MediaResource& res, bool next);

} // namespace core
