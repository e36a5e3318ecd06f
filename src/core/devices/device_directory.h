#pragma once

// Finding the media servers and renderers of the network, and picking a lone one: the devices
// pane shows what this found, and the window hands the choice to the browser and the transport.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "core/devices/device_handle.h"
#include "core/jobs/job_runner.h"
#include "core/report/failures.h"
#include "upnp/discovery.h"

namespace core {

class DeviceDirectory : public QObject {
    Q_OBJECT

  public:
    // Runs one search of the network, on a worker; tests hand it fake devices.
    using Discover = std::function<upnp::DiscoveryResult()>;

    explicit DeviceDirectory(JobRunner& jobs, QObject* parent = nullptr);

    void set_discover(Discover discover) { discover_ = std::move(discover); }
    const Discover& discover_function() const { return discover_; }

    // The devices of the last discovery that finished, in its order.
    const std::vector<upnp::UPnPDevice>& servers() const { return servers_; }
    const std::vector<upnp::UPnPDevice>& renderers() const { return renderers_; }
    QStringList server_names() const;
    QStringList renderer_names() const;
    // The device at a position of those lists, or null when the position is not in them.
    DevicePtr server_at(int position) const;
    DevicePtr renderer_at(int position) const;
    // Position 0 when the last discovery found exactly one device of that kind.
    std::optional<int> lone_server() const;
    std::optional<int> lone_renderer() const;
    bool discovering() const { return discovering_; }

  public Q_SLOTS:
    // Starts a search. A search already running is not waited for: the newer one's result wins.
    void discover();

  Q_SIGNALS:
    void discovering_changed(bool discovering);
    // The lists are replaced; found is the status text naming the counts and interfaces.
    void discovered(const QString& found);
    void failed(const core::Failure& failure);
    void status(const QString& text);

  private:
    void finished(RequestKind::Token token, const upnp::DiscoveryResult& result);
    void discovery_failed(RequestKind::Token token, const QString& text);
    // The status a finished discovery leaves: the counts, or what to do when nothing was found.
    static QString found_text(const upnp::DiscoveryResult& result);

    JobRunner& jobs_;
    Discover discover_;
    RequestKind request_;
    bool discovering_ = false;
    std::vector<upnp::UPnPDevice> servers_;
    std::vector<upnp::UPnPDevice> renderers_;
};

} // namespace core
