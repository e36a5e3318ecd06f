// The play queue: its rows, adding, playing a row, Next and Previous, Remove and Clear.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <memory>

#include "app/panes/crumb_bar.h"
#include "app/widgets/track_drag.h"
#include "player_fixture.h"

namespace {

using namespace testing_window;

// Drives the queue pane, the transport bar and the transport controller of one window, and checks
// that the rows shown, the queue position and the requests sent to the fake renderer agree.
// Clicks, menu entries, drops and keys go to the real widgets; settle then lets a send and its
// answer be handled before anything is compared. Polling stays held in these classes, so the
// requests compared come from the test's own actions. Most tests fill the queue and mark a playing
// position first, which also clears the record.
class Queue : public PlayerTest {
  protected:
    const std::vector<upnp::MediaEntry> abcd = {item("a", "A"), item("b", "B"), item("c", "C"),
                                                item("d", "D")};

    // The point is in viewport coordinates, so events made with it must go to viewport() and not
    // to the view itself.
    QPoint queue_row_centre(int row) const {
        return window->queue_pane()
            ->view()
            ->visualRect(window->queue_pane()->view()->model()->index(row, 0))
            .center();
    }
    void double_click_queue_row(int row) const {
        const QPoint at = queue_row_centre(row);
        // The single click is handled first, so the double click lands on a row that is already
        // selected.
        QTest::mouseClick(window->queue_pane()->view()->viewport(), Qt::LeftButton, {}, at);
        settle();
        QTest::mouseDClick(window->queue_pane()->view()->viewport(), Qt::LeftButton, {}, at);
        settle();
    }
    std::vector<int> selected_rows() const {
        std::vector<int> rows;
        for (const QModelIndex& i : window->queue_pane()->view()->selectionModel()->selectedRows())
            rows.push_back(i.row());
        // The selection model gives no promise about order; sorted, the rows can be compared with
        // an ascending list.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    void select_rows(const std::vector<int>& rows) const {
        // Select adds to what is already selected, so the old selection has to be cleared first.
        // For {3, 1} both rows end up selected.
        window->queue_pane()->view()->clearSelection();
        for (int row : rows)
            window->queue_pane()->view()->selectionModel()->select(
                window->queue_pane()->view()->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Sends a queue position (none for -1); the renderer's record is cleared afterwards.
    void mark_current(int position) {
        // Returns before the record is cleared, so with -1 an empty record rests on start() having
        // cleared it.
        if (position < 0)
            return;
        window->transport().play_position(position);
        settle();
        // The position moves once the send has succeeded. A failure here ends this helper but not
        // the test that called it.
        ASSERT_EQ(window->transport().queue_index(), position);
        renderer.clear_requests();
    }
    // Does not settle, so that a test can press it while a send is still waiting for its answer.
    void press_remove() const {
        QTest::mouseClick(window->queue_pane()->remove_button(), Qt::LeftButton);
    }
};

TEST_F(Queue, RowsShowTitleMarkerArtistAlbumAndDuration) {
    start();
    auto alpha = item("a", "Alpha", "0:03:05");
    alpha.artist = "Artist";
    alpha.album = "Album";
    // The odd rows check the fallbacks: an empty title stays empty, an empty duration shows
    // nothing, NOT_IMPLEMENTED shows 0:00, and 1:02:03.5 loses its fraction. Alpha stands at both
    // 0 and 4 for the marker check below.
    fill_queue({alpha, item("e", "", ""), item("n", "Unknown", "NOT_IMPLEMENTED"),
                item("l", "Long", "1:02:03.5"), alpha});

    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"Alpha", "", "Unknown", "Long", "Alpha"}));
    EXPECT_EQ(queue_texts(1), (std::vector<std::string>{"Artist", "", "", "", "Artist"}));
    EXPECT_EQ(queue_texts(2), (std::vector<std::string>{"Album", "", "", "", "Album"}));
    EXPECT_EQ(queue_texts(3), (std::vector<std::string>{"3:05", "", "0:00", "1:02:03", "3:05"}));
    const QAbstractItemModel* rows = window->queue_pane()->view()->model();
    ASSERT_EQ(rows->rowCount(), 5);
    for (int i = 0; i < rows->rowCount(); ++i)
        EXPECT_EQ(rows->index(i, 3).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
                  Qt::AlignCenter);

