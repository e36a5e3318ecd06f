// The queue's rules: its next and previous entries, each edit and where the marker and a send
// on its way land after it, and Undo.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

#include "core/play/queue.h"
#include "queue_entries.h"

namespace {

using core::Queue;
using core::Step;

using queue_testing::track;

// Tracks t0, t1... with the marker on `index` (-1: none), as if it was sent from there.
void fill(Queue& q, int count, int index) {
    for (int i = 0; i < count; ++i)
        q.add(track("t" + std::to_string(i)));
    if (index >= 0)
        q.track_started(q.entries()[static_cast<std::size_t>(index)], index);
}

TEST(QueueRules, RemoveKeepsTheIndexOnItsTrack) {
    const struct {
        int count, index, removed;
        bool done;
        int index_after;
    } cases[] = {
        {4, 2, 2, true, -1},  {4, 2, 0, true, 1},  {4, 2, 3, true, 2},
        {4, -1, 1, true, -1}, {4, 2, 4, false, 2}, {0, -1, 0, false, -1},
    };
    for (const auto& c : cases) {
        Queue p;
        fill(p, c.count, c.index);
        EXPECT_EQ(p.remove(c.removed), c.done) << c.removed;
        EXPECT_EQ(p.current(), c.index_after) << c.removed;
        EXPECT_EQ(p.entries().size(), static_cast<std::size_t>(c.done ? c.count - 1 : c.count));
    }
}

TEST(QueueRules, NextAndPrevious) {
    const struct {
        int count, index;
        Step next, previous;
    } cases[] = {
        {0, -1, {}, {}},
        {3, -1, {Step::Play, 0}, {}},
        {3, 0, {Step::Play, 1}, {}},
        {3, 1, {Step::Play, 2}, {Step::Play, 0}},
        {3, 2, {Step::EndOfQueue}, {Step::Play, 1}},
    };
    for (const auto& c : cases) {
        Queue p;
        fill(p, c.count, c.index);
        EXPECT_EQ(p.next(), c.next) << c.count << " " << c.index;
        EXPECT_EQ(p.previous(), c.previous) << c.count << " " << c.index;
    }
}

// The advance to an entry chosen when a track ended, after edits made before it is due: that
// entry wherever it stands; once it is gone, what now follows the current entry.
TEST(QueueRules, AdvanceFollowsTheEntryChosen) {
    const struct {
        const char* name;
        std::function<void(Queue&)> edit;
        Step advance;
    } cases[] = {
        {"untouched", [](Queue&) {}, {Step::Play, 2}},
        {"a row above removed", [](Queue& q) { q.remove(0); }, {Step::Play, 1}},
        {"moved to the top", [](Queue& q) { q.move_positions({2}, 0); }, {Step::Play, 0}},
        {"removed", [](Queue& q) { q.remove(2); }, {Step::Play, 2}},
        {"removed, the current one now last",
         [](Queue& q) {
             q.remove_positions({2, 3});
         },
         {Step::EndOfQueue}},
        {"removed with the current one",
         [](Queue& q) {
             q.remove_positions({1, 2});
         },
         {}},
        {"cleared", [](Queue& q) { q.clear(); }, {}},
        {"removed and brought back",
         [](Queue& q) {
             q.remove_positions({0, 2});
             q.undo();
         },
         {Step::Play, 2}},
    };
    for (const auto& c : cases) {
        Queue p;
        fill(p, 4, 1);
        const core::EntryId chosen = p.id_at(2);
        c.edit(p);
        EXPECT_EQ(p.advance_to(chosen), c.advance) << c.name;
    }
}

// The queue's ids ("t0"...) in queue order, with "*" on the marked one.
std::string layout(const Queue& p) {
    std::string out;
    for (std::size_t i = 0; i < p.entries().size(); ++i) {
        out += (out.empty() ? "" : " ") + p.entries()[i].object_id;
        if (static_cast<int>(i) == p.current())
            out += "*";
    }
    return out;
}

TEST(QueueEditing, RemovePositions) {
    const struct {
        int index;
        std::vector<int> removed;
        int count;
        std::string after;
    } cases[] = {
        {2, {0, 3}, 2, "t1 t2* t4"},
        {2, {3, 1, 3, 4}, 3, "t0 t2*"}, // any order, repeats once
        {2, {2, 0}, 2, "t1 t3 t4"},     // the marked one goes: no marker
        {-1, {0, 1, 2, 3, 4}, 5, ""},
        {1, {-1, 5, 99}, 0, "t0 t1* t2 t3 t4"}, // nothing valid: nothing changes
        {4, {}, 0, "t0 t1 t2 t3 t4*"},
    };
    for (const auto& c : cases) {
        Queue p;
        fill(p, 5, c.index);
        EXPECT_EQ(p.remove_positions(c.removed), c.count) << c.after;
        EXPECT_EQ(layout(p), c.after);
    }
}

TEST(QueueEditing, MovePositionsBeforeADestination) {
    const struct {
        int index;
        std::vector<int> moved;
        int destination;
        std::string after;
        std::vector<int> now;
    } cases[] = {
        {-1, {3}, 0, "t3 t0 t1 t2 t4", {0}},
        {-1, {0}, 5, "t1 t2 t3 t4 t0", {4}},
        {-1, {0}, 2, "t1 t0 t2 t3 t4", {1}},       // before t2, counted in the old queue
        {-1, {1}, 1, "t0 t1 t2 t3 t4", {1}},       // onto itself
        {-1, {1}, 2, "t0 t1 t2 t3 t4", {1}},       // right below itself
        {2, {4, 0}, 2, "t1 t0 t4 t2* t3", {1, 2}}, // gathered in queue order
        {2, {1, 2, 3}, 5, "t0 t4 t1 t2* t3", {2, 3, 4}},
        {2, {1, 3}, 2, "t0 t1 t3 t2* t4", {1, 2}},
        {0, {9}, 1, "t0* t1 t2 t3 t4", {}}, // nothing valid
        {0, {1}, 6, "t0* t1 t2 t3 t4", {}}, // destination past the end
        {0, {1}, -1, "t0* t1 t2 t3 t4", {}},
    };
    for (const auto& c : cases) {
        Queue p;
        fill(p, 5, c.index);
        EXPECT_EQ(p.move_positions(c.moved, c.destination), c.now) << c.after;
        EXPECT_EQ(layout(p), c.after);
    }
}

TEST(QueueEditing, MoveUpAndDown) {
    const struct {
        bool up;
        int index;
        std::vector<int> moved;
        std::string after;
        std::vector<int> now;
    } cases[] = {
        {true, 1, {2}, "t0 t2 t1* t3 t4", {1}},
        {true, 1, {1}, "t1* t0 t2 t3 t4", {0}},
        {true, -1, {0}, "t0 t1 t2 t3 t4", {0}},             // at the top already
        {true, -1, {0, 1, 3}, "t0 t1 t3 t2 t4", {0, 1, 2}}, // held ones stay, the rest steps
        {true, -1, {1, 2}, "t1 t2 t0 t3 t4", {0, 1}},
        {true, -1, {1, 3}, "t1 t0 t3 t2 t4", {0, 2}},
        {false, 3, {3}, "t0 t1 t2 t4 t3*", {4}},
        {false, -1, {4}, "t0 t1 t2 t3 t4", {4}},
        {false, 0, {3, 4, 1}, "t0* t2 t1 t3 t4", {2, 3, 4}},
        {false, -1, {1, 2}, "t0 t3 t1 t2 t4", {2, 3}},
        {false, -1, {7, -2}, "t0 t1 t2 t3 t4", {}},
    };
    for (const auto& c : cases) {
        Queue p;
        fill(p, 5, c.index);
        EXPECT_EQ(c.up ? p.move_up(c.moved) : p.move_down(c.moved), c.now) << c.after;
        EXPECT_EQ(layout(p), c.after);
    }
}

TEST(QueueEditing, ReplaceAndClearDropTheMarker) {
    Queue p;
    fill(p, 3, 1);
    p.replace({track("x"), track("y")});
    EXPECT_EQ(layout(p), "x y");
    p.track_started(p.entries()[0], 0);
    p.clear();
    EXPECT_EQ(layout(p), "");
}

// A queue position sent, then edits while the renderer has not answered yet: the answer marks
// the entry that was sent.
TEST(QueueEditing, ASendLandsOnTheEntrySentWhateverMovedMeanwhile) {
    enum Edit { None, RemoveAbove, RemoveIt, MoveToTop, MoveDown, Clear };
    const struct {
        const char* name;
        Edit edit;
        int index_after;
    } cases[] = {
        {"untouched", None, 2},
        {"row above removed", RemoveAbove, 1},
        {"sent row removed", RemoveIt, -1},
        {"moved to the top", MoveToTop, 0},
        {"stepped down", MoveDown, 3},
        {"queue cleared", Clear, -1},
    };
    for (const auto& c : cases) {
        Queue p;
        fill(p, 5, 0);
        const upnp::MediaEntry sent = p.entries()[2];
        p.send_requested(2);
        switch (c.edit) {
        case None:
            break;
        case RemoveAbove:
            p.remove(0);
            break;
        case RemoveIt:
            p.remove_positions({2, 4});
            break;
        case MoveToTop:
            p.move_positions({2}, 0);
            break;
        case MoveDown:
            p.move_down({2});
            break;
        case Clear:
            p.clear();
            break;
        }
        p.track_started(sent, 2);
        EXPECT_EQ(p.current(), c.index_after) << c.name;
        if (c.index_after >= 0) {
            EXPECT_EQ(p.entries()[static_cast<std::size_t>(c.index_after)].object_id, "t2")
                << c.name;
        }
    }
}

TEST(QueueEditing, AnsweredSendsInTheOrderAsked) {
    Queue p;
    fill(p, 4, -1);
    // The first send fails (no answer reaches the player), the second lands after an edit.
    p.send_requested(1);
    p.send_requested(3);
    p.move_positions({3}, 0);
    p.track_started(p.entries()[0], 3);
    EXPECT_EQ(layout(p), "t3* t0 t1 t2");
    // The failed send's record went with it: the same position sent again is taken as asked.
    p.track_started(p.entries()[1], 1);
    EXPECT_EQ(p.current(), 1);

    // The same position twice in a row, an edit between: each answer finds its own entry.
    Queue q;
    fill(q, 4, -1);
    q.send_requested(1); // t1
    q.remove(0);
    q.send_requested(1); // t2
    q.track_started(track("t1"), 1);
    EXPECT_EQ(q.current(), 0);
    q.track_started(track("t2"), 1);
    EXPECT_EQ(q.current(), 1);

    // Sends outside the queue, and unrecorded ones, keep their position when it is valid.
    Queue r;
    fill(r, 2, -1);
    r.track_started(track("elsewhere"), -1);
    EXPECT_EQ(r.current(), -1);
    r.track_started(r.entries()[1], 1);
    EXPECT_EQ(r.current(), 1);
    r.track_started(track("gone"), 7);
    EXPECT_EQ(r.current(), -1) << "never a position outside the queue";
}

TEST(QueueEditing, InsertKeepsTheMarkerOnItsEntry) {
    const struct {
        int index;
        int position;
        int count;
        std::string after;
        int first;
    } cases[] = {
        {1, 0, 2, "x0 x1 t0 t1* t2", 0},
        {1, 1, 1, "t0 x0 t1* t2", 1}, // before the marked one: it moves down
        {1, 2, 1, "t0 t1* x0 t2", 2}, // right after it: the new next
        {1, 3, 2, "t0 t1* t2 x0 x1", 3},
        {-1, 9, 1, "t0 t1 t2 x0", 3}, // past the end: appended
        {-1, -4, 1, "x0 t0 t1 t2", 0},
        {2, 1, 0, "t0 t1 t2*", -1}, // nothing to insert
    };
    for (const auto& c : cases) {
        Queue p;
        fill(p, 3, c.index);
        std::vector<upnp::MediaEntry> tracks;
        for (int i = 0; i < c.count; ++i)
            tracks.push_back(track("x" + std::to_string(i)));
        QSignalSpy inserted(&p, &Queue::inserted);
        EXPECT_EQ(p.insert(c.position, tracks), c.first) << c.after;
        EXPECT_EQ(layout(p), c.after);
        if (c.count > 0) {
            ASSERT_EQ(inserted.size(), 1) << c.after;
            EXPECT_EQ(inserted.at(0).at(0).toInt(), c.first);
            EXPECT_EQ(inserted.at(0).at(1).toInt(), c.count);
        } else {
            EXPECT_TRUE(inserted.isEmpty());
        }
    }

    // A send on its way lands on the entry sent, wherever an insert moved it.
    Queue p;
    fill(p, 3, -1);
    p.send_requested(1);
    p.insert(0, {track("x")});
    p.track_started(track("t1"), 1);
    EXPECT_EQ(layout(p), "x t0 t1* t2");
}

TEST(QueueEditing, PendingSendsStayBounded) {
    Queue p;
    fill(p, 2, -1);
    for (int i = 0; i < 1000; ++i)
        p.send_requested(0); // every one fails
    p.move_down({0});
    p.track_started(track("t0"), 0);
    EXPECT_EQ(p.current(), 1);
}

// ---- undo ----------------------------------------------------------------------------------

using core::QueueEdit;

// A queue of five with t2 sent from the queue, then one destructive edit.
TEST(QueueUndo, TakesBackEachDestructiveEdit) {
    const struct {
        const char* name;
        QueueEdit edit;
        std::string after_edit;
    } cases[] = {
        {"clear", QueueEdit::Clear, ""},
        {"remove", QueueEdit::Remove, "t0 t2* t4"},
        {"replace", QueueEdit::Replace, "x y"},
    };
    for (const auto& c : cases) {
        Queue p;
        fill(p, 5, -1);
        p.track_started(p.entries()[2], 2);
        EXPECT_FALSE(p.undo_step()) << c.name;
        QSignalSpy undo_changed(&p, &Queue::undo_changed);
        switch (c.edit) {
        case QueueEdit::Clear:
            p.clear();
            break;
        case QueueEdit::Remove:
            p.remove_positions({1, 3});
            break;
        case QueueEdit::Replace:
            p.replace({track("x"), track("y")});
            break;
        }
        EXPECT_EQ(layout(p), c.after_edit) << c.name;
        EXPECT_EQ(p.undo_step(), std::optional<QueueEdit>(c.edit)) << c.name;
        ASSERT_EQ(undo_changed.size(), 1) << c.name;
        EXPECT_EQ(undo_changed.at(0).at(0).value<std::optional<QueueEdit>>(),
                  std::optional<QueueEdit>(c.edit));

        const int edited_size = static_cast<int>(p.entries().size());
        QSignalSpy reordered(&p, &Queue::reordered);
        QSignalSpy inserted(&p, &Queue::inserted);
        ASSERT_TRUE(p.undo()) << c.name;
        EXPECT_EQ(layout(p), "t0 t1 t2* t3 t4") << c.name;
        // Told as the rows of the edited queue going and the restored ones coming.
        ASSERT_EQ(reordered.size(), 1);
        EXPECT_TRUE(reordered.at(0).at(0).value<std::vector<int>>().empty());
        EXPECT_EQ(reordered.at(0).at(1).toInt(), edited_size);
        ASSERT_EQ(inserted.size(), 1);
        EXPECT_EQ(inserted.at(0).at(1).toInt(), 5);
        EXPECT_FALSE(p.undo_step()) << c.name;
        EXPECT_FALSE(undo_changed.last().at(0).value<std::optional<QueueEdit>>());
        EXPECT_FALSE(p.undo()) << "nothing left to undo";
        EXPECT_EQ(layout(p), "t0 t1 t2* t3 t4");
    }
}

TEST(QueueUndo, EditsThatChangeNothingAreNoSteps) {
    Queue p;
    fill(p, 3, -1);
    p.remove_positions({7});
    p.move_down({0});
    p.add(track("x"));
    p.insert(0, {track("y")});
    Queue empty;
    empty.clear();
    EXPECT_FALSE(p.undo_step());
    EXPECT_FALSE(empty.undo_step());
}

TEST(QueueUndo, NewestFirstAndBounded) {
    Queue p;
    fill(p, 30, -1);
    for (int i = 0; i < 25; ++i)
        p.remove(0);
    EXPECT_EQ(layout(p), "t25 t26 t27 t28 t29");
    int undone = 0;
    while (p.undo())
        ++undone;
    EXPECT_EQ(undone, static_cast<int>(core::QUEUE_UNDO_STEPS));
    EXPECT_EQ(p.entries().size(), 25u) << "the queue before the oldest step kept";
    EXPECT_EQ(p.entries().front().object_id, "t5");

    // Steps holding too many entries together: the oldest go first, the newest always stays.
    const int big = static_cast<int>(core::QUEUE_UNDO_ENTRIES / 2) + 1;
    Queue q;
    fill(q, big, -1);
    q.clear();
    q.add_all(std::vector<upnp::MediaEntry>(static_cast<std::size_t>(big), track("b")));
    q.clear();
    EXPECT_TRUE(q.undo());
    EXPECT_EQ(q.entries().size(), static_cast<std::size_t>(big));
    EXPECT_EQ(q.entries().front().object_id, "b");
    EXPECT_FALSE(q.undo());
}

// After an undo the marker stands on the entry last sent, if the restored queue holds it.
TEST(QueueUndo, TheMarkerFindsTheEntryLastSent) {
    enum After { Nothing, AlbumFromHere, LibraryTrack };
    const struct {
        const char* name;
        std::vector<std::string> queue;
        int sent; // queue position sent before the edit, -1 none
        QueueEdit edit;
        After after;
        int marker;
    } cases[] = {
        {"cleared while playing", {"a", "b", "c"}, 1, QueueEdit::Clear, Nothing, 1},
        {"the playing entry removed", {"a", "b", "c"}, 1, QueueEdit::Remove, Nothing, 1},
        {"nothing sent", {"a", "b", "c"}, -1, QueueEdit::Clear, Nothing, -1},
        {"a twin keeps its own place", {"a", "b", "a"}, 2, QueueEdit::Clear, Nothing, 2},
        // The album plays on: its track is not in the queue brought back.
        {"album from here", {"a", "b", "c"}, 1, QueueEdit::Replace, AlbumFromHere, -1},
        // A track from the library plays since: it is marked where the restored queue has it.
        {"library track played since", {"a", "b", "c"}, 1, QueueEdit::Clear, LibraryTrack, 2},
    };
    for (const auto& c : cases) {
        Queue p;
        for (const std::string& id : c.queue)
            p.add(track(id));
        if (c.sent >= 0)
            p.track_started(p.entries()[static_cast<std::size_t>(c.sent)], c.sent);
        if (c.edit == QueueEdit::Clear)
            p.clear();
        else if (c.edit == QueueEdit::Remove)
            p.remove_positions({c.sent});
        else
            p.replace({track("x"), track("y")});
        if (c.after == AlbumFromHere)
            p.track_started(p.entries()[0], 0);
        else if (c.after == LibraryTrack)
            p.track_started(track("c"), -1);
        ASSERT_TRUE(p.undo()) << c.name;
        EXPECT_EQ(p.current(), c.marker) << c.name;
    }

    // A send on its way during the undo lands on its entry in the restored queue.
    Queue p;
    fill(p, 3, -1);
    p.clear();
    p.add(track("t2"));
    p.send_requested(0);
    p.undo();
    p.track_started(track("t2"), 0);
    EXPECT_EQ(layout(p), "t0 t1 t2*");
}
} // namespace
