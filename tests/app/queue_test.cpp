// The play queue: its rows, adding, playing a row, Next and Previous, Remove and Clear.

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

#include "player_fixture.h"

namespace {

using namespace testing_window;

class Queue : public PlayerTest {
  protected:
    const std::vector<upnp::MediaEntry> abcd = {item("a", "A"), item("b", "B"), item("c", "C"), item("d", "D")};

    QPoint queue_row_centre(int row) const {
        return window->queue_tree->visualItemRect(window->queue_tree->topLevelItem(row)).center();
    }
    void double_click_queue_row(int row) const {
        const QPoint at = queue_row_centre(row);
        QTest::mouseClick(window->queue_tree->viewport(), Qt::LeftButton, {}, at);
        settle();
        QTest::mouseDClick(window->queue_tree->viewport(), Qt::LeftButton, {}, at);
        settle();
    }
    std::vector<int> selected_rows() const {
        std::vector<int> rows;
        for (auto* i : window->queue_tree->selectedItems())
            rows.push_back(window->queue_tree->indexOfTopLevelItem(i));
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Sets the position last sent as sending would, without a request.
    void mark_current(int position) {
        window->queue_index = position;
        window->refresh_queue();
    }
};

TEST_F(Queue, RowsShowTitleMarkerArtistAlbumAndDuration) {
    start();
    auto alpha = item("a", "Alpha", "0:03:05");
    alpha.artist = "Artist";
    alpha.album = "Album";
    fill_queue({alpha, item("e", "", ""), item("n", "Unknown", "NOT_IMPLEMENTED"), item("l", "Long", "1:02:03.5"), alpha});

    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"Alpha", "", "Unknown", "Long", "Alpha"}));
    EXPECT_EQ(queue_texts(1), (std::vector<std::string>{"Artist", "", "", "", "Artist"}));
    EXPECT_EQ(queue_texts(2), (std::vector<std::string>{"Album", "", "", "", "Album"}));
    EXPECT_EQ(queue_texts(3), (std::vector<std::string>{"3:05", "", "0:00", "1:02:03", "3:05"}));
    for (int i = 0; i < window->queue_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = window->queue_tree->topLevelItem(i);
        EXPECT_EQ(row->data(0, Qt::UserRole).toString(), QString::number(i));
        EXPECT_EQ(row->textAlignment(3), Qt::AlignCenter);
    }

    window->play_queue_index(1);
    settle();
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"Alpha", "> ", "Unknown", "Long", "Alpha"}));
    window->play_queue_index(4);
    settle();
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"Alpha", "", "Unknown", "Long", "> Alpha"}))
        << "only the position played carries the marker, not its twin";
    EXPECT_TRUE(window->queue_tree->selectedItems().isEmpty());
}

TEST_F(Queue, AddingAppendsAndReportsTheTitle) {
    start();
    window->add_to_queue(item("a", "Alpha"));
    EXPECT_EQ(status(), "Added to queue: Alpha");
    mark_current(0);
    window->add_to_queue(item("u", ""));
    EXPECT_EQ(status(), "Added to queue: ");
    window->add_to_queue(item("a", "Alpha"));
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"> Alpha", "", "Alpha"}));
    EXPECT_EQ(window->queue_index, 0);
    EXPECT_TRUE(renderer.soap_requests().empty());
}

TEST_F(Queue, DoubleClickPlaysTheSelectedRowAndClearsTheSelection) {
    start();
    fill_queue({abcd[0], abcd[1], abcd[2]});
    double_click_queue_row(1);

    EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(abcd[1]), PLAY}));
    EXPECT_EQ(window->queue_index, 1);
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"A", "> B", "C"}));
    EXPECT_EQ(status(), "Playing");
    EXPECT_TRUE(selected_rows().empty());
    // So Remove right after finds nothing to remove.
    QTest::mouseClick(window->remove_button, Qt::LeftButton);
    settle();
    EXPECT_EQ(window->queue.size(), 3u);

    double_click_queue_row(2);
    EXPECT_EQ(window->queue_index, 2);
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"A", "B", "> C"}));
}

TEST_F(Queue, FailedSendKeepsTheRowSelectedAndThePosition) {
    start();
    fill_queue({abcd[0], abcd[1], abcd[2]});
    window->play_queue_index(0);
    settle();
    renderer.clear_requests();
    renderer.set_fault("Play", {fake::Fault::Status500, {}, 1});

    double_click_queue_row(2);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Renderer error");
    EXPECT_EQ(status(), "Error");
    EXPECT_EQ(window->queue_index, 0);
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"> A", "B", "C"}));
    EXPECT_EQ(selected_rows(), std::vector<int>{2});

    // Next tries the same following position again.
    renderer.clear_requests();
    QTest::mouseClick(window->next_button, Qt::LeftButton);
    settle();
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(abcd[1]), PLAY}));
    EXPECT_EQ(window->queue_index, 1);
}

