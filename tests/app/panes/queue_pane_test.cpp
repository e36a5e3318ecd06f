// The queue pane alone: rows told one change at a time keep the selection on its entries, and
// the pane's buttons, keys and menu ask for changes instead of making them.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <memory>

#include <gtest/gtest.h>

#include "app/models/queue_model.h"
#include "app/panes/queue_pane.h"
#include "app/widgets/track_drag.h"

namespace {

// Tests a queue pane with no player behind it. Rows and the playing marker are told to it by
// insert_rows, remove_rows, move_row and set_current_row, and the tests read the result back from
// its model, view and labels. In the other direction clicks, keys, menu actions and drops are sent
// to its widgets, and signal spies check that the pane asks for a change while its rows stay as
// they were. Rows count from 0, and set_current_row takes the old playing row first, then the new
// one, with -1 for none.
upnp::MediaEntry entry(const std::string& title, const std::string& duration = "") {
    upnp::MediaEntry e;
    e.entry_type = "item";
    e.object_id = title;
    e.title = title;
    e.duration = duration;
    return e;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty pane that has no
// playing row and no selection.
class QueuePaneTest : public ::testing::Test {
  protected:
    app::QueuePane pane;

    // The titles as shown, the playing row's (bold, with its icon) written "> title".
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        const auto& model = pane.model();
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex title = model.index(r, app::QueueModel::TITLE);
            const bool bold = title.data(Qt::FontRole).value<QFont>().bold();
            const bool icon = !title.data(Qt::DecorationRole).value<QIcon>().isNull();
            // Bold and icon must come together. A row with just one of them gets "? ", which no
            // expected list contains, so a half-marked row fails the comparison instead of passing
            // as playing or as plain.
            const std::string mark = bold && icon ? "> " : (bold || icon) ? "? " : "";
            out.push_back(mark + title.data().toString().toStdString());
        }
        return out;
    }
    // B alone has a duration, so the time of these four rows is 3:05 and any change in the total
    // can be traced to one row.
    void fill() {
        pane.insert_rows(0, {entry("A"), entry("B", "0:03:05"), entry("C"), entry("D")});
    }
    // GoogleTest's ASSERT macros return from the function they stand in, so this helper has to be
    // void. The height of 260 is small enough that a list of 40 rows has to scroll.
    void show() {
        pane.resize(600, 260);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    }
    // The menu entries in order, a separator as "|".
    std::vector<std::string> menu_entries() const {
        std::vector<std::string> entries;
        for (QAction* a : pane.menu()->actions())
            entries.push_back(a->isSeparator() ? "|" : a->text().toStdString());
        return entries;
    }
    // The rectangle is in the viewport's coordinates, the ones drag events are sent in, so its
    // points can be handed to drag_and_drop as they are.
    QRect row_rect(int row) const { return pane.view()->visualRect(pane.model().index(row, 0)); }
    // A drag enters the list, moves and is let go at a point of it; whether the move was taken.
    bool drag_and_drop(const QMimeData* data, const QPoint& at, Qt::DropActions actions) {
        // Qt item views take drag events on their viewport, not on the view itself, so all three
        // events go there.
        QWidget* viewport = pane.view()->viewport();
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, actions, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        // The answer is read from the move, before the drop. The drop is sent even after a
        // refusal, so that a test can also check that a refused drag raises no signal.
        const bool taken = move.isAccepted();
        QDropEvent drop(at, actions, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &drop);
        return taken;
    }
};

TEST_F(QueuePaneTest, RowsToldOneByOneKeepTheSelectionOnItsEntries) {
    fill();
    pane.set_current_row(-1, 1);
    pane.select_positions({2, 3}); // C and D
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "> B", "C", "D"}));
    EXPECT_EQ(pane.model().index(1, app::QueueModel::DURATION).data().toString(), "3:05");

    // Removing row 0 shifts everything up by one: B goes from 1 to 0, and the selected C and D
    // from 2 and 3 to 1 and 2. Moving D from 2 to 0 then gives D, B, C, with the selection at 0
    // and 2 and the marker at 1.
    pane.remove_rows(0, 1); // A goes
    EXPECT_EQ(pane.selected_positions(), (std::vector<int>{1, 2}));
    pane.move_row(2, 0); // D to the top
    EXPECT_EQ(titles(), (std::vector<std::string>{"D", "> B", "C"}));
    EXPECT_EQ(pane.selected_positions(), (std::vector<int>{0, 2}));
    pane.insert_rows(3, {entry("E")});
    pane.set_current_row(1, 3);
    EXPECT_EQ(titles(), (std::vector<std::string>{"D", "B", "C", "> E"}));
    EXPECT_EQ(pane.selected_positions(), (std::vector<int>{0, 2}))
        << "the marker moved, not the selection";
}

