// The queue pane alone: rows told one change at a time keep the selection on its entries, and
// the pane's buttons, keys and menu ask for changes instead of making them.

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include "app/panes/queue_pane.h"
#include "app/queue_model.h"

namespace {

upnp::MediaEntry entry(const std::string& title, const std::string& duration = "") {
    upnp::MediaEntry e;
    e.entry_type = "item";
    e.object_id = title;
    e.title = title;
    e.duration = duration;
    return e;
}

class QueuePaneTest : public ::testing::Test {
  protected:
    app::QueuePane pane;

    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        const auto& model = pane.model();
        for (int r = 0; r < model.rowCount(); ++r)
            out.push_back(model.index(r, app::QueueModel::TITLE).data().toString().toStdString());
        return out;
    }
    void fill() {
        pane.insert_rows(0, {entry("A"), entry("B", "0:03:05"), entry("C"), entry("D")});
    }
};

TEST_F(QueuePaneTest, RowsToldOneByOneKeepTheSelectionOnItsEntries) {
    fill();
    pane.set_current_row(-1, 1);
    pane.select_positions({2, 3}); // C and D
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "> B", "C", "D"}));
    EXPECT_EQ(pane.model().index(1, app::QueueModel::DURATION).data().toString(), "3:05");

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
    EXPECT_EQ(play.at(0).at(0).toInt(), 1);
    QTest::keyClick(pane.view(), Qt::Key_Delete);
    EXPECT_EQ(remove.size(), 2);

    std::vector<std::string> entries;
    for (QAction* a : pane.menu()->actions())
        entries.push_back(a->text().toStdString());
    EXPECT_EQ(entries,
              (std::vector<std::string>{"Play now", "Remove", "Move up", "Move down", "Clear"}));
    pane.menu()->actions()[2]->trigger();
    ASSERT_EQ(up.size(), 1);
    EXPECT_EQ(up.at(0).at(0).value<std::vector<int>>(), (std::vector<int>{1, 3}));
}

} // namespace
