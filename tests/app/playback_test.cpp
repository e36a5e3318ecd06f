// Sending a track, the now-playing pane and its album art, the Play, Pause and Stop buttons
// and the states they follow, seeking on the progress bar, and the mute toggle.

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/models/media_list_model.h"
#include "app/mpris/mpris.h"
#include "images/images.h"
#include "player_fixture.h"
#include "png_of.h"

namespace {

using namespace testing_window;
using namespace std::chrono_literals;

// Runs the whole player window against a fake media server and a fake renderer from the fixture. A
// test acts through widgets, keys or the transport object, lets the event loop finish with settle,
// and then compares the requests the renderer received with what the window shows. The window
// learns the renderer's state from polls, so tests set a state with poll_with or poll_once before
// they press anything that depends on it. Recorded requests are cleared after the preparation, so
// that the comparison covers the tested step alone. Derived fixtures add parameters, a snapshot of
// the buttons, and helpers for seeking.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

class Playback : public PlayerTest {
  protected:
    std::string art_url(const std::string& path) const { return server.base_url() + path; }

    // Plays a track whose art is served (or not) at path.
    upnp::MediaEntry play_with_art(const std::string& id, const std::string& path) {
        // The duration is left empty, as the tests of art don't look at it. The id doubles as part
        // of the title, so tracks with different ids can be told apart in the pane.
        const upnp::MediaEntry e = item(id, "Track " + id, "", art_url(path));
        window->transport().play_entry(e);
        settle();
        return e;
    }

    // There must be an image in the pane before this is called, as the optional is read without a
    // check.
    QColor shown_pixel(int x, int y) const {
        return window->now_playing_pane()->art_image()->toImage().pixelColor(x, y);
    }
};

TEST_F(Playback, DoubleClickedTrackIsSentThenPlayedAndFillsThePane) {
    auto song = track("t1", "Song", "1", "", "0:03:05");
    song.artist = "Artist";
    song.album = "Album";
    server.set_folder("0", {song});
    start();
    fill_queue({item("q0", "A"), item("q1", "B")});
    // Leaves traces for the double click to change: queue position 1 and a manual stop. Without
    // them the later checks for -1 and for no manual stop could pass on a window's starting
    // values.
    window->transport().play_position(1);
    settle();
    window->transport().stop();
    settle();
    ASSERT_TRUE(window->transport().manual_stop());
    renderer.clear_requests();

    // The window blocks in the requests; what the status line holds meanwhile is read from here.
    renderer.set_fault("SetAVTransportURI", {fake::Fault::Delay, 400ms, 1});
    std::string status_during_send;
    // The double click keeps this thread busy until the send is over, so a second thread waits for
    // the request to reach the renderer and reads the status text then. The 400 ms delay of the
    // answer keeps the send going while it reads.
    std::thread observer([&] {
        if (renderer.wait_for_requests(1, "SetAVTransportURI"))
            status_during_send = window->status_line()->text().toStdString();
    });
    double_click_row(0);
    // The join has to come before status_during_send is read, since the observer writes it.
    observer.join();

    EXPECT_EQ(status_during_send, "Sending track to renderer...");
    ASSERT_TRUE(window->transport().current_track());
    EXPECT_EQ(window->transport().current_track()->resource, "http://127.0.0.1:9/t1.mp3");
    // The exact list also shows the order: the address first, then Play, and nothing else in
    // between.
    EXPECT_EQ(sent(renderer),
              (std::vector<std::string>{set_uri(*window->transport().current_track()), PLAY}));
    EXPECT_EQ(window->transport().current_track()->object_id, "t1");
    EXPECT_EQ(window->transport().queue_index(), -1)
        << "a track from the list has no queue position";
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(transport_state(), "PLAYING");
    EXPECT_FALSE(window->transport().manual_stop());
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(window->now_playing_pane()->title(), "Song");
    EXPECT_EQ(window->now_playing_pane()->meta(), "Artist \u2014 Album");
    EXPECT_EQ(window->now_playing_pane()->duration_text(), "3:05");
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Playback, WithoutARendererOnlyAWarningAppears) {
    server.set_folder("0", {track("t1", "Song")});
    start_with({server_record(server, "Music Box")}, {});
    fill_queue({item("q0", "A")});
    const QString before = status();

    double_click_row(0);
    window->transport().play_position(0);
    settle();

    // Two attempts were made, one from the list and one from the queue, and each raises its own
    // dialog.
    ASSERT_EQ(dialogs.size(), 2u);
    for (const auto& d : dialogs) {
        EXPECT_EQ(d.icon, QMessageBox::Warning);
        EXPECT_EQ(d.title, "No renderer");
        EXPECT_EQ(d.text, "Select a UPnP renderer first.");
    }
    EXPECT_EQ(status(), before);
    EXPECT_FALSE(window->transport().manual_stop());
    EXPECT_EQ(window->transport().queue_index(), -1);
    EXPECT_EQ(queue_titles(), std::vector<std::string>{"A"});
    EXPECT_FALSE(window->transport().current_track());
    EXPECT_EQ(window->now_playing_pane()->title(), "\u2014");
    EXPECT_EQ(transport_state(), "");
    EXPECT_TRUE(renderer.soap_requests().empty());
}

// The parameter is the name of the action that the renderer refuses, so the same test covers a
// send that fails at its first step and one that fails at its second.
class RejectedSend : public Playback, public ::testing::WithParamInterface<const char*> {};

TEST_P(RejectedSend, ShowsTheDialogThenErrorAndKeepsTheState) {
    const std::string failing = GetParam();
    start();
    const auto a = item("a", "A", "0:02:00");
    const auto c = item("c", "C", "0:05:00");
    fill_queue({a, item("b", "B")});
    // Builds a state worth keeping: A is current at queue position 0, and a poll has shown the
    // window that it is paused.
    window->transport().play_position(0);
    settle();
    window->transport().pause();
    settle();
    poll_once();
    ASSERT_EQ(transport_state(), "PAUSED_PLAYBACK");
    // No poll follows this stop, so the window goes on showing PAUSED_PLAYBACK while manual_stop
    // becomes true. The final checks expect the first to be kept and the second to be cleared.
    window->transport().stop();
    settle();
    ASSERT_TRUE(window->transport().manual_stop());
    renderer.clear_requests();

    renderer.set_fault(failing, {fake::Fault::Status500});
    window->transport().play_entry(c);
    settle();

    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs[0].title, "Renderer error");
    EXPECT_EQ(dialogs[0].text.toStdString(), http_500(avt_url()));
    EXPECT_EQ(dialogs[0].status_while_shown, "Sending track to renderer...");
    EXPECT_EQ(status(), "Error");
    // When Play is refused the address has already been accepted, so renderer and window differ
    // afterwards: the renderer holds C, while the window keeps A as its current track.
    if (failing == "Play") {
        EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(c), PLAY}));
        EXPECT_EQ(renderer.current_uri(), c.resource) << "nothing undoes the accepted URI";
    } else {
        EXPECT_EQ(sent(renderer), std::vector<std::string>{set_uri(c)})
            << "Play follows only an accepted URI";
    }
    ASSERT_TRUE(window->transport().current_track());
    EXPECT_EQ(window->transport().current_track()->object_id, "a");
    EXPECT_EQ(window->transport().queue_index(), 0);
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"> A", "B"}));
    EXPECT_EQ(window->now_playing_pane()->title(), "A");
    EXPECT_EQ(window->now_playing_pane()->duration_text(), "2:00");
    EXPECT_EQ(transport_state(), "PAUSED_PLAYBACK");
    // A manual stop is over once a send is tried, even if it fails. This is the one part of the
    // state checked here that doesn't stay as it was.
    EXPECT_FALSE(window->transport().manual_stop());
}