TEST_F(QueuePaneTest, ButtonsKeysAndMenuAskForTheSelection) {
    fill();
    QSignalSpy play(&pane, &app::QueuePane::play_requested);
    QSignalSpy remove(&pane, &app::QueuePane::remove_requested);
    QSignalSpy clear(&pane, &app::QueuePane::clear_requested);
    QSignalSpy up(&pane, &app::QueuePane::move_up_requested);
    QSignalSpy selection(&pane, &app::QueuePane::selection_changed);

    QTest::mouseClick(pane.remove_button(), Qt::LeftButton);
    EXPECT_EQ(remove.size(), 0) << "nothing selected, nothing asked";
    pane.select_positions({3, 1});
    ASSERT_FALSE(selection.isEmpty());
    // The positions were given as 3, 1, but the signal carries the topmost selected row, 1. The
    // remove request below likewise lists them in row order, not in the order of selection.
    EXPECT_EQ(selection.last().at(0).value<std::optional<int>>(), std::optional<int>(1));
    QTest::mouseClick(pane.remove_button(), Qt::LeftButton);
    ASSERT_EQ(remove.size(), 1);
    EXPECT_EQ(remove.at(0).at(0).value<std::vector<int>>(), (std::vector<int>{1, 3}));
    EXPECT_EQ(titles().size(), 4u) << "the pane shows only what it is told";

    QTest::mouseClick(pane.clear_button(), Qt::LeftButton);
    EXPECT_EQ(clear.size(), 1);

    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.view()->setFocus();
    QTest::keyClick(pane.view(), Qt::Key_Return);
    ASSERT_EQ(play.size(), 1);
    // Play takes a single position even though two rows are selected; it is the upper one, 1.
    EXPECT_EQ(play.at(0).at(0).toInt(), 1);
    QTest::keyClick(pane.view(), Qt::Key_Delete);
    EXPECT_EQ(remove.size(), 2);

    // What empties the queue stands apart, Undo apart again.
    EXPECT_EQ(menu_entries(), (std::vector<std::string>{"Play now", "Move up", "Move down", "|",
                                                        "Remove", "Clear", "|", "Undo"}));
    // Separators count as actions too. Index 1 is "Move up" in the order checked just above, so a
    // new entry before it would make this trigger another action.
    pane.menu()->actions()[1]->trigger();
    ASSERT_EQ(up.size(), 1);
    EXPECT_EQ(up.at(0).at(0).value<std::vector<int>>(), (std::vector<int>{1, 3}));
}

TEST_F(QueuePaneTest, ThePlayingRowIsBoldWithAnIconAndReadAsPlaying) {
    fill();
    pane.set_current_row(-1, 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "> B", "C", "D"}));
    const auto& model = pane.model();
    for (int column = 0; column < app::QueueModel::COLUMN_COUNT; ++column) {
        EXPECT_TRUE(model.index(1, column).data(Qt::FontRole).value<QFont>().bold()) << column;
        EXPECT_FALSE(model.index(0, column).data(Qt::FontRole).value<QFont>().bold()) << column;
    }
    EXPECT_TRUE(model.index(1, app::QueueModel::ARTIST).data(Qt::DecorationRole).isNull())
        << "the icon stands before the title only";

    // A screen reader reads the row's state, which it cannot see in bold or an icon.
    show();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(pane.view());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->tableInterface(), nullptr);
    // A missing cell becomes a text that matches no expected name, so the test fails with a
    // readable message instead of reading through a null pointer.
    auto name_of = [&](int row) {
        QAccessibleInterface* cell = list->tableInterface()->cellAt(row, 0);
        return cell ? cell->text(QAccessible::Name).toStdString() : std::string("(no cell)");
    };
    EXPECT_EQ(name_of(1), "Playing: B");
    EXPECT_EQ(name_of(0), "A");
    // The spoken state has to leave the old row as well as reach the new one, so both rows are
    // read again after the move from B to D.
    pane.set_current_row(1, 3);
    EXPECT_EQ(name_of(1), "B");
    EXPECT_EQ(name_of(3), "Playing: D");
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B", "C", "> D"}));
}

