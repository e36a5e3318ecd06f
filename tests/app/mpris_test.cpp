// The window as an MPRIS player on a private session bus (each test process runs under its own
// dbus-run-session), driven by real clients: playerctl, dbus-send and dbus-monitor.

#include <QDBusConnection>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSlider>

#include <memory>

#include "app/mpris/mpris.h"
#include "player_fixture.h"

namespace {

using namespace testing_window;

struct ClientRun {
    int exit_code = -1;
    QString out;
};

class Mpris : public PlayerTest {
  protected:
    bool polling() const override { return true; }

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no private session bus (run under dbus-run-session)";
        PlayerTest::SetUp();
        mpris = std::make_unique<app::Mpris>(window.get(), &window->transport());
        ASSERT_TRUE(mpris->start());
    }

    void TearDown() override {
        for (auto& p : background) {
            p->kill();
            p->waitForFinished(2000);
        }
        background.clear();
        mpris.reset();
        PlayerTest::TearDown();
    }

    // Runs a client while the window keeps answering the bus: the client waits on us.
    ClientRun run(const QString& program, const QStringList& arguments) {
        QProcess p;
        p.start(program, arguments);
        EXPECT_TRUE(p.waitForStarted(5000)) << program.toStdString();
        EXPECT_TRUE(wait_until([&] { return p.state() == QProcess::NotRunning; }, 15000))
            << program.toStdString() << " did not end";
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
    }
    ClientRun playerctl(const QStringList& arguments) {
        return run(QStringLiteral("playerctl"),
                   QStringList{QStringLiteral("--player=tovalis")} + arguments);
    }
    QString status() { return playerctl({QStringLiteral("status")}).out; }
    // A property as the bus answers it now (playerctl extrapolates Position from its last
    // reading, which this does not).
    QString property(const char* interface, const char* name) {
        const QString answer =
            run(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                 QStringLiteral("--dest=org.mpris.MediaPlayer2.tovalis"),
                 QStringLiteral("/org/mpris/MediaPlayer2"),
                 QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                 QStringLiteral("string:") + QLatin1String(interface),
                 QStringLiteral("string:") + QLatin1String(name)})
                .out;
        return answer.startsWith(QLatin1String("variant")) ? answer.mid(7).trimmed() : answer;
    }
    QString player_property(const char* name) {
        return property("org.mpris.MediaPlayer2.Player", name);
    }

    // A client left running (playerctl --follow, dbus-monitor) whose output the test reads.
    QProcess* watch(const QString& program, const QStringList& arguments) {
        background.push_back(std::make_unique<QProcess>());
        QProcess* p = background.back().get();
        p->start(program, arguments);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    // Two tracks queued, the first sent and reported playing by a poll.
    void play_album() {
        auto first = item("a", "Blue Train", "0:10:43", server.base_url() + "/art/a.jpg");
        first.artist = "John Coltrane";
        first.album = "Blue Train";
        auto second = item("b", "Moment's Notice", "0:09:10");
        second.artist = "John Coltrane";
        second.album = "Blue Train";
        start();
        fill_queue({first, second});
        renderer.set_position("0:01:00", "0:10:43");
        window->transport().play_position(0);
        settle();
        ASSERT_TRUE(
            wait_until([&] { return window->now_playing_pane()->elapsed_text() == "1:00"; }));
    }

    std::unique_ptr<app::Mpris> mpris;
    std::vector<std::unique_ptr<QProcess>> background;
};

