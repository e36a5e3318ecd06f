/*
 * Runs device discovery as a job on the network lane and keeps the servers and renderers of the
 * last successful answer for lookup by position. The job posts its outcome back to this object
 * with the token taken at the start, and an outcome whose token is no longer current is dropped. A
 * current one ends the discovering state and is announced by signals; a failure leaves both lists
 * as they were.
 */
#include "core/devices/device_directory.h"

#include <memory>
#include <string>

namespace core {

namespace {

QStringList names_of(const std::vector<upnp::UPnPDevice>& devices) {
    QStringList names;
    for (const auto& device : devices)
        names << QString::fromStdString(device.friendly_name);
    return names;
}

// The caller gets its own copy, which stays valid when a later discovery replaces the lists. Each
// call makes a new object, so two lookups of one position do not compare equal as pointers.
DevicePtr device_at(const std::vector<upnp::UPnPDevice>& devices, int position) {
    if (position < 0 || position >= static_cast<int>(devices.size()))
        return {};
    return std::make_shared<const upnp::UPnPDevice>(devices[static_cast<std::size_t>(position)]);
}

} // namespace

DeviceDirectory::DeviceDirectory(JobRunner& jobs, QObject* parent)
    : QObject(parent), jobs_(jobs), discover_([] { return upnp::discover_upnp_devices(); }) {
    // Registered so that a Failure can be carried as a signal argument over a queued connection.
    qRegisterMetaType<core::Failure>();
}

QStringList DeviceDirectory::server_names() const {
    return names_of(servers_);
}
QStringList DeviceDirectory::renderer_names() const {
    return names_of(renderers_);
}
DevicePtr DeviceDirectory::server_at(int position) const {
    return device_at(servers_, position);
}
DevicePtr DeviceDirectory::renderer_at(int position) const {
    return device_at(renderers_, position);
}

std::optional<int> DeviceDirectory::lone_server() const {
    // The position fits server_at; with no server or with several there is no single choice, so
    // nothing is returned.
    return servers_.size() == 1 ? std::optional<int>(0) : std::nullopt;
}

std::optional<int> DeviceDirectory::lone_renderer() const {
    return renderers_.size() == 1 ? std::optional<int>(0) : std::nullopt;
}

void DeviceDirectory::discover() {
    const auto token = request_.start();
    discovering_ = true;
    Q_EMIT discovering_changed(true);
    Q_EMIT status(tr("Discovering UPnP devices..."));
    // The search function is copied into the job, so the worker does not read the discover_
    // member.
    jobs_.run(JobRunner::Lane::Network, [this, token, discover = discover_] {
        try {
            upnp::DiscoveryResult result = discover();
            JobRunner::post(this,
                            [this, token, result = std::move(result)] { finished(token, result); });
        } catch (const std::exception& e) {
            // The text is copied out now, because the exception is gone once this handler ends,
            // before the posted call may run.
            JobRunner::post(this, [this, token, text = QString::fromStdString(e.what())] {
                discovery_failed(token, text);
            });
        }
    });
}

void DeviceDirectory::finished(RequestKind::Token token, const upnp::DiscoveryResult& result) {
    // An outdated answer must not replace newer lists or end the discovering state of a newer
    // request.
    if (!request_.is_current(token))
        return;
    servers_ = result.servers;
    renderers_ = result.renderers;
    // The lists and the flag are set before the signals go out, so a directly connected slot reads
    // the new state.
    discovering_ = false;
    Q_EMIT discovering_changed(false);
    Q_EMIT discovered(found_text(result));
}

QString DeviceDirectory::found_text(const upnp::DiscoveryResult& result) {
    // With nothing to browse, the count alone leaves the user guessing: say what to try.
    if (result.interfaces.empty())
        return tr("No network to search on \u2014 check that this computer is connected to the "
                  "network of your media devices; Discover searches again");
    // Renderers alone do not count here: no server and two renderers still gives this text.
    if (result.servers.empty())
        return tr("No media server found \u2014 check that it is on and on this network; "
                  "Discover searches again");
    QStringList interfaces;
    for (const auto& address : result.interfaces)
        interfaces << QString::fromStdString(address);
    return tr("Found %1 server(s), %2 renderer(s) via %3")
        .arg(QString::number(result.servers.size()), QString::number(result.renderers.size()),
             interfaces.join(QStringLiteral(", ")));
}

void DeviceDirectory::discovery_failed(RequestKind::Token token, const QString& text) {
    if (!request_.is_current(token))
        return;
    discovering_ = false;
    Q_EMIT discovering_changed(false);
    Q_EMIT failed({FailureKind::DiscoveryFailed, tr("Discovery error"), text});
    Q_EMIT status(tr("Discovery failed"));
}

} // namespace core
