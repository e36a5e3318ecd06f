// Device faults survived without a restart, through the window (offscreen) against the real
// peers in the lab: the renderer killed mid-track and started again, and the lab's link down for
// 20 s mid-play. Each test has a lab of its own (scripts/lab exec), so what one breaks no other
// sees.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/window/control_point.h"
#include "core/play/transport.h"
#include "event_wait.h"
#include "fake_devices.h"
#include "lab_peers.h"
#include "peer_process.h"
#include "upnp/renderer_control.h"

namespace {

using namespace std::chrono_literals;
using testing_window::pump;
using testing_window::wait_until;

const QString NOT_ANSWERING = QStringLiteral("Renderer not answering");
const QString INTERRUPTED = QStringLiteral("Renderer stopped: the track was interrupted");
// How soon a renderer gone silent is to be told, with room for a loaded machine.
constexpr qint64 TOLD_WITHIN_MS = 10500;

// The longest the GUI thread went without running its event loop while it ran.
class Heartbeat {
  public:
    Heartbeat() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        timer_.start();
    }
    qint64 longest_gap() const { return longest_; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

class LabFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto found = lab::peers();
        if (!found)
            GTEST_SKIP() << lab::NOT_IN_LAB;
        peers = *found;
        renderer = lab::renderer(peers);
        upnp::renderer_stop(renderer);
        const upnp::UPnPDevice server = lab::server(peers);

        // The window as the user has it, with discovery's answer given: SSDP is tested elsewhere.
        window = std::make_unique<app::ControlPoint>();
        window->seams().show_dialog = [this](QMessageBox::Icon, const QString& title,
                                             const QString& text) {
            dialogs.push_back((title + ": " + text).toStdString());
        };
        window->devices().set_discover([server, r = renderer, address = peers.address] {
            upnp::DiscoveryResult found;
            found.interfaces = {address};
            found.servers = {server};
            found.renderers = {r};
            return found;
        });
        // What the status line is told about the renderer, with when.
        QObject::connect(&window->transport(), &core::Transport::status, window.get(),
                         [this](const QString& text) {
                             statuses.push_back({text, clock.elapsed()});
                         });
        clock.start();
        window->show();
        ASSERT_TRUE(wait_until(
            [&] {
                return window->transport().renderer() && window->browser().server().load() &&
                       !window->busy();
            },
            30000));
    }

    void TearDown() override {
        window.reset();
        QCoreApplication::processEvents();
        for (const auto& d : dialogs)
            ADD_FAILURE() << "dialog " << d;
    }

    struct Said {
        QString text;
        qint64 at;
    };

    // When the status line was told text, at or after statuses[from]; -1 until then.
    qint64 said_at(const QString& text, std::size_t from) const {
        for (std::size_t i = from; i < statuses.size(); ++i)
            if (statuses[i].text == text)
                return statuses[i].at;
        return -1;
    }
    bool wait_for_status(const QString& text, std::size_t from, int timeout_ms) {
        return wait_until([&] { return said_at(text, from) >= 0; }, timeout_ms);
    }
    std::string last_status() const {
        return statuses.empty() ? std::string() : statuses.back().text.toStdString();
    }

    // The URI the renderer itself says it plays ("" while it cannot be asked).
    std::string renderer_uri() {
        try {
            return upnp::renderer_get_position_info(renderer).uri;
        } catch (const upnp::Error&) {
            return {};
        }
    }
    std::string renderer_state() {
        try {
            return lab::transport_state(renderer);
        } catch (const upnp::Error&) {
            return {};
        }
    }
    // Waits until the renderer plays uri and a poll has shown it moving.
    bool plays(const std::string& uri) {
        return wait_until(
            [&] {
                return renderer_uri() == uri && renderer_state() == "PLAYING" &&
                       window->transport().elapsed() >= 1 && !window->transport().busy();
            },
            20000);
    }

    lab::Peers peers;
    upnp::UPnPDevice renderer;
    std::unique_ptr<app::ControlPoint> window;
    std::vector<std::string> dialogs;
    std::vector<Said> statuses;
    QElapsedTimer clock;
    Heartbeat heartbeat;
};

