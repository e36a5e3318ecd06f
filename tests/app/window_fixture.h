#pragma once

// Drives the real ControlPoint window offscreen against fake devices on 127.0.0.1.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/models/media_list_model.h"
#include "app/panes/browser_pane.h"
#include "app/panes/cover_canvas.h"
#include "app/panes/cover_grid.h"
#include "app/panes/crumb_bar.h"
#include "app/panes/devices_pane.h"
#include "app/panes/now_playing_pane.h"
#include "app/panes/queue_pane.h"
#include "app/panes/status_line.h"
#include "app/panes/transport_bar.h"
#include "app/window/control_point.h"
#include "event_wait.h"
#include "fake_devices.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace testing_window {

struct RecordedDialog {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QString status_while_shown; // the status line at the moment the dialog was open
};

// What the window's seams saw; shared with worker threads, so it outlives the window.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> printed() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// A plain folder: an album folder only by its title (the fake's own default class for a
// container is a music album, which would make every folder holding one an album folder).
inline fake::FakeObject container(std::string id, std::string title, std::string art = "") {
    fake::FakeObject o;
    o.container = true;
    o.upnp_class = "object.container.storageFolder";
    o.id = std::move(id);
    o.title = std::move(title);
    o.album_art = std::move(art);
    return o;
}

inline fake::FakeObject track(std::string id, std::string title, std::string number = "",
                              std::string resource = "", std::string duration = "") {
    fake::FakeObject o;
    o.id = std::move(id);
    o.title = std::move(title);
    o.track_number = std::move(number);
    o.resource = resource.empty() ? "http://127.0.0.1:9/" + o.id + ".mp3" : std::move(resource);
    o.duration = std::move(duration);
    return o;
}

// A record of a fake device as discovery would have read it.
inline upnp::UPnPDevice device_record(const fake::FakeDevice& device, const std::string& type,
                                      const std::string& name,
                                      const std::vector<std::string>& services) {
    upnp::UPnPDevice d;
    d.device_type = type;
    d.friendly_name = name;
    d.location = device.location();
    for (const auto& s : services)
        d.services.emplace_back(s, device.control_url(s));
    return d;
}

inline constexpr QSize TEST_WINDOW_SIZE(1000, 950);

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { make_window(); }

    void TearDown() override {
        window.reset();
        // Let deferred deletions run before the fakes go.
        QCoreApplication::processEvents();
    }

    void make_window() {
        window = std::make_unique<app::ControlPoint>();
        // The size these tests are written for, whatever screen the machine has; the first size
        // the window chooses for its screen is the layout tests' matter.
        window->resize(TEST_WINDOW_SIZE);
        recorder = std::make_shared<Recorder>();
        window->seams().show_dialog = [this](QMessageBox::Icon icon, const QString& title,
                                             const QString& text) {
            dialogs.push_back({icon, title, text, window->status_line()->text()});
        };
        window->seams().popup_menu = [this](QMenu* menu, const QPoint&) { menus.push_back(menu); };
        window->seams().print_line = [r = recorder](const std::string& line) {
            std::lock_guard lock(r->mutex);
            r->lines.push_back(line);
        };
        window->devices().set_discover([this] { return next_discovery(); });
    }

    // The discovery the start-up timer (or the Discover button) will find.
    std::function<upnp::DiscoveryResult()> next_discovery = [] { return upnp::DiscoveryResult{}; };

    upnp::UPnPDevice server_record(const fake::FakeMediaServer& s, const std::string& name) {
        return device_record(s, upnp::MEDIA_SERVER_TYPE, name, {upnp::CONTENT_SERVICE});
    }
    upnp::UPnPDevice renderer_record(const fake::FakeRenderer& r, const std::string& name) {
        return device_record(r, upnp::MEDIA_RENDERER_TYPE, name,
                             {upnp::AVT_SERVICE, upnp::RC_SERVICE});
    }

    // Lets the start-up discovery find these devices and waits until it has been handled.
    void start_with(std::vector<upnp::UPnPDevice> servers,
                    std::vector<upnp::UPnPDevice> renderers) {
        next_discovery = [servers, renderers] {
            upnp::DiscoveryResult r;
            r.interfaces = {"10.213.0.1"};
            r.servers = servers;
            r.renderers = renderers;
            return r;
        };
        window->show();
        ASSERT_TRUE(wait_until([&] { return window->status_line()->text().startsWith("Found"); }))
            << window->status_line()->text().toStdString();
    }

    // The window no longer waits on the network: after an action that starts a folder load or
    // a renderer command, wait until its result is in (timeouts of silent devices included).
    void settle(int timeout_ms = 30000) const {
        EXPECT_TRUE(wait_until([&] { return !window->busy(); }, timeout_ms)) << "still busy";
    }

    QString status() const { return window->status_line()->text(); }
    // The transport state as the renderer's text ("" before any news).
    std::string transport_state() const {
        return core::transport_state_text(window->transport().state());
    }
    std::string cell(int row, int column) const;
    std::vector<std::string> column_texts(int column) const;
    int row_of_title(const std::string& title) const;
    void select_row(int row) const;
    // Double-clicks a row of the list and waits (up to settle_ms) for what it started.
    void double_click_row(int row, int settle_ms = 30000) const;
    void right_click_row(int row) const;
    std::vector<std::string> crumb_texts() const;
    void click_crumb(int position) const;
    std::vector<std::string> queue_texts(int column) const;
    void select_queue_row(int row) const;

    std::unique_ptr<app::ControlPoint> window;
    std::shared_ptr<Recorder> recorder;
    std::vector<RecordedDialog> dialogs;
    std::vector<QMenu*> menus;
};

} // namespace testing_window