    // The entry without a title still gets its marker, so the text expected is "> " and nothing
    // more.
    window->transport().play_position(1);
    settle();
    EXPECT_EQ(queue_titles(),
              (std::vector<std::string>{"Alpha", "> ", "Unknown", "Long", "Alpha"}));
    window->transport().play_position(4);
    settle();
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"Alpha", "", "Unknown", "Long", "> Alpha"}))
        << "only the position played carries the marker, not its twin";
    // Playing by position moves the marker, which is separate from the selection.
    EXPECT_TRUE(selected_rows().empty());
}

TEST_F(Queue, AddingAppendsAndReportsTheTitle) {
    start();
    window->transport().add(item("a", "Alpha"));
    EXPECT_EQ(status(), "Added to queue: Alpha");
    mark_current(0);
    window->transport().add(item("u", ""));
    EXPECT_EQ(status(), "Added to queue: ");
    window->transport().add(item("a", "Alpha"));
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"> Alpha", "", "Alpha"}));
    EXPECT_EQ(window->transport().queue_index(), 0);
    // mark_current cleared the record, so this covers the two entries added while a track is
    // playing.
    EXPECT_TRUE(renderer.soap_requests().empty());
}

TEST_F(Queue, DoubleClickPlaysTheSelectedRowAndKeepsTheSelection) {
    start();
    fill_queue({abcd[0], abcd[1], abcd[2]});
    double_click_queue_row(1);

    // The full list is compared, so the double click makes exactly one send and the single click
    // before it none.
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(abcd[1]), PLAY}));
    EXPECT_EQ(window->transport().queue_index(), 1);
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"A", "> B", "C"}));
    EXPECT_EQ(status(), "Playing");
    // Only the marker's row is told to change: the selection stays where it was.
    EXPECT_EQ(selected_rows(), std::vector<int>{1});

    double_click_queue_row(2);
    EXPECT_EQ(window->transport().queue_index(), 2);
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"A", "B", "> C"}));
}

TEST_F(Queue, FailedSendKeepsTheRowSelectedAndThePosition) {
    start();
    fill_queue({abcd[0], abcd[1], abcd[2]});
    window->transport().play_position(0);
    settle();
    renderer.clear_requests();
    // SetAVTransportURI still succeeds and Play fails once. Half a send must not move the
    // position, so it stays at 0.
    renderer.set_fault("Play", {fake::Fault::Status500, {}, 1});

    double_click_queue_row(2);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Renderer error");
    EXPECT_EQ(status(), "Error");
    EXPECT_EQ(window->transport().queue_index(), 0);
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"> A", "B", "C"}));
    EXPECT_EQ(selected_rows(), std::vector<int>{2});

    // Next tries the same following position again.
    renderer.clear_requests();
    // The one fault is used up, so this send succeeds. Next counts from the position, 0, and not
    // from the selected row, 2, so B is played.
    QTest::mouseClick(window->transport_bar()->next_button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(abcd[1]), PLAY}));
    EXPECT_EQ(window->transport().queue_index(), 1);
}

// One press of Next or Previous: the queue holds the first size entries of abcd, so size is at
// most 4, and a current of -1 means that nothing is marked. A status of "Before" says the press
// wrote no message.
struct StepCase {
    const char* name;
    bool next;
    int size;
    int current;
    int played; // -1: nothing is sent
    QString status;
};

// GoogleTest finds this by overload and prints the case's name in failures instead of the bytes of
// the struct.
void PrintTo(const StepCase& c, std::ostream* out) {
    *out << c.name;
}

class Step : public Queue, public ::testing::WithParamInterface<StepCase> {};