// A track long enough to outlast a fault with time to spare (the lab library's last seconds), made
// now (sox and lame, as the lab's library is), and small enough that the renderer holds all of it
// at once: 90 s at 8 kbit/s.
std::string long_track() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tovalis-faults-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "long.wav").string();
    const std::string mp3 = (dir / "long.mp3").string();
    const std::string make = "sox -q -n -r 8000 -c 1 -b 16 '" + wav +
                             "' synth 90 sine 440 vol 0.3 && lame --quiet -b 8 '" + wav + "' '" +
                             mp3 + "'";
    std::string bytes;
    if (std::system(make.c_str()) == 0) {
        std::ifstream in(mp3, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove_all(dir);
    return bytes;
}

upnp::MediaEntry served_track(const fake::FakeDevice& files, const std::string& name) {
    upnp::MediaEntry e;
    e.entry_type = "item";
    e.object_id = name;
    e.title = name;
    e.upnp_class = "object.item.audioItem.musicTrack";
    e.resource = files.base_url() + "/" + name + ".mp3";
    e.duration = "0:01:30";
    e.protocol_info = "http-get:*:audio/mpeg:*";
    return e;
}

// Two long tracks served by files, for a queue of two; none when the track could not be made.
std::vector<upnp::MediaEntry> serve_two_long_tracks(fake::FakeMediaServer& files) {
    const std::string bytes = long_track();
    if (bytes.empty())
        return {};
    std::vector<upnp::MediaEntry> queue;
    for (const std::string name : {"long-1", "long-2"}) {
        files.serve("/" + name + ".mp3", "audio/mpeg", bytes);
        queue.push_back(served_track(files, name));
    }
    return queue;
}

TEST_F(LabFaults, RendererKilledMidTrackComesBackWithoutEndingTheTrack) {
    fake::FakeMediaServer files("Lab Files", peers.address);
    const std::vector<upnp::MediaEntry> queue = serve_two_long_tracks(files);
    ASSERT_EQ(queue.size(), 2u) << "sox and lame could not make the track";
    window->transport().add_all(queue);
    window->transport().play_position(0);
    ASSERT_TRUE(plays(queue[0].resource)) << last_status();

    // Killed as a crash would, then started again on the same port.
    const std::size_t mark = statuses.size();
    heartbeat.start();
    const qint64 killed = clock.elapsed();
    ASSERT_NO_FATAL_FAILURE(lab::kill_peer("gmediarender"));
    ASSERT_TRUE(wait_for_status(NOT_ANSWERING, mark, 20000)) << last_status();
    EXPECT_LE(said_at(NOT_ANSWERING, mark) - killed, TOLD_WITHIN_MS);
    std::printf("renderer killed: \"%s\" after %lld ms\n", qPrintable(NOT_ANSWERING),
                static_cast<long long>(said_at(NOT_ANSWERING, mark) - killed));
    // The test itself asks nothing of the renderer meanwhile: any stall is the window's.
    EXPECT_LT(heartbeat.longest_gap(), 1000) << "the window stopped painting";
    EXPECT_FALSE(window->grab().isNull());
    const std::string udn = renderer.udn.substr(renderer.udn.find(':') + 1);
    lab::restart_peer("gmediarender",
                      {"gmediarender", "-I", "v0", "-p", lab::port_of(peers.renderer_location),
                       "-f", peers.renderer_name, "-u", udn, "--gstout-audiopipe",
                       "fakesink sync=true", "--logfile", peers.renderer_log},
                      lab::state_dir() + "/gmediarender/stdout.log");
    ASSERT_TRUE(wait_until([&] { return !renderer_state().empty(); }, 20000))
        << "gmediarender did not come back";

    // Back, holding nothing: our track was interrupted, not ended.
    ASSERT_TRUE(wait_for_status(INTERRUPTED, mark, 15000)) << last_status();
    pump(2000);
    EXPECT_EQ(window->transport().queue_index(), 0);
    EXPECT_FALSE(window->transport().advance_pending());
    EXPECT_EQ(renderer_state(), "STOPPED") << "the queue moved on";
    EXPECT_EQ(last_status(), INTERRUPTED.toStdString());

    // Play sends the interrupted track again; Next moves on from it.
    window->transport().play();
    EXPECT_TRUE(plays(queue[0].resource)) << last_status();
    EXPECT_EQ(window->transport().queue_index(), 0);
    EXPECT_EQ(last_status(), "Playing");
    window->transport().next();
    EXPECT_TRUE(plays(queue[1].resource)) << last_status();
    EXPECT_EQ(window->transport().queue_index(), 1);
    EXPECT_EQ(last_status(), "Playing");
}

TEST_F(LabFaults, LinkDownForTwentySecondsMidPlay) {
    if (!lab::in_lab_namespace())
        GTEST_SKIP() << "takes the link down only inside the lab's own namespace";
    fake::FakeMediaServer files("Lab Files", peers.address);
    const std::vector<upnp::MediaEntry> queue = serve_two_long_tracks(files);
    ASSERT_EQ(queue.size(), 2u) << "sox and lame could not make the track";
    window->transport().add_all(queue);
    window->transport().play_position(0);
    ASSERT_TRUE(plays(queue[0].resource)) << last_status();
    pump(1000); // well into the track, every byte of it on the renderer

    const std::size_t mark = statuses.size();
    heartbeat.start();
    const qint64 down = clock.elapsed();
    ASSERT_TRUE(lab::set_link(false));
    struct Restore {
        ~Restore() { lab::set_link(true); }
    } restore; // whatever fails below, the link comes back
    ASSERT_TRUE(wait_for_status(NOT_ANSWERING, mark, 20000)) << last_status();
    EXPECT_LE(said_at(NOT_ANSWERING, mark) - down, TOLD_WITHIN_MS);
    std::printf("link down: \"%s\" after %lld ms\n", qPrintable(NOT_ANSWERING),
                static_cast<long long>(said_at(NOT_ANSWERING, mark) - down));
    pump(static_cast<int>(std::max<qint64>(0, down + 20000 - clock.elapsed())));
    EXPECT_LT(heartbeat.longest_gap(), 1000) << "the window stopped painting";
    EXPECT_FALSE(window->grab().isNull());
    EXPECT_EQ(window->transport().queue_index(), 0);
    ASSERT_TRUE(lab::set_link(true));

    // Back: still playing the same track, further on; nothing was taken as its end.
    ASSERT_TRUE(wait_for_status(QStringLiteral("Playing"), mark, 15000)) << last_status();
    EXPECT_EQ(window->transport().queue_index(), 0);
    EXPECT_FALSE(window->transport().advance_pending());
    EXPECT_EQ(renderer_uri(), queue[0].resource);
    EXPECT_GE(window->transport().elapsed(), 20);

    // Next and Pause/Play work as before.
    window->transport().next();
    EXPECT_TRUE(plays(queue[1].resource)) << last_status();
    EXPECT_EQ(window->transport().queue_index(), 1);
    window->transport().pause();
    EXPECT_TRUE(wait_until([&] { return last_status() == "Paused"; }, 10000)) << last_status();
    window->transport().play();
    EXPECT_TRUE(wait_until([&] { return last_status() == "Playing"; }, 10000)) << last_status();
    EXPECT_TRUE(wait_until([&] { return renderer_state() == "PLAYING"; }, 10000));
}

} // namespace