// The list scrolls to a new playing row, and leaves alone a user who scrolled away while the
// same track plays on, whatever edits shift its row.
TEST_F(QueuePaneTest, ScrollsToTheNewPlayingRowOnly) {
    std::vector<upnp::MediaEntry> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(entry("T" + std::to_string(i)));
    pane.insert_rows(0, many);
    show();
    QScrollBar* bar = pane.view()->verticalScrollBar();
    auto shown = [&](int row) { return pane.view()->viewport()->rect().contains(row_rect(row)); };
    // Guards the test itself: if all 40 rows fitted into the view, the checks below would pass
    // without any scrolling.
    ASSERT_FALSE(shown(35));
    pane.set_current_row(-1, 35);
    EXPECT_TRUE(shown(35));

    // Puts the list back at the top, as a user who scrolled away from the playing row would.
    bar->setValue(0);
    pane.remove_rows(0, 2);       // the rows' news moves the marker to 33...
    pane.set_current_row(35, 33); // ...then the marker's own
    EXPECT_EQ(bar->value(), 0) << "the same track: the list stays where the user put it";
    // An insert above shifts the same track down from 33 to 34, the opposite direction to the
    // removal before it. The view must stay at the top for this too.
    pane.insert_rows(0, {entry("X")});
    pane.set_current_row(33, 34);
    EXPECT_EQ(bar->value(), 0);

    // No edit explains a move from 34 to 5, so this is a new track and the list follows it. The
    // list now has 40 - 2 + 1 = 39 rows, which makes 38 the last one.
    pane.set_current_row(34, 5);
    EXPECT_TRUE(shown(5));
    pane.set_current_row(5, 38); // the last
    EXPECT_TRUE(shown(38));
}

TEST_F(QueuePaneTest, SummaryCountsTheTracksAndTheirKnownTime) {
    // A track of unknown duration is counted but adds no time. 1:00:00 and 0:02:33 give 1:02:33
    // for four tracks; 0:59:59 and 0:00:01.5 pass the hour and show 1:00:00, without the half
    // second; 30:00 and 29:59 stay below it and show 59:59 with no hour.
    const struct {
        std::vector<std::string> durations;
        std::string summary;
    } cases[] = {
        {{}, "No tracks"},
        {{"0:04:05"}, "1 track \u00b7 4:05"},
        {{""}, "1 track"},
        {{"", "NOT_IMPLEMENTED"}, "2 tracks"}, // no duration known: no time
        {{"1:00:00", "", "0:02:33", "NOT_IMPLEMENTED"}, "4 tracks \u00b7 1:02:33"},
        {{"0:59:59", "0:00:01.5"}, "2 tracks \u00b7 1:00:00"},
        {{"0:30:00", "0:29:59"}, "2 tracks \u00b7 59:59"},
    };
    for (const auto& c : cases) {
        app::QueuePane fresh;
        std::vector<upnp::MediaEntry> rows;
        for (const std::string& d : c.durations)
            rows.push_back(entry("t", d));
        fresh.insert_rows(0, rows);
        EXPECT_EQ(fresh.summary_label()->text().toStdString(), c.summary);
    }

    // Row by row: each insert and removal moves it.
    fill(); // A, B (3:05), C, D
    EXPECT_EQ(pane.summary_label()->text().toStdString(), "4 tracks \u00b7 3:05");
    pane.insert_rows(2, {entry("E", "1:00:00")});
    EXPECT_EQ(pane.summary_label()->text().toStdString(), "5 tracks \u00b7 1:03:05");
    // The rows are A, B, E, C, D at this point, so removing two from the top takes B's 3:05 away
    // and leaves E's hour: 1:03:05 becomes 1:00:00.
    pane.remove_rows(0, 2);
    EXPECT_EQ(pane.summary_label()->text().toStdString(), "3 tracks \u00b7 1:00:00");
    pane.remove_rows(0, 3);
    EXPECT_EQ(pane.summary_label()->text().toStdString(), "No tracks");
}

TEST_F(QueuePaneTest, ClearStandsApartFromRemove) {
    show();
    const QRect remove = pane.remove_button()->geometry();
    const QRect clear = pane.clear_button()->geometry();
    bool apart = false;
    for (QFrame* frame : pane.findChildren<QFrame*>()) {
        const QRect line = frame->geometry();
        // Labels are QFrames too, hence the check of the shape. Geometry is relative to the parent
        // widget, so a line can be compared with the buttons only if it shares the parent of
        // Clear.
        if (frame->isVisible() && frame->frameShape() == QFrame::VLine &&
            frame->parentWidget() == pane.clear_button()->parentWidget())
            apart = apart || (line.left() >= remove.right() && line.right() <= clear.left());
    }
    EXPECT_TRUE(apart) << "a separator between Remove and Clear";
    EXPECT_LT(remove.right(), clear.left());
}