TEST_P(Step, NextAndPrevious) {
    const StepCase& c = GetParam();
    start();
    fill_queue(std::vector<upnp::MediaEntry>(abcd.begin(), abcd.begin() + c.size));
    mark_current(c.current);
    // Set after mark_current, whose own send leaves "Playing" on the status line.
    window->status_line()->set_text("Before");

    // The button is enabled only when there is a neighbour to go to; the action itself (as
    // media keys reach it) still answers at the end of the queue.
    QPushButton* button = c.next ? window->transport_bar()->next_button()
                                 : window->transport_bar()->previous_button();
    EXPECT_EQ(button->isEnabled(), c.played >= 0);
    // A disabled button ignores clicks, so the action is called directly for those cases. That is
    // how "End of queue" can be reached from the last row.
    if (button->isEnabled())
        QTest::mouseClick(button, Qt::LeftButton);
    else if (c.next)
        window->transport().next();
    else
        window->transport().previous();
    settle();

    EXPECT_EQ(status(), c.status);
    EXPECT_TRUE(dialogs.empty());
    if (c.played >= 0) {
        EXPECT_EQ(sent(renderer), (std::vector<std::string>{
                                      set_uri(abcd[static_cast<std::size_t>(c.played)]), PLAY}));
        EXPECT_EQ(window->transport().queue_index(), c.played);
    } else {
        EXPECT_TRUE(renderer.soap_requests().empty());
        EXPECT_EQ(window->transport().queue_index(), c.current);
    }
    // Without a send the marker stays where it was. If current is -1 as well, no row index equals
    // it and no row may be marked.
    const int marked = c.played >= 0 ? c.played : c.current;
    // A search by rfind from position 0 can match only at the start of the text, which makes it a
    // test for the prefix.
    for (int i = 0; i < c.size; ++i)
        EXPECT_EQ(queue_titles()[static_cast<std::size_t>(i)].rfind("> ", 0) == 0, i == marked)
            << i;
}

// Next without a position starts at row 0, while Previous without one does nothing. Next past the
// last row reports the end, but on an empty queue it stays silent. The names become parts of the
// test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Queue, Step,
    ::testing::Values(StepCase{"NextWithoutPositionPlaysFirst", true, 3, -1, 0, "Playing"},
                      StepCase{"NextPlaysFollowing", true, 3, 1, 2, "Playing"},
                      StepCase{"NextAtEnd", true, 3, 2, -1, "End of queue"},
                      StepCase{"NextOnEmpty", true, 0, -1, -1, "Before"},
                      StepCase{"PreviousPlaysPreceding", false, 3, 2, 1, "Playing"},
                      StepCase{"PreviousAtFirst", false, 3, 0, -1, "Before"},
                      StepCase{"PreviousWithoutPosition", false, 3, -1, -1, "Before"},
                      StepCase{"PreviousOnEmpty", false, 0, -1, -1, "Before"}),
    [](const auto& info) { return std::string(info.param.name); });

// One removal from the full queue of four. The titles are those left, with the marker written in,
// and a current_after of -1 means that no entry is marked any more.
struct RemoveCase {
    const char* name;
    int current;
    int removed;
    std::vector<std::string> titles;
    int current_after;
};

void PrintTo(const RemoveCase& c, std::ostream* out) {
    *out << c.name;
}

class Remove : public Queue, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(Remove, AdjustsThePosition) {
    const RemoveCase& c = GetParam();
    start();
    fill_queue(abcd);
    mark_current(c.current);
    // Set after the marking send, so the later check shows that removing a row reports nothing.
    window->status_line()->set_text("Before");

    select_queue_row(c.removed);
    QTest::mouseClick(window->queue_pane()->remove_button(), Qt::LeftButton);
    settle();

    EXPECT_EQ(queue_titles(), c.titles);
    EXPECT_EQ(window->transport().queue_index(), c.current_after);
    EXPECT_EQ(window->transport().queue().size(), 3u);
    EXPECT_EQ(status(), "Before");
    EXPECT_TRUE(renderer.soap_requests().empty()) << "the renderer is not told";
}

// Removing above the current row shifts the position down by one, so 2 becomes 1. Removing below
// leaves it, and removing the current row gives -1 instead of passing the marker to a neighbour.
INSTANTIATE_TEST_SUITE_P(Queue, Remove,
                         ::testing::Values(RemoveCase{"AboveCurrent", 2, 0, {"B", "> C", "D"}, 1},
                                           RemoveCase{"BelowCurrent", 2, 3, {"A", "B", "> C"}, 2},
                                           RemoveCase{"TheCurrent", 2, 2, {"A", "B", "D"}, -1},
                                           RemoveCase{"WithoutCurrent", -1, 1, {"A", "C", "D"}, -1},
                                           RemoveCase{
                                               "LastWithFirstCurrent", 0, 3, {"> A", "B", "C"}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Queue, RemovingTheCurrentRowThenNextPlaysTheFirst) {
    start();
    fill_queue(abcd);
    window->transport().play_position(2);
    settle();
    select_queue_row(2);
    QTest::mouseClick(window->queue_pane()->remove_button(), Qt::LeftButton);
    settle();
    renderer.clear_requests();
    // Removing the marked row left the position at -1, so Next starts over at A. It does not go on
    // with D, which has moved into row 2.
    QTest::mouseClick(window->transport_bar()->next_button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(abcd[0]), PLAY}));
    EXPECT_EQ(window->transport().queue_index(), 0);
}

