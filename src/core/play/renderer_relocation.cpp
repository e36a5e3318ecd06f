// The parts of Transport that keep hold of a renderer that moves: one that restarted on other
// ports is looked for by its UDN when it stops being reached, and a discovery that no longer
// finds it leaves none chosen.

#include "core/play/transport.h"

#include "upnp/discovery.h"

namespace core {

DevicePtr Transport::find_moved(const upnp::UPnPDevice& device, const Relocate& relocate) {
    return core::find_moved(device, relocate, "Looking for a renderer that moved");
}

void Transport::renderer_moved(const DevicePtr& before, const DevicePtr& now) {
    // Only the renderer still chosen follows; another chosen meanwhile stays.
    if (renderer_.load() != before)
        return;
    renderer_.store(now);
    Q_EMIT renderer_replaced(now);
    Q_EMIT status(tr("%1 found again at %2")
                      .arg(QString::fromStdString(now->friendly_name),
                           QString::fromStdString(host_and_port(now->location))));
}

void Transport::look_for_renderer() {
    const DevicePtr device = renderer_.load();
    if (!device || looking_for_renderer_ || !relocate_)
        return;
    looking_for_renderer_ = true;
    jobs_.run(JobRunner::Lane::Network, [this, device, relocate = relocate_] {
        DevicePtr moved = find_moved(*device, relocate);
        JobRunner::post(this, [this, device, moved] {
            looking_for_renderer_ = false;
            if (moved)
                renderer_moved(device, moved);
        });
    });
}

void Transport::renderers_found(const std::vector<upnp::UPnPDevice>& renderers) {
    const DevicePtr chosen = renderer_.load();
    if (!chosen)
        return;
    const Rediscovery seen = rediscover(renderers, *chosen);
    if (seen.moved)
        renderer_moved(chosen, seen.moved);
    if (seen.found)
        return;
    // Gone from the network: a track asked for now says "No renderer" rather than failing on a
    // device that is not there.
    choose_renderer(nullptr);
    Q_EMIT renderer_replaced(nullptr);
}

} // namespace core