INSTANTIATE_TEST_SUITE_P(Action, RejectedSend, ::testing::Values("SetAVTransportURI", "Play"));

TEST_F(Playback, PaneTextsForEachEntry) {
    start();
    struct Case {
        std::string title, artist, album, duration;
        QString shown_title, meta, shown_duration;
    };
    // Durations lose a leading zero hour and any fraction: 0:03:05 shows as 3:05 and 0:00:07.500
    // as 0:07, while 1:02:03 keeps its hour. Empty or unreadable ones show 0:00. A separator
    // stands between artist and album only when both are there, and an empty title shows a dash.
    const std::vector<Case> cases = {
        {"Song", "Artist", "Album", "0:03:05", "Song", "Artist \u2014 Album", "3:05"},
        {"", "", "", "", "\u2014", "", "0:00"},
        {"Solo", "Artist", "", "1:02:03", "Solo", "Artist", "1:02:03"},
        {"Only album", "", "Album", "0:00:07.500", "Only album", "Album", "0:07"},
        {"Unreadable", "A", "B", "NOT_IMPLEMENTED", "Unreadable", "A \u2014 B", "0:00"},
        {"Garbage", "", "", "soon", "Garbage", "", "0:00"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        upnp::MediaEntry e = item("p" + std::to_string(n++), c.title, c.duration);
        e.artist = c.artist;
        e.album = c.album;
        // Leaves an old position and a bar value of 42 behind in the pane, so that the zeros
        // checked after the send must come from the send itself.
        window->now_playing_pane()->show_position(599, 600);
        window->now_playing_pane()->progress_bar()->setValue(42);
        window->transport().play_entry(e);
        settle();
        EXPECT_EQ(window->now_playing_pane()->title(), c.shown_title);
        EXPECT_EQ(window->now_playing_pane()->meta(), c.meta);
        EXPECT_EQ(window->now_playing_pane()->duration_text(), c.shown_duration);
        EXPECT_EQ(window->now_playing_pane()->elapsed_text(), "0:00");
        EXPECT_EQ(window->now_playing_pane()->progress(), 0);
        EXPECT_EQ(window->now_playing_pane()->art_text(), "No cover");
        EXPECT_FALSE(window->now_playing_pane()->art_image());
        EXPECT_EQ(window->art_loader().url(), "");
    }
    EXPECT_TRUE(dialogs.empty());
}

// "Loading cover..." until the art comes, then the art as it came, its alpha kept (how it is
// fitted into the box: tests/core/art_loader_test.cpp).
TEST_F(Playback, ArtIsLoadingThenShownInThePane) {
    start();
    // An alpha of 100, neither 0 nor 255, shows whether the transparency survives; a fully opaque
    // picture could not tell kept alpha from dropped alpha.
    QImage translucent(50, 50, QImage::Format_ARGB32);
    translucent.fill(QColor(255, 0, 0, 100));
    server.serve("/art/alpha", "image/png", png_of(translucent));
    // The send's own result comes back through the event loop too: the art is held back long
    // enough that what is checked here is the pane as the send left it.
    server.set_fault("/art/alpha", {fake::Fault::Delay, 1000ms, 1});
    play_with_art("alpha", "/art/alpha");
    // Nothing can have arrived yet: results come back through the event loop.
    EXPECT_EQ(window->now_playing_pane()->art_text(), "Loading cover...");
    EXPECT_FALSE(window->now_playing_pane()->art_image());
    // The loader already names the new address while the image is still on its way, so its address
    // says what is wanted, not what is shown.
    EXPECT_EQ(window->art_loader().url(), art_url("/art/alpha"));
    ASSERT_TRUE(wait_until([&] { return window->now_playing_pane()->art_image().has_value(); }));
    EXPECT_EQ(window->now_playing_pane()->art_image()->size(), QSize(50, 50));
    EXPECT_EQ(window->now_playing_pane()->art_pixmap().size(), QSize(50, 50));
    EXPECT_EQ(window->now_playing_pane()->art_text(), "");
    EXPECT_TRUE(window->now_playing_pane()->art_image()->hasAlphaChannel());
    // All 50 by 50 pixels have the same colour, so one from the middle is enough. The margin of 3
    // allows for rounding on the way from the file to the screen image.
    const QColor p = shown_pixel(25, 25);
    EXPECT_NEAR(p.red(), 255, 3);
    EXPECT_NEAR(p.green(), 0, 3);
    EXPECT_NEAR(p.blue(), 0, 3);
    EXPECT_NEAR(p.alpha(), 100, 3);
    EXPECT_TRUE(recorder->printed().empty());
}

TEST_F(Playback, TrackWithoutArtShowsNoCoverAtOnceAndDropsTheOldImage) {
    start();
    // A real cover has to be on show first, otherwise there would be no old image for the second
    // track to drop.
    server.serve("/art/a", "image/png", images::encode_png(images::solid_rgb(20, 20, 255, 0, 0)));
    play_with_art("a", "/art/a");
    ASSERT_TRUE(wait_until([&] { return window->now_playing_pane()->art_image().has_value(); }));

    // Nothing is fetched for it: tests/core/art_loader_test.cpp.
    window->transport().play_entry(item("b", "No art"));
    settle();
    EXPECT_EQ(window->now_playing_pane()->art_text(), "No cover");
    EXPECT_TRUE(window->now_playing_pane()->art_pixmap().isNull());
    EXPECT_FALSE(window->now_playing_pane()->art_image());
    EXPECT_EQ(window->art_loader().url(), "");
    // Gives anything still on its way time to arrive, so that the second check shows that the old
    // cover doesn't come back.
    pump(300);
    EXPECT_EQ(window->now_playing_pane()->art_text(), "No cover");
    EXPECT_TRUE(recorder->printed().empty());
}

// The loader's line is printed, the pane says "No cover", nothing else is told (each way art
// fails, and which art is dropped when late: tests/core/art_loader_test.cpp).
TEST_F(Playback, BytesThatAreNoImageShowNoCoverAndOneDisplayLine) {
    start();
    server.serve("/art/text", "image/png", "this is not an image");
    play_with_art("a", "/art/text");
    ASSERT_TRUE(wait_until([&] { return window->now_playing_pane()->art_text() == "No cover"; }));
    // Waits a little longer before counting, so that a second printed line would be caught as
    // well.
    pump(100);
    EXPECT_FALSE(window->now_playing_pane()->art_image());
    const auto lines = recorder->printed();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(starts_with(lines[0], "Album art display error: ")) << lines[0];
    // Something must follow the prefix: a line without a reason would not help whoever reads it.
    EXPECT_GT(lines[0].size(), std::strlen("Album art display error: "));
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(status(), "Playing");
}

// One press of a transport button, with the state before it and what is expected after it. The
// name is also the action made to fail and the first part of the test's name, so it has to be
// spelled as the renderer knows the action.
struct ButtonCase {
    const char* name;
    // A pointer to the member function that returns the button, since the cases are made before
    // any window exists. The test applies it to its own window's bar.
    QPushButton* (app::TransportBar::*button)() const;
    const char* state; // the renderer's, before and after the click
    std::string request;
    QString status;
    bool manual_stop_before;
    bool manual_stop_after;
    bool fails;
};

// GoogleTest finds this overload by the argument's type and uses it in its messages; without it a
// failing case would be printed as raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* out) {
    *out << c.name << (c.fails ? " failing" : "");
}

