// The transport controller, headless, playing a queue on gmediarender from MiniDLNA inside the
// lab: the renderer takes each next track ahead and moves on by itself, with no stop between.

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core/play/transport.h"
#include "event_wait.h"
#include "lab_peers.h"
#include "upnp/protocol.h"

namespace {

using namespace std::chrono_literals;
using testing_window::wait_until;

// What the renderer said, asked far more often than the controller asks: each change of state
// or track, in order.
class Watcher {
  public:
    explicit Watcher(upnp::UPnPDevice renderer) : renderer_(std::move(renderer)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                try {
                    const std::string state = upnp::renderer_get_transport_info(renderer_).state;
                    const std::string uri = upnp::renderer_get_position_info(renderer_).uri;
                    std::lock_guard lock(mutex_);
                    if (seen_.empty() || seen_.back() != std::make_pair(state, uri))
                        seen_.emplace_back(state, uri);
                } catch (const std::exception&) {
                    // A missed look changes nothing of what the others saw.
                }
                std::this_thread::sleep_for(40ms);
            }
        });
    }
    ~Watcher() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<std::pair<std::string, std::string>> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    upnp::UPnPDevice renderer_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> seen_;
    std::thread thread_;
};

TEST(GaplessOnGmediarender, AQueueOfThreeTracksPlaysThroughWithNoStopBetween) {
    const auto peers = lab::peers();
    if (!peers)
        GTEST_SKIP() << lab::NOT_IN_LAB;
    const std::string url = lab::content_url(lab::server(*peers));
    std::vector<upnp::MediaEntry> tracks =
        upnp::browse(url, lab::folder_at(url, {"Music", "Album", "Northern Fields"}).object_id);
    ASSERT_GE(tracks.size(), 3u);
    tracks.resize(3);

    core::JobRunner jobs;
    auto transport = std::make_unique<core::Transport>(jobs);
    std::vector<QString> statuses;
    std::vector<std::string> started;
    QObject::connect(transport.get(), &core::Transport::status,
                     [&](const QString& t) { statuses.push_back(t); });
    QObject::connect(transport.get(), &core::Transport::track_started,
                     [&](const upnp::MediaEntry& e) { started.push_back(e.title); });
    const upnp::UPnPDevice renderer = lab::renderer(*peers);
    transport->choose_renderer(std::make_shared<const upnp::UPnPDevice>(renderer));
    ASSERT_TRUE(wait_until([&] { return transport->renderer_read() && !transport->busy(); }));
    ASSERT_TRUE(transport->gapless_available()) << "gmediarender lists SetNextAVTransportURI";
    EXPECT_FALSE(transport->sink().empty()) << "its GetProtocolInfo Sink";

    // Two-second tracks: polls a few times a second see each one play.
    transport->set_poll_interval(250);
    transport->add_all(tracks);
    Watcher watcher(renderer);
    transport->start_polling();
    transport->play_position(0);
    ASSERT_TRUE(
        wait_until([&] { return !statuses.empty() && statuses.back() == "End of queue"; }, 30000))
        << (statuses.empty() ? std::string("no status") : statuses.back().toStdString());
    watcher.finish();
    jobs.shutdown();

    EXPECT_EQ(started, lab::titles_of(tracks));
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Sending track to renderer..."), 1)
        << "one track sent; the renderer moved on to the others by itself";
    EXPECT_EQ(transport->queue_index(), 2);

    // From the first track playing until the last one plays, the renderer never stopped.
    const auto seen = watcher.seen();
    std::vector<std::string> uris;
    bool playing = false;
    for (const auto& [state, uri] : seen) {
        if (uri == tracks[2].resource && state == "PLAYING")
            break;
        playing = playing || (state == "PLAYING" && uri == tracks[0].resource);
        if (playing) {
            EXPECT_NE(state, "STOPPED") << "between tracks, at " << uri;
            if (uris.empty() || uris.back() != uri)
                uris.push_back(uri);
        }
    }
    EXPECT_EQ(uris, (std::vector<std::string>{tracks[0].resource, tracks[1].resource}));
}

} // namespace