TEST_F(QueuePaneTest, UndoIsNamedForItsStep) {
    QSignalSpy asked(&pane, &app::QueuePane::undo_requested);
    QAction* undo = pane.undo_action();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->text(), "Undo");
    EXPECT_TRUE(undo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Z)));
    const struct {
        std::optional<core::QueueEdit> step;
        const char* text;
    } cases[] = {
        {core::QueueEdit::Clear, "Undo clear"},
        {core::QueueEdit::Remove, "Undo remove"},
        {core::QueueEdit::Replace, "Undo replace queue"},
        {std::nullopt, "Undo"},
    };
    // The empty step comes last, after steps that enabled the action, so it shows that both the
    // name and the enabled state go back.
    for (const auto& c : cases) {
        pane.show_undo(c.step);
        EXPECT_EQ(undo->text().toStdString(), c.text);
        EXPECT_EQ(undo->isEnabled(), c.step.has_value()) << c.text;
    }
    pane.show_undo(core::QueueEdit::Clear);
    // Undo is the last menu entry. A step has to be shown first, as triggering a disabled QAction
    // does nothing.
    pane.menu()->actions().back()->trigger();
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(QueuePaneTest, LibraryTracksDropInAtTheDropPosition) {
    fill();
    show();
    QSignalSpy dropped(&pane, &app::QueuePane::tracks_dropped);
    QSignalSpy moved(&pane, &app::QueuePane::move_requested);
    app::TrackDrag tracks({entry("X"), entry("Y")});
    // The position is the row the tracks are to stand at. The upper half of B (row 1) gives 1,
    // before it; the lower half of C (row 2) gives 3, after it; the empty space below gives 4, the
    // end of four rows.
    const struct {
        const char* where;
        QPoint at;
        int position;
    } cases[] = {
        {"upper half of B", {row_rect(1).center().x(), row_rect(1).top() + 1}, 1},
        {"lower half of C", {row_rect(2).center().x(), row_rect(2).bottom() - 1}, 3},
        {"below the rows", {20, pane.view()->viewport()->height() - 2}, 4},
    };
    for (const auto& c : cases) {
        dropped.clear();
        EXPECT_TRUE(drag_and_drop(&tracks, c.at, Qt::CopyAction)) << c.where;
        ASSERT_EQ(dropped.size(), 1) << c.where;
        EXPECT_EQ(dropped.at(0).at(0).toInt(), c.position) << c.where;
        const auto got = dropped.at(0).at(1).value<std::vector<upnp::MediaEntry>>();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].title, "X");
        EXPECT_EQ(got[1].title, "Y");
    }
    EXPECT_EQ(titles().size(), 4u) << "the pane shows only what it is told";
    EXPECT_TRUE(moved.isEmpty());

    // Rows of the queue itself still move, and anything else is not taken.
    QModelIndexList rows{pane.model().index(0, 0)};
    // QAbstractItemModel::mimeData hands the new object to its caller, so the test has to delete
    // it.
    std::unique_ptr<QMimeData> own(pane.model().mimeData(rows));
    EXPECT_TRUE(drag_and_drop(own.get(), row_rect(3).center(), Qt::MoveAction));
    ASSERT_EQ(moved.size(), 1);
    QMimeData text;
    text.setText("X");
    dropped.clear();
    EXPECT_FALSE(drag_and_drop(&text, row_rect(1).center(), Qt::CopyAction));
    EXPECT_TRUE(dropped.isEmpty());
    EXPECT_EQ(moved.size(), 1);
}

// The Menu key and Shift+F10 open the menu for the selection at its row, wherever the mouse is.
TEST_F(QueuePaneTest, KeyboardOpensTheMenuAtTheSelectedRow) {
    fill();
    show();
    std::vector<std::pair<QMenu*, QPoint>> menus;
    QObject::connect(&pane, &app::QueuePane::menu_requested,
                     [&](QMenu* menu, const QPoint& at) { menus.emplace_back(menu, at); });
    pane.view()->setFocus();
    QTest::keyClick(pane.view(), Qt::Key_Menu);
    EXPECT_TRUE(menus.empty()) << "no selection, no menu";

    pane.select_positions({1, 2});
    // NoUpdate moves the current row to 2 without touching the selection of 1 and 2, so the test
    // can tell the keyboard's row from the first selected one.
    pane.view()->selectionModel()->setCurrentIndex(pane.model().index(2, 0),
                                                   QItemSelectionModel::NoUpdate);
    // The signal carries a global point. Mapping it back to the viewport tells which row the menu
    // would open at.
    auto menu_row = [&] {
        const QPoint at = pane.view()->viewport()->mapFromGlobal(menus.back().second);
        return pane.view()->indexAt(at).row();
    };
    QTest::keyClick(pane.view(), Qt::Key_Menu);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.back().first, pane.menu());
    EXPECT_EQ(menu_row(), 2) << "at the row the keyboard is on";
    QTest::keyClick(pane.view(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menu_row(), 2);
    EXPECT_EQ(pane.selected_positions(), (std::vector<int>{1, 2})) << "the selection stays whole";

    // The desktop's own keyboard request, with the current row outside the selection.
    pane.view()->selectionModel()->setCurrentIndex(pane.model().index(3, 0),
                                                   QItemSelectionModel::NoUpdate);
    // The event's own point, near the view's corner, must not decide where the menu opens. With
    // the current row 3 not selected, row 1, the first of the selection, is expected.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              pane.view()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(pane.view(), &request);
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menu_row(), 1) << "the first selected row";
}

} // namespace
