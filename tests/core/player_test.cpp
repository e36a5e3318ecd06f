// The queue and auto-advance rules as a table of events and the state they leave; which
// transport commands make sense in which state; the renderer's health on the status line; the
// poll tick and the volume debounce.

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "core/play/player.h"

namespace {

using core::Player;
using core::PlayerEvents;
using core::Step;
using core::STUCK_POLLS_BEFORE_WARNING;

// The id also serves as title and as the last part of the resource, so two calls with the same id
// give equal entries. Cases depend on that: track("x").resource can be rebuilt later to stand for
// the URI that was sent. Without a duration the player has nothing to fall back on when a poll
// reports none.
upnp::MediaEntry track(const std::string& id, const std::string& duration = "") {
    upnp::MediaEntry e;
    e.entry_type = "item";
    e.object_id = id;
    e.title = id;
    e.resource = "http://127.0.0.1:9/" + id;
    e.duration = duration;
    return e;
}

// Rows are named t0, t1 and so on, so an id tells where an entry stood before an edit. The index
// is written straight into the state, which marks a row without telling the player that a track
// was sent; cases that need a sent track call track_started as well.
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
        // With t2 of four rows marked, removing t0 shifts the index from 2 to 1, removing t3 below
        // it leaves 2, and removing t2 itself gives -1, since the mark must not pass to the row
        // that moves up. Position 4 is one past the end, so that call returns false and leaves
        // index and size alone.
        int index_after;
    } cases[] = {
        {4, 2, 2, true, -1},  {4, 2, 0, true, 1},  {4, 2, 3, true, 2},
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
        // An empty Step means there is nothing to do. From -1, next() starts at row 0 while
        // previous() has nowhere to go. At the last row next() answers EndOfQueue instead of an
        // empty Step, so a caller can tell a finished queue from one without rows.
        Step next, previous;
    } cases[] = {
        {0, -1, {}, {}},
        {3, -1, {Step::Play, 0}, {}},
        {3, 0, {Step::Play, 1}, {}},
        {3, 1, {Step::Play, 2}, {Step::Play, 0}},
        {3, 2, {Step::EndOfQueue}, {Step::Play, 1}},
    };
    for (const auto& c : cases) {
        // The player can be const because both calls only work out a step. The index moves later,
        // when track_started reports the send.
        const Player p = with_queue(c.count, c.index);
        EXPECT_EQ(p.next(), c.next) << c.count << " " << c.index;
        EXPECT_EQ(p.previous(), c.previous) << c.count << " " << c.index;
    }
}

