#pragma once

// A window with one fake server and one fake renderer chosen, for the playback, queue, menu,
// polling and volume tests.

#include <QElapsedTimer>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QTreeView>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/panes/queue_pane.h"
#include "core/play/track_send.h"
#include "sent_requests.h"
#include "window_fixture.h"

namespace testing_window {

inline upnp::MediaEntry item(const std::string& id, const std::string& title,
                             const std::string& duration = "", const std::string& art = "") {
    return fake::track_entry(id, title, duration, art);
}

inline upnp::MediaEntry album_entry(const std::string& id, const std::string& title) {
    upnp::MediaEntry e;
    e.entry_type = "container";
    e.object_id = id;
    e.title = title;
    e.upnp_class = "object.container.album.musicAlbum";
    return e;
}

// One request as "Action(Name=value, ...)", with the arguments its action is sent with.
inline std::string describe(const fake::RecordedRequest& r) {
    static const std::map<std::string, std::vector<std::string>> names = {
        {"SetAVTransportURI", {"InstanceID", "CurrentURI", "CurrentURIMetaData"}},
        {"Play", {"InstanceID", "Speed"}},
        {"SetVolume", {"InstanceID", "Channel", "DesiredVolume"}},
        {"GetVolume", {"InstanceID", "Channel"}},
        {"GetMute", {"InstanceID", "Channel"}},
        {"SetMute", {"InstanceID", "Channel", "DesiredMute"}},
        {"Seek", {"InstanceID", "Unit", "Target"}},
    };
    const std::string action = r.soap_action();
    const auto it = names.find(action);
    const std::vector<std::string> args =
        it != names.end() ? it->second : std::vector<std::string>{"InstanceID"};
    std::string out = action + "(";
    for (std::size_t i = 0; i < args.size(); ++i)
        out += (i ? ", " : "") + args[i] + "=" + r.argument(args[i]);
    return out + ")";
}

// The SOAP requests a device received, in order; polls, volume and mute reads left out unless
// asked for.
inline std::vector<std::string> sent(const fake::FakeDevice& device, bool with_reads = false) {
    std::vector<std::string> out;
    for (const auto& r : fake::commands_of(device, with_reads))
        out.push_back(describe(r));
    return out;
}

// The track goes with its own DIDL-Lite, naming the resource a renderer of unknown sinks gets.
inline std::string set_uri(const upnp::MediaEntry& e) {
    return "SetAVTransportURI(InstanceID=0, CurrentURI=" + e.resource +
           ", CurrentURIMetaData=" + upnp::didl_metadata(e, core::resource_for(e, {})) + ")";
}
inline const std::string PLAY = "Play(InstanceID=0, Speed=1)";

inline std::size_t count_of(const fake::FakeDevice& device, const std::string& action) {
    return device.soap_requests(action).size();
}

class PlayerTest : public WindowTest {
  protected:
    fake::FakeMediaServer server{"Music Box"};
    fake::FakeRenderer renderer{"Kitchen"};

    // Polling adds its own requests to the renderer's record; only the polling tests want it.
    virtual bool polling() const { return false; }

    void SetUp() override {
        WindowTest::SetUp();
        // Polling starts once: marked as started before its timer fires, it never begins.
        if (!polling())
            hold_polling();
        server.set_folder("0", {});
    }

    // Discovery finds the server and the renderer; returns once the renderer's volume is read,
    // with both devices' records cleared.
    void start() {
        start_with({server_record(server, "Music Box")}, {renderer_record(renderer, "Kitchen")});
        ASSERT_TRUE(wait_until([&] {
            return window->transport_bar()->volume_text() == QString::number(renderer.volume());
        }));
        renderer.clear_requests();
        server.clear_requests();
    }

    std::string avt_url() const { return renderer.control_url(upnp::AVT_SERVICE); }
    std::string http_500(const std::string& url) const {
        return "HTTP error 500 Internal Server Error from " + url;
    }

    void fill_queue(const std::vector<upnp::MediaEntry>& entries) {
        for (const auto& e : entries)
            window->transport().add(e);
    }

    // The queue's titles as shown, the playing row's (bold, with its icon) written "> title"; a
    // row with only one of the two "? title", which no test expects.
    std::vector<std::string> queue_titles() const {
        std::vector<std::string> titles = queue_texts(0);
        const QAbstractItemModel* rows = window->queue_pane()->view()->model();
        for (int r = 0; r < rows->rowCount(); ++r) {
            const QModelIndex title = rows->index(r, 0);
            const bool bold = title.data(Qt::FontRole).value<QFont>().bold();
            const bool icon = !title.data(Qt::DecorationRole).value<QIcon>().isNull();
            if (bold || icon)
                titles[static_cast<std::size_t>(r)].insert(0, bold && icon ? "> " : "? ");
        }
        return titles;
    }

    // Polling started now, before any renderer is chosen: its first poll sends nothing and the
    // next tick is too far away to come. Polls are then made by poll_once alone.
    void hold_polling() {
        window->transport().set_poll_interval(std::numeric_limits<int>::max());
        window->transport().start_polling();
    }

    // The renderer reports this state and position, and one poll reads them.
    void poll_with(const std::string& state, const std::string& rel_time = "0:00:00",
                   const std::string& duration = "0:00:00") {
        renderer.set_transport_state(state);
        renderer.set_position(rel_time, duration);
        poll_once();
    }

    // One poll of the chosen renderer, its result or failure handled.
    void poll_once() {
        // Every poll asks GetTransportInfo first. A poll over a kept connection may be over
        // before this thread looks, so its request, not the running flag, shows it started.
        const std::size_t asked = renderer.soap_requests("GetTransportInfo").size();
        window->transport().poll();
        ASSERT_TRUE(wait_until([&] {
            return renderer.soap_requests("GetTransportInfo").size() > asked &&
                   !window->transport().poll_in_flight();
        })) << "no poll ran";
        QCoreApplication::processEvents(); // the posted result or failure
    }

    bool wait_for(const fake::FakeDevice& device, const std::string& action, std::size_t count,
                  int timeout_ms = 8000) {
        return wait_until([&] { return count_of(device, action) >= count; }, timeout_ms);
    }
};

} // namespace testing_window
