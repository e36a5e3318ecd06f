#include "core/play/track_send.h"

#include <mutex>
#include <set>

#include "core/report/failures.h"
#include "upnp/error.h"
#include "upnp/renderer_control.h"

namespace core {

namespace {

struct EmptyMetadataRenderers {
    std::mutex mutex;
    std::set<std::string> keys;
};

EmptyMetadataRenderers& empty_metadata_renderers() {
    static EmptyMetadataRenderers renderers;
    return renderers;
}

} // namespace

upnp::MediaResource resource_for(const upnp::MediaEntry& entry,
                                 const std::vector<std::string>& sink) {
    if (const upnp::MediaResource* chosen = upnp::choose_resource(entry, sink))
        return *chosen;
    // An entry built without its res list (or with no audio res in it) still has its resource.
    return {entry.resource, entry.protocol_info, entry.duration, {}, {}};
}

std::string renderer_key(const upnp::UPnPDevice& renderer) {
    return renderer.udn.empty() ? "location " + renderer.location : renderer.udn;
}

bool takes_empty_metadata(const upnp::UPnPDevice& renderer) {
    auto& renderers = empty_metadata_renderers();
    std::lock_guard lock(renderers.mutex);
    return renderers.keys.count(renderer_key(renderer)) > 0;
}

void remember_empty_metadata(const upnp::UPnPDevice& renderer) {
    auto& renderers = empty_metadata_renderers();
    std::lock_guard lock(renderers.mutex);
    renderers.keys.insert(renderer_key(renderer));
}

void forget_empty_metadata() {
    auto& renderers = empty_metadata_renderers();
    std::lock_guard lock(renderers.mutex);
    renderers.keys.clear();
}

void send_uri(const upnp::UPnPDevice& renderer, const upnp::MediaEntry& entry,
              const upnp::MediaResource& res, bool next) {
    const auto send = [&](const std::string& metadata) {
        if (next)
            upnp::renderer_set_next_uri(renderer, res.uri, metadata);
        else
            upnp::set_transport_uri(renderer, res.uri, metadata);
    };
    if (takes_empty_metadata(renderer)) {
        send("");
        return;
    }
    try {
        send(upnp::didl_metadata(entry, res));
    } catch (const upnp::Error& e) {
        if (!upnp::refused_for_metadata(e))
            throw;
        // Some TVs play only what comes without metadata; if this one refuses the bare URI too,
        // that answer is the one to report.
        log_failure("Sending metadata", e.what());
        send("");
        remember_empty_metadata(renderer);
    }
}

} // namespace core
