#pragma once

// A window for benchmarks: offscreen, no discovery, a fake server chosen, failures thrown.

#include <memory>
#include <stdexcept>
#include <string>

#include <QApplication>

#include <benchmark/benchmark.h>

#include "app/window/control_point.h"
#include "images/images.h"
#include "upnp/protocol.h"

namespace bench_support {

inline std::unique_ptr<app::ControlPoint> bench_window(const std::string& content_url,
                                                       const std::string& folder_id,
                                                       const std::string& folder_title) {
    auto window = std::make_unique<app::ControlPoint>();
    window->devices().set_discover([] { return upnp::DiscoveryResult{}; });
    window->seams().show_dialog = [](QMessageBox::Icon, const QString&, const QString& text) {
        throw std::runtime_error(text.toStdString());
    };
    upnp::UPnPDevice device;
    device.device_type = upnp::MEDIA_SERVER_TYPE;
    device.friendly_name = "Bench";
    device.services = {{upnp::CONTENT_SERVICE, content_url}};
    // Chosen without loading its root: a copy of the handle shares the browser's slot.
    core::DeviceHandle server = window->browser().server();
    server.store(std::make_shared<const upnp::UPnPDevice>(device));
    window->browser().set_trail({{"0", "Bench"}, {folder_id, folder_title}});
    window->resize(1000, 950);
    window->show();
    return window;
}

// Loads a folder and handles events until the load has ended: the window does not wait for it.
inline void load_and_wait(app::ControlPoint& window, const std::string& object_id) {
    window.browser().load_folder(object_id);
    while (window.browser().loading())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Process set-up of a benchmark that drives the window: libraries, an offscreen application
// (kept alive by the caller) and Google Benchmark's own flags.
inline std::unique_ptr<QApplication> start_window_bench(int& argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    upnp::initialise_network();
    images::initialise();
    static int qt_argc = 1; // the toolkit reads no command line of ours
    auto application = std::make_unique<QApplication>(qt_argc, argv);
    benchmark::Initialize(&argc, argv);
    return application;
}

} // namespace bench_support