TEST_F(Queue, RemoveTakesEverySelectedRow) {
    start();
    fill_queue(abcd);
    mark_current(2);
    select_rows({3, 1});
    QTest::mouseClick(window->queue_pane()->remove_button(), Qt::LeftButton);
    settle();
    // Both rows are positions from before the removal: once B at 1 is gone, D is no longer at 3. C
    // moves from 2 to 1 because just one of the removed rows was above it.
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"A", "> C"}));
    EXPECT_EQ(window->transport().queue_index(), 1);

    window->queue_pane()->view()->clearSelection();
    QTest::mouseClick(window->queue_pane()->remove_button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->transport().queue().size(), 2u) << "nothing selected, nothing removed";
}

TEST_F(Queue, ClearEmptiesTheQueueAndLeavesPlaybackAlone) {
    start();
    fill_queue({abcd[0], abcd[1], abcd[2]});
    window->transport().play_position(1);
    settle();
    renderer.clear_requests();
    window->status_line()->set_text("Before");

    QTest::mouseClick(window->queue_pane()->clear_button(), Qt::LeftButton);
    settle();

    EXPECT_TRUE(window->transport().queue().empty());
    EXPECT_EQ(window->queue_pane()->view()->model()->rowCount(), 0);
    EXPECT_EQ(window->transport().queue_index(), -1);
    EXPECT_EQ(status(), "Before");
    EXPECT_TRUE(renderer.soap_requests().empty());
    // Clearing takes away the entries and the position but not the track: B goes on and stays
    // shown as playing.
    EXPECT_EQ(window->now_playing_pane()->title(), "B");
}

// ---- editing: the menu, moving, dropping -----------------------------------------------------