class TransportButton : public Playback, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(TransportButton, SendsOneActionAndTouchesNothingElse) {
    const ButtonCase& c = GetParam();
    start();
    fill_queue({item("a", "A", "0:04:00"), item("b", "B")});
    window->transport().play_position(0);
    settle();
    // The stop is made through the player, as manual_stop belongs to the window and can't be set
    // by a state given to the renderer.
    if (c.manual_stop_before) {
        window->transport().stop();
        settle();
    }
    // Playing and stopping have changed the renderer's state, so the wanted one is set directly
    // and then polled. The poll matters because the toggle chooses between Play and Pause by the
    // state the window last saw.
    renderer.set_transport_state(c.state);
    poll_once();
    ASSERT_EQ(transport_state(), c.state);
    ASSERT_EQ(window->transport().manual_stop(), c.manual_stop_before);
    // A text that no action writes, so that a failing press can be seen to leave the status line
    // alone.
    window->status_line()->set_text("Before");
    renderer.clear_requests();
    if (c.fails)
        renderer.set_fault(c.name, {fake::Fault::Status500});

    // The outer parentheses are needed because a call binds tighter than the ->* operator.
    QTest::mouseClick((window->transport_bar()->*c.button)(), Qt::LeftButton);
    settle();

    EXPECT_EQ(sent(renderer), std::vector<std::string>{c.request});
    // The flag follows the press and not its outcome: Play clears it and Stop sets it even when
    // the renderer refuses, while Pause leaves it at either value.
    EXPECT_EQ(window->transport().manual_stop(), c.manual_stop_after);
    if (c.fails) {
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs[0].title, "Renderer error");
        EXPECT_EQ(dialogs[0].text.toStdString(), http_500(avt_url()));
        EXPECT_EQ(status(), "Before");
    } else {
        EXPECT_TRUE(dialogs.empty());
        EXPECT_EQ(status(), c.status);
    }
    // A press doesn't guess the new state. Until the next poll the window still holds the one it
    // last read, even after a success.
    EXPECT_EQ(transport_state(), c.state);
    ASSERT_TRUE(window->transport().current_track());
    EXPECT_EQ(window->transport().current_track()->object_id, "a");
    EXPECT_EQ(window->transport().queue_index(), 0);
    EXPECT_EQ(window->now_playing_pane()->title(), "A");
    EXPECT_EQ(window->now_playing_pane()->duration_text(), "4:00");
}

