#pragma once

#include <cstdint>
#include <string>

#include "upnp/discovery.h"

namespace upnp {

// A track time as AVTransport's REL_TIME target wants it: H:MM:SS, hours unpadded; negative
// seconds count as 0.
std::string seek_target(std::int64_t seconds);

// Moves the renderer to `seconds` into the current track (AVTransport Seek, unit REL_TIME).
void renderer_seek(const UPnPDevice& renderer, std::int64_t seconds);

} // namespace upnp