TEST_F(Mpris, RootInterfaceNamesTheProgramAndItsDesktopEntry) {
    // Started first: the window's own start-up discovery must find the devices.
    start();
    const auto get = [&](const char* name) { return property("org.mpris.MediaPlayer2", name); };
    EXPECT_EQ(get("Identity"), "Tovalis");
    EXPECT_EQ(get("DesktopEntry"), "tovalis");
    EXPECT_EQ(get("CanQuit"), "boolean true");
    EXPECT_EQ(get("CanRaise"), "boolean true");
    EXPECT_EQ(get("HasTrackList"), "boolean false");

    // Quit closes the window, as its close button does; Raise brings it back.
    const auto call = [&](const char* method) {
        return run(QStringLiteral("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.mpris.MediaPlayer2.tovalis"),
                    QStringLiteral("/org/mpris/MediaPlayer2"),
                    QStringLiteral("org.mpris.MediaPlayer2.") + QLatin1String(method)})
            .exit_code;
    };
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(call("Quit"), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(call("Raise"), 0);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(Mpris, NothingPlayingIsStoppedWithNoTrack) {
    start();
    EXPECT_EQ(status(), "Stopped");
    // The bus names no track; playerctl, seeing nothing to play, prints no metadata at all.
    EXPECT_TRUE(player_property("Metadata").contains(QLatin1String(app::MPRIS_NO_TRACK)))
        << player_property("Metadata").toStdString();
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                         QStringLiteral("{{mpris:trackid}}")})
                  .out,
              "");
    // A renderer is chosen, but it holds nothing and the queue is empty: nothing to play, so
    // Play is not offered; nothing plays, so Pause is not; nothing else is.
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"CanPlay", "boolean false"},   {"CanPause", "boolean false"},
                 {"CanGoNext", "boolean false"}, {"CanGoPrevious", "boolean false"},
                 {"CanSeek", "boolean false"},   {"CanControl", "boolean true"},
                 {"Position", "int64 0"},        {"Rate", "double 1"}};
    for (const auto& c : cases)
        EXPECT_EQ(player_property(c.name), c.value) << c.name;
    // A command whose button is disabled does nothing, as a click on that button would.
    // (playerctl may itself refuse after reading Can*; dbus-send calls regardless.)
    for (const char* method : {"Play", "PlayPause", "Pause", "Next", "Previous", "Stop"})
        run(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.mpris.MediaPlayer2.tovalis"),
             QStringLiteral("/org/mpris/MediaPlayer2"),
             QStringLiteral("org.mpris.MediaPlayer2.Player.") + QLatin1String(method)});
    settle();
    EXPECT_TRUE(sent(renderer).empty());
}

TEST_F(Mpris, StatusAndMetadataOfTheTrackPlaying) {
    play_album();
    EXPECT_EQ(status(), "Playing");
    const ClientRun metadata =
        playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                   QStringLiteral("{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|{{xesam:"
                                  "album}}|{{mpris:length}}|{{mpris:artUrl}}")});
    EXPECT_EQ(metadata.exit_code, 0);
    EXPECT_EQ(
        metadata.out.toStdString(),
        "'/io/github/tovalis/Tovalis/Track/Queue0'|Blue Train|John Coltrane|Blue Train|643000000|" +
            server.base_url() + "/art/a.jpg");
    EXPECT_EQ(player_property("Position"), "int64 60000000");
    EXPECT_EQ(playerctl({QStringLiteral("volume")}).out, "0.300000");
    // The first of two queued tracks: there is a next one, no previous one, and it can seek.
    EXPECT_EQ(player_property("CanGoNext"), "boolean true");
    EXPECT_EQ(player_property("CanGoPrevious"), "boolean false");
    EXPECT_EQ(player_property("CanSeek"), "boolean true");
}

TEST_F(Mpris, CommandsDriveTheRendererAsTheButtonsDo) {
    play_album();
    renderer.clear_requests();

    // play-pause while playing pauses; the next poll reports it, and play-pause plays again.
    EXPECT_EQ(playerctl({QStringLiteral("play-pause")}).exit_code, 0);
    settle();
    ASSERT_TRUE(wait_until([&] { return status() == "Paused"; }, 10000));
    EXPECT_EQ(playerctl({QStringLiteral("play-pause")}).exit_code, 0);
    settle();
    ASSERT_TRUE(wait_until([&] { return status() == "Playing"; }, 10000));
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{"Pause(InstanceID=0)", PLAY}));

    // next: the queue's second track is sent and shown.
    renderer.clear_requests();
    playerctl({QStringLiteral("next")});
    settle();
    EXPECT_EQ(sent(renderer),
              (std::vector<std::string>{set_uri(window->transport().queue()[1]), PLAY}));
    EXPECT_EQ(window->transport().queue_index(), 1);
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}).out,
              "Moment's Notice");

    // previous goes back; stop stops and counts as the user's stop.
    renderer.clear_requests();
    playerctl({QStringLiteral("previous")});
    settle();
    playerctl({QStringLiteral("stop")});
    settle();
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(window->transport().queue()[0]),
                                                        PLAY, "Stop(InstanceID=0)"}));
    EXPECT_TRUE(window->transport().manual_stop());
    EXPECT_TRUE(wait_until([&] { return status() == "Stopped"; }, 10000));
}