const auto toggle_b = &app::TransportBar::play_pause_button;
const auto stop_b = &app::TransportBar::stop_button;

// The toggle plays what is paused and pauses what plays.
INSTANTIATE_TEST_SUITE_P(
    Buttons, TransportButton,
    ::testing::Values(
        ButtonCase{"Play", toggle_b, "PAUSED_PLAYBACK", PLAY, "Playing", true, false, false},
        ButtonCase{"Play", toggle_b, "PAUSED_PLAYBACK", PLAY, "Playing", true, false, true},
        ButtonCase{"Pause", toggle_b, "PLAYING", "Pause(InstanceID=0)", "Paused", true, true,
                   false},
        ButtonCase{"Pause", toggle_b, "PLAYING", "Pause(InstanceID=0)", "Paused", false, false,
                   true},
        ButtonCase{"Stop", stop_b, "TRANSITIONING", "Stop(InstanceID=0)", "Stopped", false, true,
                   false},
        ButtonCase{"Stop", stop_b, "TRANSITIONING", "Stop(InstanceID=0)", "Stopped", false, true,
                   true}),
    [](const auto& info) {
        // GoogleTest needs a unique name of letters and digits for each case. Each action occurs
        // once succeeding and once failing, so the two parts together are unique, as in
        // PauseFails.
        return std::string(info.param.name) + (info.param.fails ? "Fails" : "Succeeds");
    });

// Space, the Play/Pause button and the media player interface agree in every transport state:
// the toggle pauses exactly when Pause is offered, and plays otherwise.
TEST_F(Playback, SpaceButtonsAndMediaKeysAgreeInEveryState) {
    start();
    // Qt delivers keyboard shortcuts only in the active window, so Space would not be a fair test
    // before this.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QObject owner;
    auto* media_keys = new app::MprisPlayer(&owner, &window->transport());
    window->transport().play_entry(item("a", "A", "0:03:00"));
    settle();
    // Pause is offered for PLAYING and TRANSITIONING alone. The last case, "Playing" in mixed
    // case, shows that the state is compared exactly: it is treated as not playing.
    const struct {
        const char* state;
        bool pauses;
    } cases[] = {{"PLAYING", true},           {"TRANSITIONING", true}, {"PAUSED_PLAYBACK", false},
                 {"PAUSED_RECORDING", false}, {"STOPPED", false},      {"NO_MEDIA_PRESENT", false},
                 {"RECORDING", false},        {"Playing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const std::vector<std::string> toggle = {c.pauses ? "Pause(InstanceID=0)" : PLAY};
        poll_with(c.state);
        EXPECT_EQ(window->transport_bar()->play_pause_button()->text(),
                  c.pauses ? "Pause" : "Play");
        EXPECT_EQ(window->transport_bar()->play_pause_button()->accessibleName(),
                  c.pauses ? "Pause" : "Play");
        EXPECT_TRUE(window->transport_bar()->play_pause_button()->isEnabled());
        EXPECT_EQ(media_keys->can_pause(), c.pauses);
        EXPECT_EQ(media_keys->playback_status() == "Playing", c.pauses);

        renderer.clear_requests();
        window->browser_pane()->list()->setFocus();
        QTest::keyClick(window->browser_pane()->list(), Qt::Key_Space);
        settle();
        EXPECT_EQ(sent(renderer), toggle) << "Space";

        // The press before has changed the renderer's state, so the same state is polled again
        // before each of the three ways is tried. Without this the second way would be tested from
        // the state the first one led to.
        poll_with(c.state);
        renderer.clear_requests();
        media_keys->PlayPause();
        settle();
        EXPECT_EQ(sent(renderer), toggle) << "PlayPause";

        poll_with(c.state);
        renderer.clear_requests();
        QTest::mouseClick(window->transport_bar()->play_pause_button(), Qt::LeftButton);
        settle();
        EXPECT_EQ(sent(renderer), toggle) << "the button";
    }
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Playback, ButtonsDoNothingAtAllWithoutARenderer) {
    fake::FakeRenderer other("Hall");
    start_with({server_record(server, "Music Box")},
               {renderer_record(renderer, "Kitchen"), renderer_record(other, "Hall")});
    // With two renderers on offer none is chosen by itself, which is what this test needs. The
    // assertion makes sure of it before any button is pressed.
    ASSERT_FALSE(window->transport().renderer());
    for (QPushButton* b :
         {window->transport_bar()->play_pause_button(), window->transport_bar()->stop_button()}) {
        QTest::mouseClick(b, Qt::LeftButton);
        // Stop sets manual_stop when there is a renderer, so this checks that a press without one
        // leaves no trace in the window's own state either.
        EXPECT_FALSE(window->transport().manual_stop()) << b->text().toStdString();
    }
    pump(100);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(status(), "Found 1 server(s), 2 renderer(s) via 10.213.0.1");
    EXPECT_TRUE(renderer.soap_requests().empty());
    EXPECT_TRUE(other.soap_requests().empty());
}

TEST_F(Playback, PlayAfterStopResumesWithoutSendingTheTrackAgain) {
    start();
    const auto a = item("a", "A");
    window->transport().play_entry(a);
    settle();
    renderer.clear_requests();

    QTest::mouseClick(window->transport_bar()->stop_button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(status(), "Stopped");
    EXPECT_TRUE(window->transport().manual_stop());
    poll_once(); // the toggle offers Play once the renderer is seen stopped
    QTest::mouseClick(window->transport_bar()->play_pause_button(), Qt::LeftButton);
    settle();

    // No SetAVTransportURI is among the requests: the renderer still holds the address, and a bare
    // Play is enough to go on.
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{"Stop(InstanceID=0)", PLAY}));
    EXPECT_EQ(status(), "Playing");
    EXPECT_FALSE(window->transport().manual_stop());
    EXPECT_EQ(renderer.current_uri(), a.resource);
    EXPECT_EQ(window->now_playing_pane()->title(), "A");
    EXPECT_EQ(window->transport().queue_index(), -1);
}