class QueueEditing : public Queue {
  protected:
    // A real right-click: the press selects (or keeps a selection holding the row), then the
    // context-menu request follows.
    void right_click_queue_row(int row) const {
        const QPoint at = queue_row_centre(row);
        QTest::mousePress(window->queue_pane()->view()->viewport(), Qt::RightButton, {}, at);
        // QTest's press does not bring up a context menu by itself, so the request is sent
        // separately. It carries the point in both viewport and screen coordinates.
        QContextMenuEvent request(QContextMenuEvent::Mouse, at,
                                  window->queue_pane()->view()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(window->queue_pane()->view()->viewport(), &request);
        QTest::mouseRelease(window->queue_pane()->view()->viewport(), Qt::RightButton, {}, at);
    }
    // Works on the menu shown last and finds the entry by its exact text. Several choices can
    // follow one right-click, each acting on the selection as the one before left it.
    void choose(const QString& entry) {
        ASSERT_FALSE(menus.empty());
        for (QAction* a : menus.back()->actions())
            if (a->text() == entry) {
                a->trigger();
                settle();
                return;
            }
        FAIL() << "no entry " << entry.toStdString();
    }
    // Drops the rows a drag of these positions carries at a point of the list.
    void drop(const std::vector<int>& rows, const QPoint& at) const {
        QModelIndexList indexes;
        for (int r : rows)
            indexes << window->queue_pane()->view()->model()->index(r, 0);
        // mimeData hands over a new object that the caller has to free. The events are delivered
        // inside drag_and_drop, so it lives long enough.
        std::unique_ptr<QMimeData> data(window->queue_pane()->view()->model()->mimeData(indexes));
        drag_and_drop(data.get(), at);
    }
    // A drag enters the list and is let go at a point of it.
    void drag_and_drop(const QMimeData* data, const QPoint& at) const {
        // The enter event comes first because a view decides there whether it takes the data. The
        // events are sent directly, so no real drag loop runs and blocks the test.
        QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(window->queue_pane()->view()->viewport(), &enter);
        QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(window->queue_pane()->view()->viewport(), &drop);
    }
    // One pixel inside the top edge: a drop here goes before the row.
    QPoint upper_half(int row) const {
        const QRect r = window->queue_pane()->view()->visualRect(
            window->queue_pane()->view()->model()->index(row, 0));
        return {r.center().x(), r.top() + 1};
    }
    // One pixel inside the bottom edge: a drop here goes after the row, which means before the
    // next one.
    QPoint lower_half(int row) const {
        const QRect r = window->queue_pane()->view()->visualRect(
            window->queue_pane()->view()->model()->index(row, 0));
        return {r.center().x(), r.bottom() - 1};
    }
};

TEST_F(QueueEditing, RightClickKeepsTheSelectionAndTheMenuActsOnAllOfIt) {
    start();
    fill_queue(abcd);
    mark_current(3);
    select_rows({0, 2});

    right_click_queue_row(2);
    EXPECT_EQ(selected_rows(), (std::vector<int>{0, 2})) << "the selection stays whole";
    ASSERT_EQ(menus, std::vector<QMenu*>{window->queue_pane()->menu()});
    std::vector<std::string> entries;
    for (QAction* a : window->queue_pane()->menu()->actions())
        entries.push_back(a->isSeparator() ? "|" : a->text().toStdString());
    EXPECT_EQ(entries, (std::vector<std::string>{"Play now", "Move up", "Move down", "|", "Remove",
                                                 "Clear", "|", "Undo"}));

    // A at 0 and C at 2 are both above the marked D, so its position goes from 3 to 1.
    choose("Remove");
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"B", "> D"}));
    EXPECT_EQ(window->transport().queue_index(), 1);

    // A row outside the selection becomes the selection.
    select_rows({0});
    right_click_queue_row(1);
    EXPECT_EQ(selected_rows(), std::vector<int>{1});
    choose("Play now");
    // Row 1 now holds D, the entry at index 3 of abcd, so that is the track sent.
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(abcd[3]), PLAY}));
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"B", "> D"}));

    right_click_queue_row(0);
    choose("Clear");
    EXPECT_TRUE(window->transport().queue().empty());
    EXPECT_EQ(window->transport().queue_index(), -1);

    // Below the last row: no menu.
    const std::size_t shown = menus.size();
    // The queue was cleared just before, so this point cannot lie on a row.
    QContextMenuEvent below(QContextMenuEvent::Mouse,
                            QPoint(20, window->queue_pane()->view()->viewport()->height() - 2),
                            QPoint(0, 0));
    QApplication::sendEvent(window->queue_pane()->view()->viewport(), &below);
    EXPECT_EQ(menus.size(), shown);
}

TEST_F(QueueEditing, MoveUpAndDownKeepTheMarkerAndTheSelectionOnTheirEntries) {
    start();
    fill_queue(abcd);
    mark_current(1);
    select_rows({1, 3});
    right_click_queue_row(3);
    // Each selected row changes places with the one above it: B passes A and D passes C, turning A
    // B C D into B A D C. The selection goes along to rows 0 and 2.
    choose("Move up");
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"> B", "A", "D", "C"}));
    EXPECT_EQ(window->transport().queue_index(), 0);
    EXPECT_EQ(selected_rows(), (std::vector<int>{0, 2}));

    choose("Move up"); // B is at the top: it stays, D steps on
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"> B", "D", "A", "C"}));
    EXPECT_EQ(selected_rows(), (std::vector<int>{0, 1}));

    // Row 2 is A by now. The first step takes it past C to row 3, and the second finds no row
    // below and changes nothing.
    select_rows({2});
    right_click_queue_row(2);
    choose("Move down");
    choose("Move down"); // at the bottom already
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"> B", "D", "C", "A"}));
    EXPECT_EQ(selected_rows(), std::vector<int>{3});
    EXPECT_TRUE(renderer.soap_requests().empty());

    // The marked entry goes on playing from where it now stands: Next follows it.
    QTest::mouseClick(window->transport_bar()->next_button(), Qt::LeftButton);
    settle();
    // D follows B in the new order, so D is sent and not C, which followed B when the queue was
    // filled.
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(abcd[3]), PLAY}));
    EXPECT_EQ(window->transport().queue_index(), 1);
}