// Events in order and the advance each poll asks for.
TEST(PlayerRules, OnlyPlayingThenStoppedAdvances) {
    // The position matters only for "send". The flag is compared after every event, so a story
    // shows at which event it goes up and at which it is used up.
    struct Event {
        const char* what; // "send q", "send", "stop", "play", "poll STATE", "clear"
        int position;
        Step advance;
        bool manual_stop_after;
    };
    const std::vector<std::vector<Event>> stories = {
        // A queued track ends: the next one follows; the last one ends the queue once.
        {{"send", 0, {}, false},
         {"poll PLAYING", 0, {}, false},
         {"poll STOPPED", 0, {Step::Play, 1}, false},
         {"send", 2, {}, false},
         {"poll STOPPED", 0, {Step::EndOfQueue}, false},
         {"poll STOPPED", 0, {}, false}},
        // Stop pressed: the stop is used up, nothing advances.
        {{"send", 0, {}, false}, {"stop", 0, {}, true}, {"poll STOPPED", 0, {}, false}},
        // Paused in between: no advance.
        {{"send", 0, {}, false},
         {"poll PAUSED_PLAYBACK", 0, {}, false},
         {"poll STOPPED", 0, {}, false}},
        // A track from the list: no advance; Stop while paused stays pending until Play.
        {{"send", -1, {}, false}, {"poll STOPPED", 0, {}, false}},
        {{"send", 0, {}, false},
         {"poll PAUSED_PLAYBACK", 0, {}, false},
         {"stop", 0, {}, true},
         {"play", 0, {}, false},
         {"poll PLAYING", 0, {}, false},
         {"poll STOPPED", 0, {Step::Play, 1}, false}},
        // Clear while playing: no advance.
        {{"send", 1, {}, false}, {"clear", 0, {}, false}, {"poll STOPPED", 0, {}, false}},
    };
    for (std::size_t s = 0; s < stories.size(); ++s) {
        // Three rows, so a "send" of position 2 is the last one. In the first story STOPPED
        // follows that send directly and still yields EndOfQueue: track_started by itself counts
        // as playing. The next STOPPED finds the player already stopped and asks for nothing,
        // which keeps the end from being reported again on later polls.
        Player p = with_queue(3, -1);
        for (const auto& e : stories[s]) {
            SCOPED_TRACE("story " + std::to_string(s) + ": " + e.what);
            const std::string what = e.what;
            // Stays empty for events other than polls, since poll_result is the call here that
            // asks for an advance. Their table rows therefore hold {}.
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
                // Drops the five characters of "poll ", so "poll PAUSED_PLAYBACK" becomes
                // "PAUSED_PLAYBACK".
                t.state = what.substr(5);
                advance = p.poll_result(t, upnp::PositionInfo{}).advance;
                EXPECT_EQ(p.state.last_transport_state, core::parse_transport_state(t.state));
            }
            EXPECT_EQ(advance, e.advance);
            // stop_pressed raises the flag and the STOPPED poll that follows consumes it, so one
            // press holds back one advance. If Stop came while paused and play_pressed follows,
            // the flag is down again before the track ends, and STOPPED then advances to row 1 as
            // usual.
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
        // Elapsed as a percentage of the duration: 60 of 240 gives 25. The second case would come
        // to 125 and is held at 100, while elapsed itself stays 300. Without a usable duration the
        // result is 0, so nothing is divided by zero.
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
        // The entry's own duration is the fallback for the poll's. In the third case the poll says
        // NOT_IMPLEMENTED, the entry says "0:02:00", and 60 of 120 seconds gives 50. When neither
        // can be read, the duration shown is 0.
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

upnp::TransportInfo in_state(const std::string& state) {
    return {state, "OK"};
}

// The defaults describe a three-minute track whose URI the renderer does not name. An empty uri
// alone does not make the track foreign: cases that send "x" and then poll without a URI still
// treat it as ours. Cases about another controller's track have to pass a URI.
upnp::PositionInfo at(const std::string& rel_time, const std::string& duration = "0:03:00",
                      const std::string& uri = "") {
    upnp::PositionInfo p;
    p.rel_time = rel_time;
    p.duration = duration;
    p.uri = uri;
    return p;
}

TEST(PlayerAbilities, FollowTheState) {
    const struct {
        const char* name;
        bool renderer;
        int count, index; // queue size and position sent (-1: none)
        // Separate from the index, because a track can be sent from outside the queue (sent with
        // index -1), and a renderer can be playing something this player never sent.
        bool sent;        // a track was sent to this renderer
        const char* state;
        const char* duration; // reported by the last poll
        // Next and previous depend on the queue position, not on the renderer: with three rows and
        // no renderer, next is already on. At the last row next is off, although next() itself
        // would answer EndOfQueue. Seek needs a known duration and a track that is not stopped,
        // whoever sent it: "last stopped" has 0:03:00 and still cannot seek.
        bool play, pause, stop, next, previous, seek;
        // Resume applies once a track was sent, and also when there is no queue to start from.
        // Otherwise Play starts row 0, even while the renderer plays for another control point.
        Step play_step; // with no queue row selected
    } cases[] = {
        {"no renderer, empty queue",
         false,
         0,
         -1,
         false,
         "",
         "",
         false,
         false,
         false,
         false,
         false,
         false,
         {Step::Resume}},
        {"no renderer, queue",
         false,
         3,
         -1,
         false,
         "",
         "",
         false,
         false,
         false,
         true,
         false,
         false,
         {Step::Play, 0}},
        {"renderer, nothing sent, queue",
         true,
         3,
         -1,
         false,
         "STOPPED",
         "",
         true,
         false,
         false,
         true,
         false,
         false,
         {Step::Play, 0}},
        {"renderer, nothing sent, no queue",
         true,
         0,
         -1,
         false,
         "NO_MEDIA_PRESENT",
         "",
         false,
         false,
         false,
         false,
         false,
         false,
         {Step::Resume}},
        {"first of three playing",
         true,
         3,
         0,
         true,
         "PLAYING",
         "0:03:00",
         true,
         true,
         true,
         true,
         false,
         true,
         {Step::Resume}},
        {"middle paused",
         true,
         3,
         1,
         true,
         "PAUSED_PLAYBACK",
         "0:03:00",
         true,
         false,
         true,
         true,
         true,
         true,
         {Step::Resume}},
        {"last stopped",
         true,
         3,
         2,
         true,
         "STOPPED",
         "0:03:00",
         true,
         false,
         false,
         false,
         true,
         false,
         {Step::Resume}},
        {"transitioning, no duration",
         true,
         3,
         2,
         true,
         "TRANSITIONING",
         "",
         true,
         true,
         true,
         false,
         true,
         false,
         {Step::Resume}},
        {"playing a list track",
         true,
         2,
         -1,
         true,
         "PLAYING",
         "NOT_IMPLEMENTED",
         true,
         true,
         true,
         true,
         false,
         false,
         {Step::Resume}},
        {"playing for another control point",
         true,
         2,
         -1,
         false,
         "PLAYING",
         "0:04:00",
         true,
         true,
         true,
         true,
         false,
         true,
         {Step::Play, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player p = with_queue(c.count, -1);
        // Has to come before track_started, because choosing a renderer forgets what was sent to
        // the one before. The other way round, each "sent" case would run as if nothing had been
        // sent.
        p.renderer_chosen(c.renderer);
        if (c.sent)
            p.track_started(track("x"), c.index);
        p.poll_result(in_state(c.state), at("0:00:10", c.duration));
        EXPECT_EQ(p.can_play(), c.play);
        EXPECT_EQ(p.can_pause(), c.pause);
        EXPECT_EQ(p.can_stop(), c.stop);
        EXPECT_EQ(p.can_go_next(), c.next);
        EXPECT_EQ(p.can_go_previous(), c.previous);
        EXPECT_EQ(p.can_seek(), c.seek);
        EXPECT_EQ(p.play_step(std::nullopt), c.play_step);
        // Pause makes sense exactly while it plays; Stop while it plays or pauses.
        EXPECT_EQ(p.playback() == Player::Playback::Playing, c.pause);
        // TRANSITIONING must count as Playing for its row to hold, since pause and stop are both
        // offered there. An empty state and NO_MEDIA_PRESENT count as Stopped.
        EXPECT_EQ(p.playback() != Player::Playback::Stopped, c.stop);
    }
}

// With no queue and nothing of ours sent, Play is offered only for what the renderer reports
// holding: a renderer refuses Play with nothing loaded.
TEST(PlayerAbilities, PlayNeedsSomethingToPlay) {
    const struct {
        const char* name;
        int queue;
        bool sent;
        const char* state; // nullptr: no poll yet
        const char* uri;   // the TrackURI the poll names
        // A queue or a track of ours is enough by itself. Without either, the state decides first:
        // playing, paused and transitioning imply a loaded track even if none is named, STOPPED
        // needs a URI as proof, and NO_MEDIA_PRESENT overrules any URI named beside it.
        bool play;
    } cases[] = {
        {"nothing heard yet", 0, false, nullptr, "", false},
        {"no media", 0, false, "NO_MEDIA_PRESENT", "", false},
        {"no media, a stale URI named", 0, false, "NO_MEDIA_PRESENT", "http://x/t.mp3", false},
        {"stopped, naming no track", 0, false, "STOPPED", "", false},
        {"a state outside the list", 0, false, "WAITING", "", false},
        {"stopped, holding another controller's track", 0, false, "STOPPED", "http://x/t.mp3",
         true},
        {"paused, naming no track", 0, false, "PAUSED_PLAYBACK", "", true},
        {"paused another controller's track", 0, false, "PAUSED_PLAYBACK", "http://x/t.mp3", true},
        {"playing another controller's track", 0, false, "PLAYING", "http://x/t.mp3", true},
        {"on its way", 0, false, "TRANSITIONING", "", true},
        {"a queue to start", 2, false, "NO_MEDIA_PRESENT", "", true},
        {"our track sent, the renderer stopped", 0, true, "STOPPED", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player p = with_queue(c.queue, -1);
        p.renderer_chosen(true);
        if (c.sent)
            p.track_started(track("x"), -1);
        if (c.state)
            p.poll_result(in_state(c.state), at("0:00:10", "0:03:00", c.uri));
        EXPECT_EQ(p.can_play(), c.play);
        // One control serves both directions, so it is usable when either action is.
        EXPECT_EQ(p.can_toggle(), c.play || p.can_pause());
    }

    // What another renderer held says nothing of the one chosen now.
    Player p;
    p.renderer_chosen(true);
    p.poll_result(in_state("STOPPED"), at("0:00:10", "0:03:00", "http://x/t.mp3"));
    ASSERT_TRUE(p.can_play());
    // Choosing again with the same argument still resets what the polls reported. Play stays off
    // until the new renderer has been heard.
    p.renderer_chosen(true);
    EXPECT_FALSE(p.can_play());
    // The renderer's track goes away: Play goes with it, and the drivers hear of it.
    p.poll_result(in_state("STOPPED"), at("0:00:10", "0:03:00", "http://x/t.mp3"));
    // Attached after the poll that named the track, so that poll is not counted. The next one
    // repeats state, time and duration; the missing URI is the one difference that can raise the
    // signal.
    QSignalSpy changed(p.events(), &PlayerEvents::changed);
    p.poll_result(in_state("STOPPED"), at("0:00:10", "0:03:00", ""));
    EXPECT_FALSE(p.can_play());
    EXPECT_EQ(changed.size(), 1);
}

TEST(PlayerAbilities, PlayStartsTheSelectedRowUntilATrackIsSent) {
    Player p = with_queue(3, -1);
    p.renderer_chosen(true);
    EXPECT_EQ(p.play_step(2), (Step{Step::Play, 2}));
    EXPECT_EQ(p.play_step(7), (Step{Step::Play, 0})) << "a row that is no queue position";
    p.track_started(track("x"), 2);
    // Once a track is sent, Play means going on with it, and the selected row no longer matters.
    EXPECT_EQ(p.play_step(1), Step{Step::Resume});
    // Another renderer holds none of our tracks.
    p.renderer_chosen(true);
    EXPECT_EQ(p.play_step(1), (Step{Step::Play, 1}));
}

TEST(PlayerAbilities, SeekTargetsStayWithinTheTrack) {
    Player p;
    p.renderer_chosen(true);
    p.track_started(track("x"), -1);
    p.poll_result(in_state("PLAYING"), at("0:01:00", "0:03:00"));
    // A fraction of the 180-second track, so 0.5 gives 90. Fractions outside 0 to 1 are held at
    // the ends: -0.2 gives 0 and 1.5 gives 180.
    EXPECT_EQ(p.seek_point(0.5), 90);
    EXPECT_EQ(p.seek_point(-0.2), 0);
    EXPECT_EQ(p.seek_point(1.5), 180);
    // Steps count from the last known position, 60 seconds here, and are held within the track as
    // well: 60 - 100 gives 0 and 60 + 500 gives 180.
    EXPECT_EQ(p.seek_step(core::SEEK_STEP_SECONDS), 70);
    EXPECT_EQ(p.seek_step(-core::SEEK_STEP_SECONDS), 50);
    EXPECT_EQ(p.seek_step(-100), 0);
    EXPECT_EQ(p.seek_step(500), 180);
    // Moves the base for the next step at once, without waiting for a poll. From 175 a step of 10
    // would reach 185 and is held at 180; counted from the polled 60 it would give 70.
    p.sought(175);
    EXPECT_EQ(p.seek_step(10), 180);
}

// What the status line learns from polls, poll by poll.
TEST(PlayerHealth, StatusLineNews) {
    struct Poll {
        const char* state; // nullptr: the poll failed
        const char* rel_time;
        // Empty means the poll has no news, so the status line keeps what it shows.
        std::optional<std::string> status;
        // Left at 0 in the stories that test the count of failures, so time cannot trigger the
        // message there. The time rule needs a second failure: in timed_out the first comes at
        // 3000 ms and the next, past the limit, reports the silence. In one_late a single failure
        // past the same limit says nothing.
        std::int64_t silent_ms = 0; // for a failed poll: since the renderer last answered
    };
    const std::string silent = "Renderer not answering";
    const std::string stuck = "Renderer is not playing this track";
    struct Story {
        const char* name;
        // Runs after the renderer is chosen and before the first poll, which is where a story
        // sends its track or presses a button.
        std::function<void(Player&)> before;
        std::vector<Poll> polls;
    };
    const auto sent = [](Player& p) { p.track_started(track("x"), -1); };
    const auto nothing = [](Player&) {};
    std::vector<Poll> five_failures(5, Poll{nullptr, "", std::nullopt});
    // The fifth failure in a row speaks; the four before it do not.
    five_failures.back().status = silent;
    std::vector<Poll> silent_then_back = five_failures;
    // A sixth failure repeats nothing. The first good poll then names its state, here "Paused",
    // although a first state is otherwise no news: the old message has to be replaced. The single
    // failure after that is quiet, which shows that the count began again.
    silent_then_back.push_back({nullptr, "", std::nullopt});
    silent_then_back.push_back({"PAUSED_PLAYBACK", "0:00:10", "Paused"});
    silent_then_back.push_back({nullptr, "", std::nullopt});
    std::vector<Poll> four_failures(4, Poll{nullptr, "", std::nullopt});
    // Four failures, one answer and four more make eight in all, but no five in a row, so no
    // message is due.
    four_failures.push_back({"PLAYING", "0:00:10", std::nullopt});
    four_failures.insert(four_failures.end(), 4, Poll{nullptr, "", std::nullopt});
    // Polls that wait out their time limit: two of them span the silence.
    const std::vector<Poll> timed_out = {
        {nullptr, "", std::nullopt, 3000},
        {nullptr, "", silent, core::SILENCE_BEFORE_NOT_ANSWERING_MS + 1000},
        {nullptr, "", std::nullopt, core::SILENCE_BEFORE_NOT_ANSWERING_MS + 4000},
        {"PLAYING", "0:00:20", "Playing"}};
    // One late answer is no news, however long it took.
    const std::vector<Poll> one_late = {
        {nullptr, "", std::nullopt, core::SILENCE_BEFORE_NOT_ANSWERING_MS + 1000},
        {"PLAYING", "0:00:20", std::nullopt},
        {nullptr, "", std::nullopt, 1000}};
    std::vector<Poll> stuck_polls(STUCK_POLLS_BEFORE_WARNING,
                                  Poll{"PLAYING", "0:00:00", std::nullopt});
    // The warning belongs to the poll that completes the count, not to the one after it.
    stuck_polls.back().status = stuck;
    stuck_polls.push_back({"PLAYING", "0:00:00", std::nullopt}); // said once
    std::vector<Poll> moving(STUCK_POLLS_BEFORE_WARNING - 1,
                             Poll{"PLAYING", "0:00:00", std::nullopt});
    // One second of progress between two runs, each one poll short of the limit. Together the runs
    // exceed it, so the warning would appear if the count were not reset.
    moving.push_back({"PLAYING", "0:00:01", std::nullopt});
    moving.insert(moving.end(), STUCK_POLLS_BEFORE_WARNING - 1,
                  Poll{"PLAYING", "0:00:00", std::nullopt});
    const std::vector<Story> stories = {
        {"renderer paused and stopped on its own",
         sent,
         {{"PLAYING", "0:00:05", std::nullopt},
          {"PAUSED_PLAYBACK", "0:00:06", "Paused"},
          {"PAUSED_PLAYBACK", "0:00:06", std::nullopt},
          {"PLAYING", "0:00:07", "Playing"},
          {"STOPPED", "0:00:00", "Stopped"}}},
        {"our own pause and stop are no news",
         [](Player& p) {
             p.track_started(track("x"), -1);
             // Tells the player that the pause is the user's, so the PAUSED_PLAYBACK poll brings
             // no "Paused". In the first story the same state does, because no button was pressed.
             p.pause_pressed();
         },
         {{"PAUSED_PLAYBACK", "0:00:06", std::nullopt}}},
        {"our stop",
         [](Player& p) {
             p.track_started(track("x"), -1);
             p.stop_pressed();
         },
         {{"STOPPED", "0:00:00", std::nullopt}}},
        {"first state seen is no change", nothing, {{"STOPPED", "0:00:00", std::nullopt}}},
        {"passing states have no word",
         sent,
         {{"TRANSITIONING", "0:00:00", std::nullopt}, {"PLAYING", "0:00:01", std::nullopt}}},
        {"five failures in a row", nothing, five_failures},
        {"back after the silence", nothing, silent_then_back},
        {"a good poll breaks the count", nothing, four_failures},
        {"silent for long enough", nothing, timed_out},
        {"one slow failure", nothing, one_late},
        {"playing our track at 0:00", sent, stuck_polls},
        {"a moving position resets the count", sent, moving},
        {"playing at 0:00 without a track of ours", nothing,
         std::vector<Poll>(STUCK_POLLS_BEFORE_WARNING + 1,
                           Poll{"PLAYING", "0:00:00", std::nullopt})},
    };
    for (const auto& story : stories) {
        Player p;
        p.renderer_chosen(true);
        story.before(p);
        for (std::size_t i = 0; i < story.polls.size(); ++i) {
            SCOPED_TRACE(std::string(story.name) + ", poll " + std::to_string(i));
            const Poll& poll = story.polls[i];
            // poll_result carries the status inside a larger view, while poll_failed returns it
            // directly, since a failed poll has no figures to show.
            const std::optional<std::string> status =
                poll.state ? p.poll_result(in_state(poll.state), at(poll.rel_time)).status
                           : p.poll_failed(poll.silent_ms);
            EXPECT_EQ(status, poll.status);
        }
    }
}

// The end of a track that never played (its time never past 0:00) is a failure: said, the
// queue moves on once, and a second in a row stops it. A renderer that gives no time at all
// keeps the plain rule; another controller's track moves nothing.
TEST(PlayerEnd, TracksThatNeverPlayed) {
    struct Poll {
        const char* state;
        const char* rel_time;
        const char* uri; // "" for ours
        // What the queue should do once this poll is in. The track is sent from row 0, so moving
        // on means row 1.
        Step advance;
        std::optional<std::string> status;
    };
    const Step next{Step::Play, 1};
    // Built from the name given to set_renderer_name and from the track sent, so changing either
    // below changes the expected text.
    const std::string a_failed = "Kitchen could not play x";
    const struct {
        const char* name;
        // With one failure before, another end at 0:00 is still reported but asks for no advance,
        // so a queue of unplayable tracks does not run through to its end. If the track reached
        // 0:00:02 first, it counts as played and the queue moves on.
        int failures_before; // tracks in a row that never played before this one
        std::vector<Poll> polls;
    } stories[] = {
        {"played, then ended",
         0,
         {{"PLAYING", "0:00:01", "", {}, std::nullopt},
          {"STOPPED", "0:00:00", "", next, std::nullopt}}},
        {"never past 0:00",
         0,
         {{"PLAYING", "0:00:00", "", {}, std::nullopt},
          {"STOPPED", "0:00:00", "", next, a_failed}}},
        {"stopped at once", 0, {{"STOPPED", "0:00:00", "", next, a_failed}}},
        {"the second in a row",
         1,
         {{"PLAYING", "0:00:00", "", {}, std::nullopt}, {"STOPPED", "0:00:00", "", {}, a_failed}}},
        {"the second in a row, but it played",
         1,
         {{"PLAYING", "0:00:02", "", {}, std::nullopt},
          {"STOPPED", "0:00:00", "", next, std::nullopt}}},
        {"no time given",
         0,
         {{"PLAYING", "NOT_IMPLEMENTED", "", {}, std::nullopt},
          {"STOPPED", "", "", next, std::nullopt}}},
        {"another controller's track",
         0,
         {{"PLAYING", "0:00:09", "http://elsewhere/y", {}, std::nullopt},
          {"STOPPED", "0:00:00", "http://elsewhere/y", {}, "Stopped"}}},
    };
    for (const auto& story : stories) {
        Player p = with_queue(3, -1);
        p.renderer_chosen(true);
        p.set_renderer_name("Kitchen");
        // Each pass sends row 0 and lets it stop at 0:00, which counts as one track that never
        // played. The advance these polls ask for is ignored; the story sends its own track next.
        for (int i = 0; i < story.failures_before; ++i) {
            p.track_started(track("x"), 0);
            p.poll_result(in_state("STOPPED"), at("0:00:00"));
        }
        p.track_started(track("x"), 0);
        for (std::size_t i = 0; i < story.polls.size(); ++i) {
            SCOPED_TRACE(std::string(story.name) + ", poll " + std::to_string(i));
            const Poll& poll = story.polls[i];
            const auto view =
                p.poll_result(in_state(poll.state), at(poll.rel_time, "0:03:00", poll.uri));
            EXPECT_EQ(view.advance, poll.advance);
            EXPECT_EQ(view.status, poll.status);
        }
    }
}

// A renderer that restarts reports STOPPED with no track: our track was interrupted, not ended.
TEST(PlayerHealth, ATrackTheRendererDroppedHasNotEnded) {
    const std::string uri = track("x").resource;
    const std::string interrupted = "Renderer stopped: the track was interrupted";
    struct Poll {
        const char* state;
        // The URI the renderer names. A track is taken as lost when its URI was seen before and is
        // then missing. One that was never named is judged by the plain stop rule.
        std::string uri;
        Step advance;
        std::optional<std::string> status;
        // Ten seconds into a three-minute track, far from the end, so a stop without a URI reads
        // as an interruption.
        const char* rel_time = "0:00:10";
        // Added to the last position to judge whether the track can have run out unseen. From 60
        // s, a gap of 125 s reaches 185 of 180, so it ended and row 1 follows; a gap of 20 s
        // reaches only 80, so it was interrupted. A track last heard at 178 s also counts as
        // ended, so the comparison must allow a little slack before the full length.
        std::int64_t silent_ms = 1000; // since the poll before
    };
    struct Story {
        const char* name;
        int position; // queue position sent, or -1
        std::vector<Poll> polls;
        bool lost;
        // A lost queue track is sent again from its own row, because the renderer no longer holds
        // it. A lost track from outside the queue has no row, and Play stays Resume even with
        // three rows waiting.
        Step play; // what Play does afterwards
    };
    const std::vector<Story> stories = {
        {"restarted mid-track",
         0,
         {{"PLAYING", uri, {}, std::nullopt},
          {"STOPPED", "", {}, interrupted},
          {"STOPPED", "", {}, std::nullopt}},
         true,
         {Step::Play, 0}},
        {"came back with no media",
         1,
         {{"PLAYING", uri, {}, std::nullopt}, {"NO_MEDIA_PRESENT", "", {}, interrupted}},
         true,
         {Step::Play, 1}},
        {"a track from the list",
         -1,
         {{"PLAYING", uri, {}, std::nullopt}, {"STOPPED", "", {}, interrupted}},
         true,
         {Step::Resume}},
        {"ended, the track still named",
         0,
         {{"PLAYING", uri, {}, std::nullopt}, {"STOPPED", uri, {Step::Play, 1}, std::nullopt}},
         false,
         {Step::Resume}},
        // gmediarender names no track once one has played out: the point reached tells.
        {"ended at its end, no track named",
         0,
         {{"PLAYING", uri, {}, std::nullopt, "0:02:58"},
          {"STOPPED", "", {Step::Play, 1}, std::nullopt, "0:00:00"}},
         false,
         {Step::Resume}},
        {"ran out while the renderer was unheard",
         0,
         {{"PLAYING", uri, {}, std::nullopt, "0:01:00"},
          {"STOPPED", "", {Step::Play, 1}, std::nullopt, "0:00:00", 125000}},
         false,
         {Step::Resume}},
        {"unheard for a while, then back holding nothing",
         0,
         {{"PLAYING", uri, {}, std::nullopt, "0:01:00"},
          {"STOPPED", "", {}, interrupted, "0:00:00", 20000}},
         true,
         {Step::Play, 0}},
        // A renderer that never names its track gives no sign of losing it.
        {"never names its track",
         0,
         {{"PLAYING", "", {}, std::nullopt}, {"STOPPED", "", {Step::Play, 1}, std::nullopt}},
         false,
         {Step::Resume}},
    };
    for (const auto& story : stories) {
        Player p = with_queue(3, -1);
        p.renderer_chosen(true);
        // The renderer names the URI it was sent.
        upnp::MediaEntry sent = story.position < 0
                                    ? track("x")
                                    : p.state.queue[static_cast<std::size_t>(story.position)];
        // The polls in the table name this one URI, so the copy that is sent must carry it
        // whatever row it came from. The queue's own entry keeps its resource.
        sent.resource = uri;
        p.track_started(sent, story.position);
        for (std::size_t i = 0; i < story.polls.size(); ++i) {
            SCOPED_TRACE(std::string(story.name) + ", poll " + std::to_string(i));
            const Poll& poll = story.polls[i];
            const auto view = p.poll_result(in_state(poll.state),
                                            at(poll.rel_time, "0:03:00", poll.uri), poll.silent_ms);
            EXPECT_EQ(view.advance, poll.advance);
            EXPECT_EQ(view.status, poll.status);
        }
        SCOPED_TRACE(story.name);
        EXPECT_EQ(p.state.track_lost, story.lost);
        EXPECT_EQ(p.play_step(std::nullopt), story.play);
        if (story.position >= 0) {
            // Polls ask for an advance but do not move the index, so next() still counts from the
            // row that was sent, whether the track was lost or ended.
            EXPECT_EQ(p.next(), (Step{Step::Play, story.position + 1}));
        }
        // A new send starts afresh.
        p.track_started(p.state.queue[2], 2);
        EXPECT_FALSE(p.state.track_lost);
        // Played to 0:02:59 under its own URI, so the STOPPED that names nothing is an end and not
        // a loss. Row 2 is the last of three, hence EndOfQueue.
        p.poll_result(in_state("PLAYING"), at("0:02:59", "0:03:00", p.state.queue[2].resource));
        EXPECT_EQ(p.poll_result(in_state("STOPPED"), at("0:00:00", "0:03:00", "")).advance,
                  Step{Step::EndOfQueue});
    }
}

TEST(PlayerHealth, AnotherUriIsNotOurTrack) {
    Player p;
    p.renderer_chosen(true);
    p.track_started(track("x"), -1);
    // Keeps a message from any of the polls, so one that appears early is not hidden by quiet
    // polls after it.
    std::optional<std::string> said;
    // Runs past the limit on purpose: with our own URI this many polls at 0:00 would have brought
    // the warning.
    for (int i = 0; i < STUCK_POLLS_BEFORE_WARNING + 2; ++i)
        if (auto s =
                p.poll_result(in_state("PLAYING"), at("0:00:00", "0:03:00", "http://elsewhere/y"))
                    .status)
            said = s;
    EXPECT_FALSE(said);
    for (int i = 0; i < STUCK_POLLS_BEFORE_WARNING; ++i)
        if (auto s =
                p.poll_result(in_state("PLAYING"), at("0:00:00", "0:03:00", track("x").resource))
                    .status)
            said = s;
    EXPECT_EQ(said, "Renderer is not playing this track");
}

// The timers run on an event loop; these cases count what they emit, not how long it took.
class PlayerTimers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these must outlast this function and are static.
        static int argc = 1;
        static char name[] = "core_unit_tests";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, so one that already exists is used and app
        // stays null.
        if (!QCoreApplication::instance())
            app = new QCoreApplication(argc, argv);
    }
    static inline QCoreApplication* app = nullptr;
};

TEST_F(PlayerTimers, VolumeMovesSendTheLastValueOnce) {
    Player p;
    QSignalSpy due(p.events(), &PlayerEvents::volume_due);
    // Shortens the debounce, so the test does not wait for the normal delay.
    p.volume_send_delay_ms = 5;
    EXPECT_FALSE(p.pending_volume());
    // Each move updates state.volume at once, but the signal waits until the moves pause. Of 31,
    // 32 and 33 only the last is sent, which spares the renderer a command for every step of a
    // slider.
    for (int v : {31, 32, 33})
        p.volume_moved(v);
    EXPECT_TRUE(p.pending_volume());
    EXPECT_EQ(p.state.volume, 33);
    // Runs the event loop until the signal arrives. The 5000 ms is an upper limit for slow
    // machines, not an expected duration.
    ASSERT_TRUE(due.wait(5000));
    EXPECT_FALSE(p.pending_volume());
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(due.at(0).at(0).toInt(), 33);
}

TEST_F(PlayerTimers, PollingStartsOnceAndTicksOn) {
    Player p;
    QSignalSpy ticks(p.events(), &PlayerEvents::poll_due);
    p.set_poll_interval(5);
    EXPECT_TRUE(p.start_polling());
    // A second start is refused and the running timer stays as it is, so callers may ask again
    // without doubling the ticks.
    EXPECT_FALSE(p.start_polling());
    EXPECT_TRUE(p.state.poll_running);
    // Three ticks show that the timer repeats. Each wait returns at the next signal, and ASSERT
    // ends the test if none comes.
    while (ticks.size() < 3)
        ASSERT_TRUE(ticks.wait(5000));
}

TEST_F(PlayerTimers, ChangesAreAnnounced) {
    Player p = with_queue(2, -1);
    QSignalSpy changed(p.events(), &PlayerEvents::changed);
    p.renderer_chosen(true);
    p.track_started(track("x"), 0);
    p.poll_result(in_state("PLAYING"), at("0:00:01"));
    p.poll_result(in_state("PLAYING"), at("0:00:01")); // nothing moved
    p.remove(1);
    p.clear();
    // One each for the renderer, the track, the first poll, the removal and the clearing. The
    // repeated poll adds none, and the spy was attached after with_queue had added its rows.
    EXPECT_EQ(changed.size(), 5);
}

// The queue's ids ("t0"...) in queue order, with "*" on the marked one.
std::string layout(const Player& p) {
    std::string out;
    for (std::size_t i = 0; i < p.state.queue.size(); ++i) {
        out += (out.empty() ? "" : " ") + p.state.queue[i].object_id;
        // An index of -1 equals no row, so the text then has no star.
        if (static_cast<int>(i) == p.state.queue_index)
            out += "*";
    }
    return out;
}

TEST(QueueEditing, RemovePositions) {
    const struct {
        int index;
        // Positions refer to the queue before the call, not to one that shrinks along the way.
        // Removing {3, 1, 3, 4} from five rows takes t1, t3 and t4, returns 3, and leaves t0 and
        // the marked t2, whose index goes from 2 to 1.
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
        Player p = with_queue(5, c.index);
        EXPECT_EQ(p.remove_positions(c.removed), c.count) << c.after;
        EXPECT_EQ(layout(p), c.after);
    }
}

TEST(QueueEditing, MovePositionsBeforeADestination) {
    const struct {
        int index;
        std::vector<int> moved;
        // A gap in the old queue, from 0 to 5 for five rows, where 5 means the end. Moved rows
        // above the gap no longer count once taken out: for {4, 0} and destination 2, t0 is above,
        // so the block starts at 2 - 1 = 1 and the result is t1 t0 t4 t2 t3.
        int destination;
        std::string after;
        // Where the moved rows stand afterwards, in ascending order, so that a view can keep them
        // selected. Empty when the move was refused.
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
        Player p = with_queue(5, c.index);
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
        // Rows that cannot move still appear here. Moving {0, 1, 3} up holds 0 and 1 at the top
        // while 3 steps to 2, giving {0, 1, 2}. Moving {3, 4, 1} down holds the last two and takes
        // 1 to 2. Positions outside the queue are left out.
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
        Player p = with_queue(5, c.index);
        EXPECT_EQ(c.up ? p.move_up(c.moved) : p.move_down(c.moved), c.now) << c.after;
        EXPECT_EQ(layout(p), c.after);
    }
}

TEST(QueueEditing, ReplaceAndClearDropTheMarker) {
    Player p = with_queue(3, 1);
    p.replace({track("x"), track("y")});
    EXPECT_EQ(layout(p), "x y");
    // Marked again by hand, because replace has just dropped the marker and clear would otherwise
    // have none to drop.
    p.state.queue_index = 0;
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
        Player p = with_queue(5, 0);
        // A copy, not a reference: the edits below move or erase the row, and the answer must
        // still carry the entry that was sent.
        const upnp::MediaEntry sent = p.state.queue[2];
        // Records the request before the edit, so the player can follow the entry through it.
        // Without this record, position 2 in the answer would be read against the edited queue.
        p.queue_send_requested(2);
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
        // Still gives position 2, the one that was asked for, even when the entry stands elsewhere
        // by now. After the row above is removed, the player has to turn 2 into 1.
        p.track_started(sent, 2);
        EXPECT_EQ(p.state.queue_index, c.index_after) << c.name;
        if (c.index_after >= 0) {
            EXPECT_EQ(p.state.queue[static_cast<std::size_t>(c.index_after)].object_id, "t2")
                << c.name;
        }
    }
}

TEST(QueueEditing, AnsweredSendsInTheOrderAsked) {
    Player p = with_queue(4, -1);
    // The first send fails (no answer reaches the player), the second lands after an edit.
    p.queue_send_requested(1);
    p.queue_send_requested(3);
    p.move_positions({3}, 0);
    // After the move t3 is row 0, yet the answer names position 3, where it stood when it was
    // asked for.
    p.track_started(p.state.queue[0], 3);
    EXPECT_EQ(layout(p), "t3* t0 t1 t2");
    // The failed send's record went with it: the same position sent again is taken as asked.
    p.track_started(p.state.queue[1], 1);
    // t0 is in row 1 now. Had the record of the failed send of t1 been kept, this answer would
    // have been matched to it and would have marked row 2, where t1 has moved.
    EXPECT_EQ(p.state.queue_index, 1);

    // The same position twice in a row, an edit between: each answer finds its own entry.
    Player q = with_queue(4, -1);
    // Both sends ask for position 1, but the removal between them makes that t1 the first time and
    // t2 the second. The answers must go to the records oldest first: t1 is now row 0 and t2 is
    // row 1.
    q.queue_send_requested(1); // t1
    q.remove(0);
    q.queue_send_requested(1); // t2
    q.track_started(track("t1"), 1);
    EXPECT_EQ(q.state.queue_index, 0);
    q.track_started(track("t2"), 1);
    EXPECT_EQ(q.state.queue_index, 1);

    // Sends outside the queue, and unrecorded ones, keep their position when it is valid.
    Player r = with_queue(2, -1);
    r.track_started(track("elsewhere"), -1);
    EXPECT_EQ(r.state.queue_index, -1);
    r.track_started(r.state.queue[1], 1);
    EXPECT_EQ(r.state.queue_index, 1);
    // Position 7 does not exist in a queue of two. The old mark on row 1 goes too, since that
    // entry is no longer the last one sent.
    r.track_started(track("gone"), 7);
    EXPECT_EQ(r.state.queue_index, -1) << "never a position outside the queue";
}

TEST(QueueEditing, InsertKeepsTheMarkerOnItsEntry) {
    const struct {
        int index;
        // Held between 0 and the queue's length, so 9 becomes 3 and -4 becomes 0. A marker at or
        // below the insertion point moves by the number inserted: two entries at 0 take it from 1
        // to 3. One inserted right after it leaves it in place.
        int position;
        int count;
        std::string after;
        // The row where the first new entry ended up, after the position was held in range, or -1
        // when nothing was inserted.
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
        Player p = with_queue(3, c.index);
        std::vector<upnp::MediaEntry> tracks;
        for (int i = 0; i < c.count; ++i)
            tracks.push_back(track("x" + std::to_string(i)));
        QSignalSpy inserted(p.events(), &PlayerEvents::queue_inserted);
        EXPECT_EQ(p.insert(c.position, tracks), c.first) << c.after;
        EXPECT_EQ(layout(p), c.after);
        if (c.count > 0) {
            ASSERT_EQ(inserted.size(), 1) << c.after;
            // The signal carries the row actually used, not the one asked for, because listeners
            // need a row that exists in their copy of the queue.
            EXPECT_EQ(inserted.at(0).at(0).toInt(), c.first);
            EXPECT_EQ(inserted.at(0).at(1).toInt(), c.count);
        } else {
            EXPECT_TRUE(inserted.isEmpty());
        }
    }

    // A send on its way lands on the entry sent, wherever an insert moved it.
    Player p = with_queue(3, -1);
    // Recorded at row 1, then pushed to row 2 by the insert at 0. The answer still says 1, and the
    // mark must land on t1 in row 2.
    p.queue_send_requested(1);
    p.insert(0, {track("x")});
    p.track_started(track("t1"), 1);
    EXPECT_EQ(layout(p), "x t0 t1* t2");
}

TEST(QueueEditing, PendingSendsStayBounded) {
    Player p = with_queue(2, -1);
    // None of these sends gets an answer, so without a limit their records would pile up.
    for (int i = 0; i < 1000; ++i)
        p.queue_send_requested(0); // every one fails
    p.move_down({0});
    p.track_started(track("t0"), 0);
    // t0 went from row 0 to row 1, and the answer names position 0. Finding it there shows that
    // trimming old records still leaves one that follows the move; an unrecorded answer would have
    // marked row 0.
    EXPECT_EQ(p.state.queue_index, 1);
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
        Player p = with_queue(5, -1);
        p.track_started(p.state.queue[2], 2);
        // Neither adding the five entries nor sending one leaves anything to undo.
        EXPECT_FALSE(p.undo_step()) << c.name;
        QSignalSpy undo_changed(p.events(), &PlayerEvents::undo_changed);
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
        // The signal names the kind of edit that undo would take back next, and carries no value
        // once there is none.
        EXPECT_EQ(undo_changed.at(0).at(0).value<std::optional<QueueEdit>>(),
                  std::optional<QueueEdit>(c.edit));

        // Taken before undo(), because the signal reports how many rows of the edited queue go
        // away: 0 after clear, 3 after remove, 2 after replace.
        const int edited_size = static_cast<int>(p.state.queue.size());
        QSignalSpy reordered(p.events(), &PlayerEvents::queue_reordered);
        QSignalSpy inserted(p.events(), &PlayerEvents::queue_inserted);
        ASSERT_TRUE(p.undo()) << c.name;
        EXPECT_EQ(layout(p), "t0 t1 t2* t3 t4") << c.name;
        // Told as the rows of the edited queue going and the restored ones coming.
        ASSERT_EQ(reordered.size(), 1);
        // An empty order means that no row of the edited queue is kept, even those that are also
        // in the restored one. Listeners drop all rows first and then take in the five.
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
    Player p = with_queue(3, -1);
    p.remove_positions({7});
    // Moving, adding and inserting do change the queue but record no step, because they lose no
    // entries. The removal above does not count either, as position 7 is outside the queue.
    p.move_down({0});
    p.add(track("x"));
    p.insert(0, {track("y")});
    Player empty;
    empty.clear();
    EXPECT_FALSE(p.undo_step());
    EXPECT_FALSE(empty.undo_step());
}

TEST(QueueUndo, NewestFirstAndBounded) {
    Player p = with_queue(30, -1);
    for (int i = 0; i < 25; ++i)
        p.remove(0);
    EXPECT_EQ(layout(p), "t25 t26 t27 t28 t29");
    int undone = 0;
    while (p.undo())
        ++undone;
    EXPECT_EQ(undone, static_cast<int>(core::QUEUE_UNDO_STEPS));
    // The 25 removals went from 30 entries down to 5. The steps that were kept bring back t5 to
    // t24, while the five oldest, which took t0 to t4, were dropped.
    EXPECT_EQ(p.state.queue.size(), 25u) << "the queue before the oldest step kept";
    EXPECT_EQ(p.state.queue.front().object_id, "t5");

    // Steps holding too many entries together: the oldest go first, the newest always stays.
    const int big = static_cast<int>(core::QUEUE_UNDO_ENTRIES / 2) + 1;
    // One such queue holds just over half of the entry limit, so two together exceed it. With a
    // limit of 100, big would be 51 and two steps would hold 102.
    Player q = with_queue(big, -1);
    q.clear();
    q.add_all(std::vector<upnp::MediaEntry>(static_cast<std::size_t>(big), track("b")));
    q.clear();
    EXPECT_TRUE(q.undo());
    EXPECT_EQ(q.state.queue.size(), static_cast<std::size_t>(big));
    // The entries are the second batch, so the step dropped to stay within the limit was the first
    // clear.
    EXPECT_EQ(q.state.queue.front().object_id, "b");
    EXPECT_FALSE(q.undo());
}

// After an undo the marker stands on the entry last sent, if the restored queue holds it.
TEST(QueueUndo, TheMarkerFindsTheEntryLastSent) {
    enum After { Nothing, AlbumFromHere, LibraryTrack };
    const struct {
        const char* name;
        std::vector<std::string> queue;
        // Also the row that a Remove case takes away, so that the entry last sent is itself the
        // one removed and brought back.
        int sent; // queue position sent before the edit, -1 none
        QueueEdit edit;
        After after;
        // Clearing or removing drops the mark, and undo sets it anew. For {"a", "b", "a"} with row
        // 2 sent it must return to 2, so matching by content alone, which would stop at row 0, is
        // not enough. A track sent from outside the queue since then has no row of its own and is
        // found by its content: "c" gives 2.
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
        Player p;
        for (const std::string& id : c.queue)
            p.add(track(id));
        if (c.sent >= 0)
            p.track_started(p.state.queue[static_cast<std::size_t>(c.sent)], c.sent);
        if (c.edit == QueueEdit::Clear)
            p.clear();
        else if (c.edit == QueueEdit::Remove)
            p.remove_positions({c.sent});
        else
            p.replace({track("x"), track("y")});
        if (c.after == AlbumFromHere)
            p.track_started(p.state.queue[0], 0);
        else if (c.after == LibraryTrack)
            p.track_started(track("c"), -1);
        ASSERT_TRUE(p.undo()) << c.name;
        EXPECT_EQ(p.state.queue_index, c.marker) << c.name;
    }

    // A send on its way during the undo lands on its entry in the restored queue.
    Player p = with_queue(3, -1);
    p.clear();
    p.add(track("t2"));
    // Asked for while the queue holds only t2, at row 0. Undo brings back three rows with t2 at
    // row 2, so the answer for position 0 has to mark row 2 and not t0.
    p.queue_send_requested(0);
    p.undo();
    p.track_started(track("t2"), 0);
    EXPECT_EQ(layout(p), "t0 t1 t2*");
}

} // namespace