// A device that refuses with a UPnP error says why in its own words: the dialog names the
// renderer as the user knows it and the action it refused, not a control URL and a status line.
TEST_F(Playback, RefusalsAreToldInTheRenderersOwnWords) {
    start();
    const struct {
        const char* action;
        int code;
        const char* description;
        // Each case carries its own way of causing the request, since Play needs a state to resume
        // from, while a send needs nothing but an entry.
        std::function<void()> act;
        const char* text;
    } cases[] = {
        {"SetAVTransportURI", 718, "Invalid InstanceID",
         [&] { window->transport().play_entry(item("a", "A")); },
         "Kitchen refused SetAVTransportURI: 718 Invalid InstanceID"},
        {"Play", 701, "Transition not available",
         [&] {
             poll_with("PAUSED_PLAYBACK"); // something to resume
             window->transport().play();
         },
         "Kitchen refused Play: 701 Transition not available"},
    };
    for (const auto& c : cases) {
        // Dropping the dialog of the case before keeps the expected count at 1 for each case.
        dialogs.clear();
        renderer.set_fault(c.action, {fake::Fault::Status500, {}, 1, 0, 0, c.code, c.description});
        c.act();
        settle();
        ASSERT_EQ(dialogs.size(), 1u) << c.action;
        EXPECT_EQ(dialogs[0].title, "Renderer error");
        EXPECT_EQ(dialogs[0].text.toStdString(), c.text);
    }
}

// --- transport buttons follow the state ---------------------------------------------------

// toggle: the Play/Pause button is enabled; pauses: it offers Pause (else Play).
struct Enabled {
    bool previous, toggle, pauses, stop, next;
    // The defaulted comparison covers all five members, so one EXPECT_EQ checks the whole row of
    // buttons, and PrintTo names each value when it fails.
    bool operator==(const Enabled&) const = default;
};

void PrintTo(const Enabled& e, std::ostream* out) {
    *out << "previous " << e.previous << ", toggle " << e.toggle << ", pauses " << e.pauses
         << ", stop " << e.stop << ", next " << e.next;
}

class Buttons : public Playback {
  protected:
    // Takes the state from the widgets themselves. The toggle has no flag for what it does, so its
    // caption is what tells Pause from Play.
    Enabled enabled() const {
        const QPushButton* toggle = window->transport_bar()->play_pause_button();
        return {window->transport_bar()->previous_button()->isEnabled(), toggle->isEnabled(),
                toggle->text() == "Pause", window->transport_bar()->stop_button()->isEnabled(),
                window->transport_bar()->next_button()->isEnabled()};
    }
    const std::vector<upnp::MediaEntry> abc = {item("a", "A", "0:03:00"), item("b", "B", "0:03:00"),
                                               item("c", "C", "0:03:00")};
};

TEST_F(Buttons, FollowTheRendererAndTheQueue) {
    fake::FakeRenderer other("Hall");
    start_with({server_record(server, "Music Box")},
               {renderer_record(renderer, "Kitchen"), renderer_record(other, "Hall")});
    EXPECT_EQ(enabled(), (Enabled{false, false, false, false, false}))
        << "no renderer, empty queue";
    EXPECT_FALSE(window->transport_bar()->mute_button()->isEnabled());
    // setCurrentIndex alone doesn't emit activated, the signal that stands for a user's choice, so
    // it is emitted by hand afterwards.
    window->devices_pane()->renderer_combo()->setCurrentIndex(0);
    Q_EMIT window->devices_pane()->renderer_combo()->activated(0);
    // The renderer's volume of 30 appearing means that the first answers are in; the buttons are
    // compared only after that.
    ASSERT_TRUE(wait_until([&] { return window->transport_bar()->volume_text() == "30"; }));
    EXPECT_EQ(enabled(), (Enabled{false, false, false, false, false}))
        << "renderer, nothing sent and nothing on it";
    EXPECT_TRUE(window->transport_bar()->mute_button()->isEnabled());

    fill_queue(abc);
    // Nothing has been played yet, so there is no entry to go back to, but both the toggle and
    // Next can start the queue.
    EXPECT_EQ(enabled(), (Enabled{false, true, false, false, true})) << "a queue to start";
    window->transport().play_position(1);
    settle();
    EXPECT_EQ(enabled(), (Enabled{true, true, true, true, true})) << "middle entry playing";
    poll_with("PAUSED_PLAYBACK", "0:00:30", "0:03:00");
    EXPECT_EQ(enabled(), (Enabled{true, true, false, true, true})) << "paused";
    // Row 2 is the last of three, so Next goes off while Previous stays. The polled STOPPED turns
    // Stop off and the toggle back to Play.
    window->transport().play_position(2);
    settle();
    poll_with("STOPPED", "0:00:00", "0:03:00");
    EXPECT_EQ(enabled(), (Enabled{true, true, false, false, false})) << "last entry ended";
    QTest::mouseClick(window->queue_pane()->clear_button(), Qt::LeftButton);
    EXPECT_EQ(enabled(), (Enabled{false, true, false, false, false}))
        << "queue cleared: the track sent last plays again";
}