TEST_F(QueueEditing, DroppingRowsMovesThemBeforeTheRowUnderThePointer) {
    start();
    fill_queue(abcd);
    mark_current(0);

    // The target is counted before the move: after row 2 means before row 3. With A and B taken
    // out from above, they land at 1 and 2, and the marker goes from 0 to 1.
    drop({0, 1}, lower_half(2)); // after C
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"C", "> A", "B", "D"}));
    EXPECT_EQ(window->transport().queue_index(), 1);
    EXPECT_EQ(selected_rows(), (std::vector<int>{1, 2}));

    // D goes in front of everything, so the marked A is pushed from 1 to 2.
    drop({3}, upper_half(0)); // before C
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"D", "C", "> A", "B"}));

    drop({0}, QPoint(20, window->queue_pane()->view()->viewport()->height() -
                             2)); // below the rows: to the end
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"C", "> A", "B", "D"}));

    // Anything but queue rows is not taken.
    QMimeData text;
    // Plain text that happens to match a title must not be read as that row.
    text.setText("B");
    drag_and_drop(&text, upper_half(0));
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"C", "> A", "B", "D"}));
    EXPECT_TRUE(renderer.soap_requests().empty());
}

// The answer of a send is handled on a later turn of the event loop: edits made right after
// the send, before any event is processed, are made while it is on its way.
TEST_F(QueueEditing, EditsWhileASendIsOnItsWayMarkTheEntryThatWasSent) {
    start();
    fill_queue(abcd);
    window->transport().play_position(2); // C
    // Makes sure the answer is still to come; otherwise the edits below would be ordinary edits
    // after a finished send.
    ASSERT_TRUE(window->transport().busy());
    // C goes to the front and the order becomes C A B D, so the row selected and removed next is
    // A.
    window->transport().move({2}, 0);
    select_rows({1});
    press_remove(); // A
    settle();
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(abcd[2]), PLAY}));
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"> C", "B", "D"}));
    // C was sent from position 2 but now stands at 0. The marker has to follow the entry, not the
    // position it had when it was sent.
    EXPECT_EQ(window->transport().queue_index(), 0);

    // The entry sent is removed on its way: no marker at all.
    window->transport().play_position(2); // D
    select_rows({2});
    press_remove();
    settle();
    // The send itself succeeds and D plays, though no row stands for it. The marker leaves C as
    // well, so the position is -1.
    EXPECT_EQ(window->now_playing_pane()->title(), "D");
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"C", "B"}));
    EXPECT_EQ(window->transport().queue_index(), -1);
}

// ---- undo and dropped tracks ----------------------------------------------------------------

class QueueUndo : public QueueEditing {
  protected:
    // Needed for tests that press keys: a widget gets keyboard focus, and shortcuts fire, only in
    // an active window.
    void start_active() {
        start();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The widget matters because the focus decides who takes the key, a text field for its own
    // undo or the queue for its last step.
    void ctrl_z(QWidget* at) const {
        at->setFocus();
        QTest::keyClick(at, Qt::Key_Z, Qt::ControlModifier);
        settle();
    }
    QAction* undo() const { return window->queue_pane()->undo_action(); }
};

TEST_F(QueueUndo, CtrlZRestoresTheQueueAsItWasAndSendsNothing) {
    start_active();
    fill_queue(abcd);
    mark_current(1);
    QTreeView* view = window->queue_pane()->view();
    // Four entries were added and one was played, and neither counts as a step to undo.
    EXPECT_FALSE(undo()->isEnabled());

    // The Playback menu carries it too.
    bool in_playback_menu = false;
    // Looks for the same QAction object and not for a similar text, so pane and menu share one
    // enabled state and label. The ampersand that marks the menu's access key is dropped before
    // comparing.
    for (QAction* menu : window->menuBar()->actions())
        if (menu->menu() && menu->menu()->actions().contains(undo()))
            in_playback_menu = menu->text().remove(QLatin1Char('&')) == "Playback";
    EXPECT_TRUE(in_playback_menu);

    // The marked B is among the rows removed, so the position is lost here and the last undo below
    // has to bring it back.
    select_rows({0, 1});
    press_remove();
    settle();
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"C", "D"}));
    EXPECT_EQ(undo()->text(), "Undo remove");
    EXPECT_TRUE(undo()->isEnabled());
    QTest::mouseClick(window->queue_pane()->clear_button(), Qt::LeftButton);
    settle();
    // The label names the step that Ctrl+Z would take back first; older steps wait beneath it.
    EXPECT_EQ(undo()->text(), "Undo clear");
    // Play album from here replaces the queue.
    window->transport().replace_queue({item("x", "X"), item("y", "Y")});
    settle();
    EXPECT_EQ(undo()->text(), "Undo replace queue");

    // Steps come back in reverse order. The queue was empty when it was replaced, so undoing that
    // gives an empty queue and not C and D.
    ctrl_z(view);
    EXPECT_TRUE(queue_titles().empty());
    EXPECT_EQ(undo()->text(), "Undo clear");
    // The focus is in the browser pane this time: the shortcut works outside the queue's own view
    // too.
    ctrl_z(window->browser_pane());
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"C", "D"}));
    ctrl_z(view);
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"A", "> B", "C", "D"}))
        << "the marker is back on the track that plays";
    EXPECT_EQ(window->transport().queue_index(), 1);
    EXPECT_FALSE(undo()->isEnabled());
    EXPECT_EQ(undo()->text(), "Undo");
    EXPECT_EQ(window->queue_pane()->summary_label()->text(), "4 tracks");
    // The record was last cleared in mark_current, so this covers the remove, clear and replace as
    // well as the three undos.
    EXPECT_TRUE(renderer.soap_requests().empty()) << "undo sends nothing";

    // Next goes on from the marked track.
    QTest::mouseClick(window->transport_bar()->next_button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(abcd[2]), PLAY}));
}

