// The queue and auto-advance rules as a table of events and the state they leave.

#include <gtest/gtest.h>

#include "core/player.h"

namespace {

using core::Player;
using core::Step;

upnp::MediaEntry track(const std::string& id, const std::string& duration = "") {
    upnp::MediaEntry e;
    e.entry_type = "item";
    e.object_id = id;
    e.title = id;
    e.resource = "http://127.0.0.1:9/" + id;
    e.duration = duration;
    return e;
}

Player with_queue(int count, int index) {
    Player p;
    for (int i = 0; i < count; ++i)
        p.add(track("t" + std::to_string(i)));
    p.state.queue_index = index;
    return p;
}

TEST(PlayerRules, RemoveKeepsTheIndexOnItsTrack) {
    const struct {
        int count, index, removed;
        bool done;
        int index_after;
    } cases[] = {
        {4, 2, 2, true, -1}, {4, 2, 0, true, 1}, {4, 2, 3, true, 2},
        {4, -1, 1, true, -1}, {4, 2, 4, false, 2}, {0, -1, 0, false, -1},
    };
    for (const auto& c : cases) {
        Player p = with_queue(c.count, c.index);
        EXPECT_EQ(p.remove(c.removed), c.done) << c.removed;
        EXPECT_EQ(p.state.queue_index, c.index_after) << c.removed;
        EXPECT_EQ(p.state.queue.size(), static_cast<std::size_t>(c.done ? c.count - 1 : c.count));
    }
}

TEST(PlayerRules, NextAndPrevious) {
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
        const Player p = with_queue(c.count, c.index);
        EXPECT_EQ(p.next(), c.next) << c.count << " " << c.index;
        EXPECT_EQ(p.previous(), c.previous) << c.count << " " << c.index;
    }
}

// Events in order and the advance each poll asks for.
TEST(PlayerRules, OnlyPlayingThenStoppedAdvances) {
    struct Event {
        const char* what; // "send q", "send", "stop", "play", "poll STATE", "clear"
        int position;
        Step advance;
        bool manual_stop_after;
    };
    const std::vector<std::vector<Event>> stories = {
        // A queued track ends: the next one follows; the last one ends the queue once.
        {{"send", 0, {}, false}, {"poll PLAYING", 0, {}, false}, {"poll STOPPED", 0, {Step::Play, 1}, false},
         {"send", 2, {}, false}, {"poll STOPPED", 0, {Step::EndOfQueue}, false}, {"poll STOPPED", 0, {}, false}},
        // Stop pressed: the stop is used up, nothing advances.
        {{"send", 0, {}, false}, {"stop", 0, {}, true}, {"poll STOPPED", 0, {}, false}},
        // Paused in between: no advance.
        {{"send", 0, {}, false}, {"poll PAUSED_PLAYBACK", 0, {}, false}, {"poll STOPPED", 0, {}, false}},
        // A track from the list: no advance; Stop while paused stays pending until Play.
        {{"send", -1, {}, false}, {"poll STOPPED", 0, {}, false}},
        {{"send", 0, {}, false}, {"poll PAUSED_PLAYBACK", 0, {}, false}, {"stop", 0, {}, true},
         {"play", 0, {}, false}, {"poll PLAYING", 0, {}, false}, {"poll STOPPED", 0, {Step::Play, 1}, false}},
        // Clear while playing: no advance.
        {{"send", 1, {}, false}, {"clear", 0, {}, false}, {"poll STOPPED", 0, {}, false}},
    };
    for (std::size_t s = 0; s < stories.size(); ++s) {
        Player p = with_queue(3, -1);
        for (const auto& e : stories[s]) {
            SCOPED_TRACE("story " + std::to_string(s) + ": " + e.what);
            const std::string what = e.what;
            Step advance;
            if (what == "send") {
                p.send_started();
                p.track_started(track("x"), e.position);
            } else if (what == "stop") {
                p.stop_pressed();
            } else if (what == "play") {
                p.play_pressed();
            } else if (what == "clear") {
                p.clear();
            } else {
                upnp::TransportInfo t;
                t.state = what.substr(5);
                advance = p.poll_result(t, upnp::PositionInfo{}).advance;
                EXPECT_EQ(p.state.last_transport_state, t.state);
            }
            EXPECT_EQ(advance, e.advance);
            EXPECT_EQ(p.state.manual_stop, e.manual_stop_after);
        }
    }
}

TEST(PlayerRules, PollFigures) {
    const struct {
        const char* rel_time;
        const char* duration;
        const char* track_duration;
        std::int64_t elapsed, shown_duration;
        int progress;
    } cases[] = {
        {"0:01:00", "0:04:00", "", 60, 240, 25},
        {"0:05:00", "0:04:00", "", 300, 240, 100},
        {"0:01:00", "NOT_IMPLEMENTED", "0:02:00", 60, 120, 50},
        {"0:01:00", "", "", 60, 0, 0},
        {"soon", "0:00:00", "bad", 0, 0, 0},
    };
    for (const auto& c : cases) {
        Player p;
        p.track_started(track("x", c.track_duration), -1);
        upnp::PositionInfo position;
        position.rel_time = c.rel_time;
        position.duration = c.duration;
        const auto view = p.poll_result(upnp::TransportInfo{}, position);
        EXPECT_EQ(view.elapsed, c.elapsed) << c.rel_time;
        EXPECT_EQ(view.duration, c.shown_duration) << c.duration;
        EXPECT_EQ(view.progress, c.progress) << c.rel_time << " " << c.duration;
    }
}

} // namespace