// With no queue and nothing sent, Play is offered only for what the renderer says it holds, and
// Space and the media player interface follow the button: nothing is sent for a renderer to
// refuse.
TEST_F(Buttons, PlayIsOfferedOnlyForSomethingToPlay) {
    start();
    QObject owner;
    auto* media_keys = new app::MprisPlayer(&owner, &window->transport());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const struct {
        const char* name;
        const char* state;
        bool holds_track; // another controller left a track on the renderer
        bool plays;
        bool stops;
    } cases[] = {
        {"no media", "NO_MEDIA_PRESENT", false, false, false},
        {"stopped with no track", "STOPPED", false, false, false},
        {"stopped, holding another controller's track", "STOPPED", true, true, false},
        {"paused by another controller", "PAUSED_PLAYBACK", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sends the address straight to the renderer, past the window's transport object, as
        // another controller would. The window can learn of the track only from the poll that
        // follows.
        if (c.holds_track)
            upnp::set_transport_uri(*window->transport().renderer(), "http://10.0.0.9/their.flac",
                                    "");
        poll_with(c.state, "0:00:10", "0:03:00");
        // The address sent on behalf of the other controller is a request too, and must not count
        // among those of the presses below.
        renderer.clear_requests();
        EXPECT_EQ(enabled(), (Enabled{false, c.plays, false, c.stops, false}));
        EXPECT_EQ(media_keys->can_play(), c.plays);
        EXPECT_EQ(media_keys->can_pause(), false);

        window->browser_pane()->list()->setFocus();
        QTest::keyClick(window->browser_pane()->list(), Qt::Key_Space);
        settle();
        media_keys->Play();
        settle();
        media_keys->PlayPause();
        settle();
        QTest::mouseClick(window->transport_bar()->play_pause_button(), Qt::LeftButton);
        settle();
        // Space, Play, PlayPause and the button make four presses. No poll is made between them,
        // so the toggle doesn't turn to Pause after the first, and four Play requests are
        // expected; where Play isn't offered, none at all.
        EXPECT_EQ(sent(renderer),
                  c.plays ? std::vector<std::string>(4, PLAY) : std::vector<std::string>{});
        EXPECT_TRUE(dialogs.empty());
        renderer.set_transport_state("NO_MEDIA_PRESENT");
    }
}

// Play looks for something to start in a fixed order: the selected queue row, then the first row,
// and with an empty queue whatever the renderer holds. The last case shows that a queue goes
// before a track paused on the renderer.
TEST_F(Buttons, PlayWithNothingSentStartsTheQueue) {
    const struct {
        const char* name;
        int queue_size;
        std::optional<int> selected;
        const char* renderer_state; // polled before the click ("": no poll)
        std::vector<std::string> sent;
        int queue_index;
    } cases[] = {
        {"no queue: the renderer resumes", 0, std::nullopt, "PAUSED_PLAYBACK", {PLAY}, -1},
        {"no row selected: the first", 3, std::nullopt, "", {set_uri(abc[0]), PLAY}, 0},
        {"the selected row", 3, 2, "", {set_uri(abc[2]), PLAY}, 2},
        {"the queue, not what the renderer holds",
         3,
         std::nullopt,
         "PAUSED_PLAYBACK",
         {set_uri(abc[0]), PLAY},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a window that has sent nothing yet, so it gets its own. Polling is held
        // before the start, so that the window sees a state only when the test polls.
        make_window();
        hold_polling();
        start();
        fill_queue(std::vector<upnp::MediaEntry>(abc.begin(), abc.begin() + c.queue_size));
        if (c.selected)
            select_queue_row(*c.selected);
        if (*c.renderer_state) {
            poll_with(c.renderer_state, "0:00:10", "0:03:00");
            renderer.clear_requests();
        }
        QTest::mouseClick(window->transport_bar()->play_pause_button(), Qt::LeftButton);
        settle();
        EXPECT_EQ(sent(renderer), c.sent);
        // Resuming what the renderer holds gives no queue position, so -1 stays. Otherwise the
        // index is that of the row that was sent.
        EXPECT_EQ(window->transport().queue_index(), c.queue_index);
        EXPECT_EQ(status(), "Playing");
        EXPECT_TRUE(dialogs.empty());
        // Once a track is sent, Play resumes whatever the renderer holds.
        poll_with("PAUSED_PLAYBACK", "0:00:10", "0:03:00");
        renderer.clear_requests();
        // The second press must not start the queue over: after a send, a paused renderer gets
        // Play alone, with no address.
        QTest::mouseClick(window->transport_bar()->play_pause_button(), Qt::LeftButton);
        settle();
        EXPECT_EQ(sent(renderer), std::vector<std::string>{PLAY});
        // Destroys the window before the next case makes its own, so that two windows never talk
        // to the same renderer.
        window.reset();
    }
}

// --- seeking ------------------------------------------------------------------------------

class Seeking : public Playback {
  protected:
    // Track A of 3:00 sent from the queue; a poll has put it at 1:00.
    void playing() {
        start();
        fill_queue({item("a", "A", "0:03:00")});
        window->transport().play_position(0);
        settle();
        poll_with("PLAYING", "0:01:00", "0:03:00");
        ASSERT_EQ(window->now_playing_pane()->elapsed_text(), "1:00");
        renderer.clear_requests();
    }
    // Rounds to the nearest pixel: for a bar 201 wide, 0.25 gives 50.25 and so x = 50, while 0.75
    // gives 150.75 and so 151. The height is halved only to stay well inside the bar.
    QPoint at_fraction(double fraction) const {
        return {static_cast<int>(
                    std::lround(fraction * window->now_playing_pane()->progress_bar()->width())),
                window->now_playing_pane()->progress_bar()->height() / 2};
    }
    // Sends a single event, so that a drag can be held open while other things happen. On a
    // release Qt reports the button that went up but no longer lists it among those held, hence
    // NoButton for the held buttons.
    void mouse(QEvent::Type type, double fraction) const {
        const QPoint p = at_fraction(fraction);
        QMouseEvent e(
            type, p, window->now_playing_pane()->progress_bar()->mapToGlobal(p), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window->now_playing_pane()->progress_bar(), &e);
    }
    // Writes a seek the way the recorded requests are written, so the tests can compare whole
    // lists.
    static std::string seek(const std::string& target) {
        return "Seek(InstanceID=0, Unit=REL_TIME, Target=" + target + ")";
    }
};

TEST_F(Seeking, ClickOnTheBarSeeksThere) {
    playing();
    // The track lasts 180 seconds, so on at least 200 pixels one pixel is at most 0.9 seconds. On
    // a much narrower bar the middle pixel could stand for another second than 1:30.
    ASSERT_GE(window->now_playing_pane()->progress_bar()->width(), 200);
    QTest::mouseClick(window->now_playing_pane()->progress_bar(), Qt::LeftButton, Qt::NoModifier,
                      at_fraction(0.5));
    settle();
    EXPECT_EQ(sent(renderer), std::vector<std::string>{seek("0:01:30")});
    // Half of 180 seconds is 90, or 1:30. No poll has been made since the click, so the label
    // shows the point chosen, not one read back from the renderer.
    EXPECT_EQ(window->now_playing_pane()->elapsed_text(), "1:30");
    EXPECT_EQ(window->now_playing_pane()->progress(), 50);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Seeking, TheElapsedLabelFollowsADragAndTheReleaseSeeks) {
    playing();
    // Points are fractions of 180 seconds: 0.25 is 45 seconds, 0.75 is 135 or 2:15, and 0.9 is 162
    // or 2:42.
    mouse(QEvent::MouseButtonPress, 0.25);
    EXPECT_EQ(window->now_playing_pane()->elapsed_text(), "0:45");
    mouse(QEvent::MouseMove, 0.75);
    EXPECT_EQ(window->now_playing_pane()->elapsed_text(), "2:15");
    EXPECT_EQ(window->now_playing_pane()->progress(), 75);
    // A poll during the drag moves neither the label nor the bar.
    poll_with("PLAYING", "0:01:01", "0:03:00");
    EXPECT_EQ(window->now_playing_pane()->elapsed_text(), "2:15");
    QCoreApplication::processEvents();
    EXPECT_TRUE(sent(renderer).empty()) << "nothing is sent before the release";
    // The release is at another point than the last move, which shows that the seek goes to where
    // the button is let go and not to where the pointer was last seen moving.
    mouse(QEvent::MouseButtonRelease, 0.9);
    settle();
    EXPECT_EQ(sent(renderer), std::vector<std::string>{seek("0:02:42")});
    EXPECT_EQ(window->now_playing_pane()->elapsed_text(), "2:42");
    EXPECT_FALSE(window->now_playing_pane()->seek_drag());
}

TEST_F(Seeking, ARefusalGoesToTheStatusLine) {
    playing();
    renderer.set_fault("Seek",
                       {fake::Fault::Status500, {}, 1, 0, 0, 710, "Seek mode not supported"});
    QTest::mouseClick(window->now_playing_pane()->progress_bar(), Qt::LeftButton, Qt::NoModifier,
                      at_fraction(0.5));
    settle();
    EXPECT_EQ(status(), "Seek error: Kitchen refused Seek: 710 Seek mode not supported");
    EXPECT_TRUE(dialogs.empty());
    // The click had moved the label towards 1:30. After the refusal it has to return to the 1:00
    // of the last poll, or the pane would show a point the renderer never reached.
    EXPECT_EQ(window->now_playing_pane()->elapsed_text(), "1:00")
        << "back to where the renderer is";
}

TEST_F(Seeking, ArrowsStepTenSecondsUnlessTheListOrQueueHasFocus) {
    playing();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->transport_bar()->play_pause_button()->setFocus();
    QTest::keyClick(window->transport_bar()->play_pause_button(), Qt::Key_Right);
    settle();
    QTest::keyClick(window->transport_bar()->play_pause_button(), Qt::Key_Right);
    settle();
    QTest::keyClick(window->transport_bar()->play_pause_button(), Qt::Key_Left);
    settle();
    // No poll comes between the keys, so each step counts from the point the seek before it chose:
    // 1:00 to 1:10, to 1:20, and back to 1:10. Counting from the polled 1:00 would give 1:10
    // twice.
    EXPECT_EQ(sent(renderer),
              (std::vector<std::string>{seek("0:01:10"), seek("0:01:20"), seek("0:01:10")}));
    EXPECT_EQ(window->now_playing_pane()->elapsed_text(), "1:10");

    renderer.clear_requests();
    for (QWidget* w : {static_cast<QWidget*>(window->browser_pane()->list()),
                       static_cast<QWidget*>(window->queue_pane()->view())}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Left);
        QTest::keyClick(w, Qt::Key_Right);
    }
    settle();
    // This checks all requests, not just a seek, so the arrows in the two lists must not reach the
    // renderer in any form.
    EXPECT_TRUE(renderer.soap_requests().empty());
}

// Tab from the list reaches the bar; there the arrows step as the window's seek keys do (once
// per key) and Home goes back to the start.
TEST_F(Seeking, TheBarSeeksFromTheKeyboard) {
    playing();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QProgressBar* bar = window->now_playing_pane()->progress_bar();
    EXPECT_EQ(bar->accessibleName(), "Position");
    window->browser_pane()->list()->setFocus();
    QTest::keyClick(window->browser_pane()->list(), Qt::Key_Tab);
    // Has to be fatal: if Tab led elsewhere, the keys below would be sent to a bar without focus
    // and prove nothing about reaching it.
    ASSERT_EQ(QApplication::focusWidget(), bar);
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}) {
        // Both the bar and the window's seek keys could answer an arrow. Three keys giving exactly
        // three requests shows that just one of them does.
        QTest::keyClick(bar, key);
        settle();
    }
    EXPECT_EQ(sent(renderer),
              (std::vector<std::string>{seek("0:01:10"), seek("0:01:20"), seek("0:01:10")}));
    renderer.clear_requests();
    QTest::keyClick(bar, Qt::Key_Home);
    settle();
    EXPECT_EQ(sent(renderer), std::vector<std::string>{seek("0:00:00")});
    EXPECT_EQ(window->now_playing_pane()->elapsed_text(), "0:00");
}