TEST_F(Mpris, SeekingSendsRelTimeAndSignalsSeeked) {
    play_album();
    QProcess* monitor =
        watch(QStringLiteral("dbus-monitor"),
              {QStringLiteral("--session"),
               QStringLiteral(
                   "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'")});
    QByteArray monitored;
    // dbus-monitor listens once it has become a monitor, which gives up its own name.
    ASSERT_TRUE(wait_until([&] {
        monitored += monitor->readAllStandardOutput();
        return monitored.contains("member=NameLost");
    }));
    renderer.clear_requests();

    // Absolute (SetPosition with the current track id), then relative (Seek).
    EXPECT_EQ(playerctl({QStringLiteral("position"), QStringLiteral("150")}).exit_code, 0);
    settle();
    EXPECT_EQ(renderer.soap_requests("Seek").size(), 1u);
    EXPECT_EQ(renderer.soap_requests("Seek").back().argument("Target"), "0:02:30");
    EXPECT_EQ(renderer.soap_requests("Seek").back().argument("Unit"), "REL_TIME");
    EXPECT_EQ(window->now_playing_pane()->elapsed_text(), "2:30");
    EXPECT_EQ(playerctl({QStringLiteral("position"), QStringLiteral("30+")}).exit_code, 0);
    settle();
    ASSERT_EQ(renderer.soap_requests("Seek").size(), 2u);
    EXPECT_EQ(renderer.soap_requests("Seek").back().argument("Target"), "0:03:00");
    EXPECT_TRUE(wait_until([&] {
        monitored += monitor->readAllStandardOutput();
        return monitored.contains("int64 180000000");
    })) << monitored.toStdString();
    EXPECT_TRUE(monitored.contains("int64 150000000")) << monitored.toStdString();

    // Past the end of the track is the next track, as MPRIS asks.
    renderer.clear_requests();
    playerctl({QStringLiteral("position"), QStringLiteral("5000+")});
    settle();
    EXPECT_EQ(sent(renderer),
              (std::vector<std::string>{set_uri(window->transport().queue()[1]), PLAY}));
}

TEST_F(Mpris, ChangesReachAFollowingClient) {
    play_album();
    QProcess* follow =
        watch(QStringLiteral("playerctl"), {QStringLiteral("--player=tovalis"),
                                            QStringLiteral("--follow"), QStringLiteral("status")});
    QByteArray lines;
    const auto saw = [&](const char* text) {
        return wait_until(
            [&] {
                lines += follow->readAllStandardOutput();
                return lines.contains(text);
            },
            10000);
    };
    ASSERT_TRUE(saw("Playing"));
    // The window's own Play/Pause button, while it plays: the poll after it changes the status,
    // and the bus hears.
    window->transport_bar()->play_pause_button()->click();
    settle();
    EXPECT_TRUE(saw("Paused")) << lines.toStdString();
}

TEST_F(Mpris, VolumeIsTheSlidersAndSetsIt) {
    renderer.set_volume(42);
    start();
    EXPECT_EQ(playerctl({QStringLiteral("volume")}).out, "0.420000");
    EXPECT_EQ(playerctl({QStringLiteral("volume"), QStringLiteral("0.55")}).exit_code, 0);
    EXPECT_EQ(window->transport_bar()->volume_slider()->value(), 55);
    EXPECT_EQ(window->transport_bar()->volume_text(), "55");
    EXPECT_TRUE(wait_for(renderer, "SetVolume", 1));
    EXPECT_EQ(renderer.volume(), 55);
}

} // namespace

namespace {

TEST_F(Mpris, ASecondPlayerTakesTheInstanceName) {
    // Another window on a connection of its own, as a second Tovalis process would be.
    app::ControlPoint other;
    other.transport().set_poll_interval(std::numeric_limits<int>::max()); // no ticks
    other.transport().start_polling();
    other.devices().set_discover([] { return upnp::DiscoveryResult{}; });
    app::Mpris second(&other, &other.transport());
    const QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    ASSERT_TRUE(second.start(connection));
    const QString instance =
        QStringLiteral("tovalis.instance%1").arg(QCoreApplication::applicationPid());
    const QStringList players = run(QStringLiteral("playerctl"), {QStringLiteral("--list-all")})
                                    .out.split(QLatin1Char('\n'));
    EXPECT_TRUE(players.contains(QStringLiteral("tovalis"))) << players.join(' ').toStdString();
    EXPECT_TRUE(players.contains(instance)) << players.join(' ').toStdString();
}

} // namespace
