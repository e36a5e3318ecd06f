// The window's keys: Enter, Backspace and Alt+Left in the list, Enter and Delete in the queue,
// Space, F5 and Ctrl+Q anywhere in the window.

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <atomic>

#include "player_fixture.h"

namespace {

using namespace testing_window;

// The fake server holds a tree two folders deep, Folder in the root and Inner in Folder, with a
// track beside each. Tests open the window over it, send keys to one widget at a time, then
// compare the crumbs, the queue and the commands the fake renderer received.
class Keys : public PlayerTest {
  protected:
    // The base set-up runs first, then the folders are filled before a test starts the window.
    // Folder "g" is left empty: it is opened only to add a third crumb.
    void SetUp() override {
        PlayerTest::SetUp();
        server.set_folder("0", {container("f", "Folder"), track("r1", "Root Song", "1")});
        server.set_folder("f", {container("g", "Inner"), track("t1", "Inside", "1")});
        server.set_folder("g", {});
    }

    // Starts with the window active, as the keys need it.
    void start_active() {
        start();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Focus moves to the widget before the key goes out, since the same key means different things
    // in the list, in the queue and on a button. The settling afterwards lets callers check the
    // result on their next line.
    void press(QWidget* at, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        at->setFocus();
        QTest::keyClick(at, static_cast<Qt::Key>(key), modifiers);
        settle();
    }

    // Leaves exactly the given rows selected. Each select() adds to what is there, so rows from an
    // earlier call would stay selected without the clearing first; the Rows flag widens the one
    // index to its whole row.
    void select_queue_rows(const std::vector<int>& rows) const {
        window->queue_pane()->view()->clearSelection();
        for (int row : rows)
            window->queue_pane()->view()->selectionModel()->select(
                window->queue_pane()->view()->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

TEST_F(Keys, EnterOpensOrPlaysAndBackspaceOrAltLeftGoUpOneCrumb) {
    start_active();
    select_row(row_of_title("Folder"));
    press(window->browser_pane()->list(), Qt::Key_Return);
    EXPECT_EQ(crumb_texts(), (std::vector<std::string>{"[Music Box]", " > ", "[Folder]"}));
    select_row(row_of_title("Inner"));
    press(window->browser_pane()->list(), Qt::Key_Enter); // the keypad's
    // Separators count as entries too: three crumbs and the two " > " between them make five.
    EXPECT_EQ(crumb_texts().size(), 5u);

    press(window->browser_pane()->list(), Qt::Key_Backspace);
    EXPECT_EQ(crumb_texts(), (std::vector<std::string>{"[Music Box]", " > ", "[Folder]"}));
    press(window->browser_pane()->list(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(crumb_texts(), std::vector<std::string>{"[Music Box]"});
    press(window->browser_pane()->list(), Qt::Key_Backspace); // at the root: nothing above
    EXPECT_EQ(crumb_texts(), std::vector<std::string>{"[Music Box]"});
    EXPECT_EQ(status(), "2 item(s)");
    // Opening folders and going back up has sent the renderer nothing, so the commands checked
    // below come from the next key alone.
    EXPECT_TRUE(renderer.soap_requests().empty());

    select_row(row_of_title("Root Song"));
    press(window->browser_pane()->list(), Qt::Key_Return);
    // Entry 1 of the root is Root Song, after Folder at 0. The order matters: the track's address
    // is set before Play.
    EXPECT_EQ(sent(renderer),
              (std::vector<std::string>{set_uri(window->browser().current_entries()[1]), PLAY}));
    // A track played straight from the list does not pass through the queue.
    EXPECT_TRUE(window->transport().queue().empty());
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Keys, EnterPlaysTheSelectedQueueRowAndDeleteRemovesEverySelectedRow) {
    start_active();
    fill_queue({item("a", "A"), item("b", "B"), item("c", "C"), item("d", "D")});
    select_queue_rows({1});
    press(window->queue_pane()->view(), Qt::Key_Return);
    EXPECT_EQ(sent(renderer),
              (std::vector<std::string>{set_uri(window->transport().queue()[1]), PLAY}));
    EXPECT_EQ(window->transport().queue_index(), 1);

    // Rows with a gap, including the playing one. Removing 0, 1 and 3 in turn from A B C D without
    // allowing for the shift would take A, then C, then nothing, and leave B and D; only C may
    // remain. The index becomes -1 because B, which it pointed to, is gone.
    select_queue_rows({0, 1, 3});
    press(window->queue_pane()->view(), Qt::Key_Delete);
    EXPECT_EQ(queue_titles(), std::vector<std::string>{"C"});
    EXPECT_EQ(window->transport().queue_index(), -1);

    // Delete in the list removes nothing from the queue.
    select_queue_rows({0});
    press(window->browser_pane()->list(), Qt::Key_Delete);
    EXPECT_EQ(window->transport().queue().size(), 1u);
}

TEST_F(Keys, SpacePausesWhatPlaysAndPlaysWhatDoesNot) {
    start_active();
    // A track of ours on the renderer: in every state there is something to play.
    window->transport().play_entry(item("a", "A", "0:03:00"));
    settle();
    const struct {
        const char* state;
        std::string sent;
    } cases[] = {{"PLAYING", "Pause(InstanceID=0)"},
                 // On its way to playing: Space pauses, as the media player interface does.
                 {"TRANSITIONING", "Pause(InstanceID=0)"},
                 {"PAUSED_PLAYBACK", PLAY},
                 {"STOPPED", PLAY},
                 {"NO_MEDIA_PRESENT", PLAY}};
    for (const auto& c : cases) {
        // The poll gives the window the state under test, and the requests are cleared only after
        // it, so the comparison covers just the two key presses.
        poll_with(c.state);
        renderer.clear_requests();
        for (QWidget* focus : {static_cast<QWidget*>(window->browser_pane()->list()),
                               static_cast<QWidget*>(window->queue_pane()->view())})
            press(focus, Qt::Key_Space);
        // One command per focused widget, the list and then the queue. Both are the same because
        // the second press is expected to act on the same polled state as the first.
        EXPECT_EQ(sent(renderer), (std::vector<std::string>{c.sent, c.sent})) << c.state;
    }

    // On a focused button Space presses the button (Stop is enabled while something plays).
    poll_with("PLAYING");
    renderer.clear_requests();
    // Checked first because a disabled button does not take the key. The single Stop expected
    // below also shows that Space did not pause as well.
    ASSERT_TRUE(window->transport_bar()->stop_button()->isEnabled());
    press(window->transport_bar()->stop_button(), Qt::Key_Space);
    EXPECT_EQ(sent(renderer), std::vector<std::string>{"Stop(InstanceID=0)"});
}

// Tab walks the window top to bottom, the crumbs of a folder opened later in their place.
TEST_F(Keys, TabWalksTheWindowFromTopToBottom) {
    // Set before the window starts, so that the search field is there to be a stop on the walk.
    server.set_search_capabilities("dc:title");
    start_active();
    select_row(row_of_title("Folder"));
    press(window->browser_pane()->list(), Qt::Key_Return);
    ASSERT_EQ(crumb_texts().size(), 3u);
    fill_queue({item("a", "A", "0:03:00"), item("b", "B", "0:03:00")});
    // A selected row, so that the queue's remove button is among the stops.
    select_queue_rows({0});
    std::vector<QWidget*> crumbs;
    // The search order of child widgets need not be their order on screen, so the visible buttons
    // are sorted by their global x. Two are expected, though there are three crumb texts: the
    // middle one is the separator.
    for (QPushButton* b : window->crumb_bar()->crumbs()->findChildren<QPushButton*>())
        if (b->isVisible())
            crumbs.push_back(b);
    ASSERT_EQ(crumbs.size(), 2u);
    std::sort(crumbs.begin(), crumbs.end(), [](const QWidget* a, const QWidget* b) {
        return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
    });
    const auto widget = [](QWidget* w) { return w; };
    const std::vector<QWidget*> expected = {
        widget(window->devices_pane()->server_combo()),
        widget(window->devices_pane()->renderer_combo()),
        widget(window->devices_pane()->discover_button()),
        widget(crumbs[0]),
        widget(crumbs[1]),
        widget(window->crumb_bar()->search_field()),
        widget(window->browser_pane()->list()),
        widget(window->now_playing_pane()->progress_bar()),
        widget(window->transport_bar()->volume_slider()),
        widget(window->transport_bar()->mute_button()),
        widget(window->queue_pane()->view()),
        widget(window->queue_pane()->remove_button()),
        widget(window->queue_pane()->clear_button()),
    };
    // The List and Covers buttons stand between the search field and the list when enabled (in
    // a folder of albums); here they are not, and Tab passes them by.
    ASSERT_FALSE(window->browser_pane()->covers_button()->isEnabled());
    expected.front()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> walked = {QApplication::focusWidget()};
    // One Tab for each expected widget: 13 presses after the starting one give 14 entries, and the
    // last must be the first widget again.
    for (std::size_t i = 1; i < expected.size() + 1; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.push_back(QApplication::focusWidget());
    }
    // Used only for the failure message; a lost focus prints as "none".
    const auto names = [](const std::vector<QWidget*>& widgets) {
        std::vector<std::string> out;
        for (const QWidget* w : widgets)
            out.push_back(std::string(w ? w->metaObject()->className() : "none") + " " +
                          (w ? w->accessibleName().toStdString() : ""));
        return out;
    };
    std::vector<QWidget*> round = expected;
    round.push_back(expected.front()); // and round again to the top
    EXPECT_EQ(walked, round) << testing::PrintToString(names(walked));

    // Shift+Tab walks back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), expected.back());
}

TEST_F(Keys, F5DiscoversAgainOnceAndCtrlQCloses) {
    std::atomic<int> discoveries = 0;
    // Set before the window shows, because showing it starts the first discovery. The result has a
    // network interface but no devices, which leads to the "No media server" status awaited below.
    next_discovery = [&] {
        ++discoveries;
        upnp::DiscoveryResult r;
        r.interfaces = {"10.213.0.1"};
        return r;
    };
    window->show();
    ASSERT_TRUE(wait_until([&] { return status().startsWith("No media server"); }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(discoveries, 1);

    // Overwrites the status the first discovery left. Otherwise the next wait would match that old
    // text at once and end before F5 had done anything.
    window->status_line()->set_text("Before");
    QTest::keyClick(window.get(), Qt::Key_F5);
    QTest::keyClick(window.get(), Qt::Key_F5); // while the first runs: nothing more
    ASSERT_TRUE(wait_until([&] { return status().startsWith("No media server"); }));
    // Time for a discovery from the second F5 to show up, if there were one. The total stays at 2:
    // one from showing the window, one from the two presses.
    pump(100);
    EXPECT_EQ(discoveries, 2);

    ASSERT_TRUE(window->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