struct StepCase {
    const char* name;
    bool next;
    int size;
    int current;
    int played; // -1: nothing is sent
    QString status;
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class Step : public Queue, public ::testing::WithParamInterface<StepCase> {};

TEST_P(Step, NextAndPrevious) {
    const StepCase& c = GetParam();
    start();
    fill_queue(std::vector<upnp::MediaEntry>(abcd.begin(), abcd.begin() + c.size));
    mark_current(c.current);
    window->set_status("Before");

    // The button is enabled only when there is a neighbour to go to; the action itself (as
    // media keys reach it) still answers at the end of the queue.
    QPushButton* button = c.next ? window->next_button : window->previous_button;
    EXPECT_EQ(button->isEnabled(), c.played >= 0);
    if (button->isEnabled())
        QTest::mouseClick(button, Qt::LeftButton);
    else if (c.next)
        window->next_track();
    else
        window->previous_track();
    settle();

    EXPECT_EQ(status(), c.status);
    EXPECT_TRUE(dialogs.empty());
    if (c.played >= 0) {
        EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(abcd[static_cast<std::size_t>(c.played)]), PLAY}));
        EXPECT_EQ(window->queue_index, c.played);
    } else {
        EXPECT_TRUE(renderer.soap_requests().empty());
        EXPECT_EQ(window->queue_index, c.current);
    }
    const int marked = c.played >= 0 ? c.played : c.current;
    for (int i = 0; i < c.size; ++i)
        EXPECT_EQ(window->queue_tree->topLevelItem(i)->text(0).startsWith("> "), i == marked) << i;
}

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

struct RemoveCase {
    const char* name;
    int current;
    int removed;
    std::vector<std::string> titles;
    int current_after;
};

void PrintTo(const RemoveCase& c, std::ostream* out) { *out << c.name; }

class Remove : public Queue, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(Remove, AdjustsThePosition) {
    const RemoveCase& c = GetParam();
    start();
    fill_queue(abcd);
    mark_current(c.current);
    window->set_status("Before");

    select_queue_row(c.removed);
    QTest::mouseClick(window->remove_button, Qt::LeftButton);
    settle();

    EXPECT_EQ(queue_titles(), c.titles);
    EXPECT_EQ(window->queue_index, c.current_after);
    EXPECT_EQ(window->queue.size(), 3u);
    EXPECT_EQ(status(), "Before");
    EXPECT_TRUE(renderer.soap_requests().empty()) << "the renderer is not told";
}

INSTANTIATE_TEST_SUITE_P(
    Queue, Remove,
    ::testing::Values(RemoveCase{"AboveCurrent", 2, 0, {"B", "> C", "D"}, 1},
                      RemoveCase{"BelowCurrent", 2, 3, {"A", "B", "> C"}, 2},
                      RemoveCase{"TheCurrent", 2, 2, {"A", "B", "D"}, -1},
                      RemoveCase{"WithoutCurrent", -1, 1, {"A", "C", "D"}, -1},
                      RemoveCase{"LastWithFirstCurrent", 0, 3, {"> A", "B", "C"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Queue, RemovingTheCurrentRowThenNextPlaysTheFirst) {
    start();
    fill_queue(abcd);
    window->play_queue_index(2);
    settle();
    select_queue_row(2);
    QTest::mouseClick(window->remove_button, Qt::LeftButton);
    settle();
    renderer.clear_requests();
    QTest::mouseClick(window->next_button, Qt::LeftButton);
    settle();
    EXPECT_EQ(sent(renderer), (std::vector<std::string>{set_uri(abcd[0]), PLAY}));
    EXPECT_EQ(window->queue_index, 0);
}

TEST_F(Queue, RemoveTakesOnlyTheTopmostOfSeveralSelectedRows) {
    start();
    fill_queue(abcd);
    window->queue_tree->topLevelItem(3)->setSelected(true);
    window->queue_tree->topLevelItem(1)->setSelected(true);
    QTest::mouseClick(window->remove_button, Qt::LeftButton);
    settle();
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"A", "C", "D"}));

    window->queue_tree->clearSelection();
    QTest::mouseClick(window->remove_button, Qt::LeftButton);
    settle();
    EXPECT_EQ(window->queue.size(), 3u) << "nothing selected, nothing removed";
}

TEST_F(Queue, ClearEmptiesTheQueueAndLeavesPlaybackAlone) {
    start();
    fill_queue({abcd[0], abcd[1], abcd[2]});
    window->play_queue_index(1);
    settle();
    renderer.clear_requests();
    window->set_status("Before");

    QTest::mouseClick(window->clear_button, Qt::LeftButton);
    settle();

    EXPECT_TRUE(window->queue.empty());
    EXPECT_EQ(window->queue_tree->topLevelItemCount(), 0);
    EXPECT_EQ(window->queue_index, -1);
    EXPECT_EQ(status(), "Before");
    EXPECT_TRUE(renderer.soap_requests().empty());
    EXPECT_EQ(window->current_title->text(), "B");
}

} // namespace