TEST_F(Seeking, NothingToSeekInSendsNothing) {
    start();
    // The renderer reports a length of 3:00, but it is stopped and this window has sent it
    // nothing, so a known length alone doesn't make the bar seekable.
    poll_with("STOPPED", "0:00:00", "0:03:00");
    QTest::mouseClick(window->now_playing_pane()->progress_bar(), Qt::LeftButton, Qt::NoModifier,
                      at_fraction(0.5));
    // Asks the transport object directly, past the disabled action and the bar, so the refusal to
    // seek must also hold below the widgets.
    window->transport().seek_by(10);
    settle();
    EXPECT_TRUE(sent(renderer).empty());
    EXPECT_EQ(window->now_playing_pane()->elapsed_text(), "0:00");
    EXPECT_FALSE(window->seek_forward_action()->isEnabled());
}

// --- mute ---------------------------------------------------------------------------------

TEST_F(Playback, MuteToggleSendsSetMute) {
    start();
    EXPECT_FALSE(window->transport_bar()->mute_button()->isChecked());
    QTest::mouseClick(window->transport_bar()->mute_button(), Qt::LeftButton);
    settle();
    // Reads the fake renderer's own value, so the toggle's look and the renderer's state are
    // checked apart from each other.
    EXPECT_TRUE(renderer.mute());
    EXPECT_TRUE(window->transport_bar()->mute_button()->isChecked());
    QTest::mouseClick(window->transport_bar()->mute_button(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(renderer.mute());
    EXPECT_EQ(sent(renderer),
              (std::vector<std::string>{"SetMute(InstanceID=0, Channel=Master, DesiredMute=1)",
                                        "SetMute(InstanceID=0, Channel=Master, DesiredMute=0)"}));
    EXPECT_EQ(window->transport_bar()->volume_text(), "30") << "the volume is left alone";
}

TEST_F(Playback, RefusedMuteGoesBackAndSaysWhy) {
    start();
    renderer.set_fault("SetMute", {fake::Fault::Status500});
    QTest::mouseClick(window->transport_bar()->mute_button(), Qt::LeftButton);
    settle();
    // A click checks the button at once, before the renderer has answered, so the refusal has to
    // take that back.
    EXPECT_FALSE(window->transport_bar()->mute_button()->isChecked());
    // Mute belongs to the rendering control service, so the error names that service's address and
    // not the one used for playing. It goes to the status line and opens no dialog.
    EXPECT_EQ(status().toStdString(),
              "Mute error: " + http_500(renderer.control_url(upnp::RC_SERVICE)));
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Playback, UnreadableMuteLeavesTheToggleAlone) {
    // Both values are set before the window starts, as it reads them when it first meets the
    // renderer.
    renderer.set_mute_text("maybe");
    renderer.set_volume(44);
    start_with({server_record(server, "Music Box")}, {renderer_record(renderer, "Kitchen")});
    // Waiting for the volume of 44 shows that the renderer has been read, so the unchecked toggle
    // below isn't just one that nothing has touched yet.
    ASSERT_TRUE(wait_until([&] { return window->transport_bar()->volume_text() == "44"; }))
        << "the volume is still read";
    EXPECT_FALSE(window->transport_bar()->mute_button()->isChecked());
    EXPECT_TRUE(dialogs.empty());
}

} // namespace

// Markup in a device's text is shown as the characters it is, and takes no more room than they
// do: an image tag must not open a 2000-pixel box in the pane, nor a heading grow the font.
class MarkupTitles : public Playback, public ::testing::WithParamInterface<const char*> {};

TEST_P(MarkupTitles, AreShownAsPlainText) {
    const std::string markup = GetParam();
    auto song = track("t1", markup, "1", "", "0:03:05");
    // Artist and album carry the markup too, as they are joined into a second label that has to be
    // checked apart from the title.
    song.artist = markup;
    song.album = markup;
    server.set_folder("0", {song});
    start();
    double_click_row(0);
    ASSERT_TRUE(window->transport().current_track());

    const app::NowPlayingPane* pane = window->now_playing_pane();
    EXPECT_EQ(pane->title(), QString::fromStdString(markup));
    for (const QLabel* label : {pane->title_label(), pane->meta_label(),
                                static_cast<const QLabel*>(window->status_line()->label())}) {
        // A QLabel left at its default format guesses, and shows text that looks like markup as
        // rich text. Comparing the title can't reveal this, since the label's text is the same
        // string either way, so the format and the size are checked.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        // The image tag asks for 2000 by 1500 pixels. The limits of 1000 and 100 lie far below
        // that, but leave room for the same text written out as one plain line.
        EXPECT_LT(label->sizeHint().width(), 1000) << label->text().toStdString();
        EXPECT_LT(label->sizeHint().height(), 100) << label->text().toStdString();
    }
    EXPECT_EQ(cell(0, app::MediaListModel::TITLE), markup);
}

// The three texts would each change the pane in a different way if they were rendered: by the size
// of an image, by the weight of the font, and by its size.
INSTANTIATE_TEST_SUITE_P(Hostile, MarkupTitles,
                         ::testing::Values("<img width=2000 height=1500>", "<b>Bold</b>",
                                           "<h1>Huge</h1>"));