TEST_F(QueueUndo, CtrlZInTheSearchFieldUndoesItsText) {
    start_active();
    fill_queue(abcd);
    // Leaves a step to undo, so the queue would visibly come back if it took the key meant for the
    // search field.
    QTest::mouseClick(window->queue_pane()->clear_button(), Qt::LeftButton);
    settle();
    // Switched on directly, so the test does not depend on what the server says about searching.
    window->crumb_bar()->set_search_available(true);
    QLineEdit* search = window->crumb_bar()->search_field();
    ASSERT_TRUE(search->isVisible());
    search->setFocus();
    QTest::keyClicks(search, "dawn");
    ASSERT_EQ(search->text(), "dawn");
    ctrl_z(search);
    // The letters typed in one go form a single undo step of the field, so one Ctrl+Z removes the
    // whole word.
    EXPECT_EQ(search->text(), "");
    EXPECT_TRUE(window->transport().queue().empty()) << "the queue's Undo did not take the key";
    EXPECT_TRUE(undo()->isEnabled());
    // With the focus in the queue's view the same key reaches the queue, and its step is still
    // there: the field did not use it up.
    ctrl_z(window->queue_pane()->view());
    EXPECT_EQ(window->transport().queue().size(), 4u);
}

TEST_F(QueueUndo, LibraryTracksDroppedOnTheQueueGoWhereTheyAreDropped) {
    start();
    fill_queue(abcd);
    mark_current(2); // C
    app::TrackDrag two({item("x", "X"), item("y", "Y")});
    drag_and_drop(&two, upper_half(1));
    settle();
    // X and Y go in before B at row 1. Both stand above the marked C, so its position goes from 2
    // to 4.
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"A", "X", "Y", "B", "> C", "D"}));
    EXPECT_EQ(window->transport().queue_index(), 4);
    EXPECT_EQ(status(), "Added 2 tracks to queue");

    app::TrackDrag one({item("z", "Z")});
    // Close to the bottom of the viewport, below the last row, so the track goes to the end. A
    // single track is reported by its title instead of a count.
    drag_and_drop(&one, QPoint(20, window->queue_pane()->view()->viewport()->height() - 2));
    settle();
    EXPECT_EQ(queue_titles().back(), "Z");
    EXPECT_EQ(status(), "Added to queue: Z");
    EXPECT_FALSE(window->queue_pane()->undo_action()->isEnabled()) << "adding is no step to undo";
    EXPECT_TRUE(renderer.soap_requests().empty());

    // Next follows the marked entry where it now stands.
    QTest::mouseClick(window->transport_bar()->next_button(), Qt::LeftButton);
    settle();
    // C is at 4 and D follows at 5, so D is sent and not one of the tracks dropped in.
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(abcd[3]), PLAY}));
}

} // namespace
