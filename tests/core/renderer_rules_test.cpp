// The renderer's rules: the end-of-track rule and the advance it asks of the queue, as a table
// of events; which transport commands make sense in which state; the renderer's health on the
// status line.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

#include "core/play/renderer_rules.h"
#include "queue_entries.h"

namespace {

using core::Queue;
using core::RendererRules;
using core::Step;
using core::STUCK_POLLS_BEFORE_WARNING;

using queue_testing::track;

// A queue of tracks t0, t1... and the rules reading it, with the marker on `index` (-1: none).
struct Rig {
    // Declared before `rules`, which is built on it: members are constructed in declaration order
    // and destroyed in reverse, so the queue is there for as long as the rules that read it.
    Queue queue;
    RendererRules rules{queue};

    // With no arguments the queue is empty, which suits the tests that only send a track from
    // outside the queue. The marker set here is told to the queue alone; the rules hear of a track
    // only through `start`.
    explicit Rig(int count = 0, int index = -1) {
        for (int i = 0; i < count; ++i)
            queue.add(track("t" + std::to_string(i)));
        // `index` has to be below `count`, since the entry is looked up without a bounds check.
        if (index >= 0)
            queue.track_started(queue.entries()[static_cast<std::size_t>(index)], index);
    }
    // A track sent and started, from queue position `position` or (-1) not, as the transport
    // tells both.
    void start(const upnp::MediaEntry& entry, int position) {
        // Queue and rules are both told, because each keeps its own part: the queue the position
        // to count on from, the rules the track now on the renderer. The position decides what
        // follows, not the entry: the tests send a track "x" at position 0 and expect position 1
        // next.
        queue.track_started(entry, position);
        rules.track_started(entry);
    }
};

// Events in order and the advance each poll asks for.
TEST(RendererRules, OnlyPlayingThenStoppedAdvances) {
    // `position` is read for "send" only. `advance` and `manual_stop_after` are compared after
    // each event, so an event that is not a poll has to carry an empty step, and a pending stop
    // has to be repeated on each event it lasts through.
    struct Event {
        const char* what; // "send q", "send", "stop", "play", "poll STATE", "clear"
        int position;
        Step advance;
        bool manual_stop_after;
    };
    // In the first story the second send goes to position 2, the last of three, so its end gives
    // EndOfQueue; the STOPPED after that gives nothing, as that end has already been reported. In
    // the story with Stop while paused, Play takes the pending stop back, so the later end
    // advances to 1 like any other.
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
        // A fresh rig for each story, so that a pending stop or an end already reported cannot
        // leak into the next one. Three tracks leave room to tell "play the next" from "end of
        // queue".
        Rig p(3, -1);
        for (const auto& e : stories[s]) {
            SCOPED_TRACE("story " + std::to_string(s) + ": " + e.what);
            const std::string what = e.what;
            // Stays empty unless the event is a poll, so the comparison below also holds the other
            // events to an empty step in the table.
            Step advance;
            if (what == "send") {
                // The send is announced before the track is reported as started, and this order
                // matters to anyone copying the sequence. The other tests call `start` alone.
                p.rules.send_started();
                p.start(track("x"), e.position);
            } else if (what == "stop") {
                p.rules.stop_pressed();
            } else if (what == "play") {
                p.rules.play_pressed();
            } else if (what == "clear") {
                // The clear goes to the queue and not to the rules. The STOPPED that follows must
                // give an empty step, not EndOfQueue, although a track was playing.
                p.queue.clear();
            } else {
                // Whatever matches no word above is taken for a poll, and `substr(5)` cuts off
                // "poll " to leave the state: "poll PLAYING" gives "PLAYING". A mistyped event of
                // fewer than five letters makes `substr` throw std::out_of_range instead of
                // passing unnoticed.
                upnp::TransportInfo t;
                t.state = what.substr(5);
                // The empty position gives no time at all, which keeps these stories on the plain
                // end-of-track rule. A time of 0:00:00 here would bring in the rule for tracks
                // that never played.
                advance = p.rules.poll_result(t, upnp::PositionInfo{}).advance;
                EXPECT_EQ(p.rules.state(), core::parse_transport_state(t.state));
            }
            EXPECT_EQ(advance, e.advance);
            EXPECT_EQ(p.rules.manual_stop(), e.manual_stop_after);
        }
    }
}

// Elapsed time, duration and percentage from one poll. 60 s of 240 s is 25%. 300 s of 240 s would
// be 125%, so the progress stops at 100 while the elapsed time is still shown as 300. Where the
// renderer gives no usable duration, the track's own stands in: 60 s of 120 s is 50%. With
// neither, the duration and progress are 0, so nothing is divided by zero, and text that is no
// time counts as 0.
TEST(RendererRules, PollFigures) {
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
        Rig p;
        // The track carries a duration of its own, the fallback for a poll without one; -1 keeps
        // it out of the queue, which is empty here.
        p.start(track("x", c.track_duration), -1);
        upnp::PositionInfo position;
        position.rel_time = c.rel_time;
        position.duration = c.duration;
        const auto view = p.rules.poll_result(upnp::TransportInfo{}, position);
        EXPECT_EQ(view.elapsed, c.elapsed) << c.rel_time;
        EXPECT_EQ(view.duration, c.shown_duration) << c.duration;
        EXPECT_EQ(view.progress, c.progress) << c.rel_time << " " << c.duration;
    }
}

upnp::TransportInfo in_state(const std::string& state) {
    return {state, "OK"};
}

// The defaults describe a three-minute track whose URI the renderer does not name. A poll without
// a URI still counts as being about our track, unless an earlier poll did name it: then the
// missing URI can mean that the renderer dropped it.
upnp::PositionInfo at(const std::string& rel_time, const std::string& duration = "0:03:00",
                      const std::string& uri = "") {
    upnp::PositionInfo p;
    p.rel_time = rel_time;
    p.duration = duration;
    p.uri = uri;
    return p;
}

// What the rows pin down: Next needs a queue position to go to, so it is on with no track sent yet
// and off on the last one, and it does not need a renderer. Previous needs a position before the
// marker. Seek needs a known duration and a renderer that plays or is paused, whoever sent the
// track. Play resumes once a track of ours was sent; before that it starts the queue, if there is
// one.
TEST(RendererAbilities, FollowTheState) {
    const struct {
        const char* name;
        bool renderer;
        int count, index; // queue size and position sent (-1: none)
        bool sent;        // a track was sent to this renderer
        const char* state;
        const char* duration; // reported by the last poll
        // The rows fill these by position, in this order, so a new flag needs a value at the same
        // place in each row.
        bool play, pause, stop, next, previous, seek;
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
        Rig p(c.count, -1);
        // Comes before the send, because choosing a renderer forgets which track was sent. The
        // other way round, the rows with a sent track would expect Resume and get a queue start.
        p.rules.renderer_chosen(c.renderer);
        if (c.sent)
            p.start(track("x"), c.index);
        // Polled even in the rows without a renderer, where the empty state and duration must not
        // switch anything on.
        p.rules.poll_result(in_state(c.state), at("0:00:10", c.duration));
        EXPECT_EQ(p.rules.can_play(), c.play);
        EXPECT_EQ(p.rules.can_pause(), c.pause);
        EXPECT_EQ(p.rules.can_stop(), c.stop);
        EXPECT_EQ(p.rules.can_go_next(), c.next);
        EXPECT_EQ(p.rules.can_go_previous(), c.previous);
        EXPECT_EQ(p.rules.can_seek(), c.seek);
        // With no row selected the start falls to position 0, as in the rows that expect {Play,
        // 0}.
        EXPECT_EQ(p.rules.play_step(std::nullopt), c.play_step);
        // Pause makes sense exactly while it plays; Stop while it plays or pauses.
        EXPECT_EQ(p.rules.playback() == core::RendererRules::Playback::Playing, c.pause);
        // TRANSITIONING counts as playing: its row expects both Pause and Stop, so `playback()`
        // has to say Playing there.
        EXPECT_EQ(p.rules.playback() != core::RendererRules::Playback::Stopped, c.stop);
    }
}

// With no queue and nothing of ours sent, Play is offered only for what the renderer reports
// holding: a renderer refuses Play with nothing loaded.
TEST(RendererAbilities, PlayNeedsSomethingToPlay) {
    // A named URI decides only while the renderer is stopped. With NO_MEDIA_PRESENT it is ignored
    // as stale, and a renderer that is paused, playing or in transition has something loaded even
    // if it names nothing. A queue to start or a track of ours already sent is enough by itself.
    const struct {
        const char* name;
        int queue;
        bool sent;
        const char* state; // nullptr: no poll yet
        const char* uri;   // the TrackURI the poll names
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
        Rig p(c.queue, -1);
        p.rules.renderer_chosen(true);
        if (c.sent)
            p.start(track("x"), -1);
        // Without a poll the rules know only that a renderer was chosen, and that alone must not
        // offer Play.
        if (c.state)
            p.rules.poll_result(in_state(c.state), at("0:00:10", "0:03:00", c.uri));
        EXPECT_EQ(p.rules.can_play(), c.play);
        // Toggle is on whenever either of its two halves is, so it needs no column of its own.
        EXPECT_EQ(p.rules.can_toggle(), c.play || p.rules.can_pause());
    }

    // What another renderer held says nothing of the one chosen now.
    Rig p;
    p.rules.renderer_chosen(true);
    p.rules.poll_result(in_state("STOPPED"), at("0:00:10", "0:03:00", "http://x/t.mp3"));
    ASSERT_TRUE(p.rules.can_play());
    // The argument is `true` as before, yet the call still counts as a new choice: what the last
    // poll reported is dropped and Play goes off until the next poll.
    p.rules.renderer_chosen(true);
    EXPECT_FALSE(p.rules.can_play());
    // The renderer's track goes away: Play goes with it, and the drivers hear of it.
    p.rules.poll_result(in_state("STOPPED"), at("0:00:10", "0:03:00", "http://x/t.mp3"));
    // Attached after the poll that names the track, so it counts the next poll alone. That poll
    // repeats state, time and duration and differs only in the URI, so the one signal comes from
    // losing the track.
    QSignalSpy changed(&p.rules, &RendererRules::changed);
    p.rules.poll_result(in_state("STOPPED"), at("0:00:10", "0:03:00", ""));
    EXPECT_FALSE(p.rules.can_play());
    EXPECT_EQ(changed.size(), 1);
}

TEST(RendererAbilities, PlayStartsTheSelectedRowUntilATrackIsSent) {
    Rig p(3, -1);
    p.rules.renderer_chosen(true);
    // The selected row is used only if it is a position in the queue; with three tracks, row 7
    // falls back to position 0.
    EXPECT_EQ(p.rules.play_step(2), (Step{Step::Play, 2}));
    EXPECT_EQ(p.rules.play_step(7), (Step{Step::Play, 0})) << "a row that is no queue position";
    p.start(track("x"), 2);
    // Once a track was sent, Play belongs to that track: the selected row 1 is ignored and the
    // step is Resume.
    EXPECT_EQ(p.rules.play_step(1), Step{Step::Resume});
    // Another renderer holds none of our tracks.
    p.rules.renderer_chosen(true);
    EXPECT_EQ(p.rules.play_step(1), (Step{Step::Play, 1}));
}

TEST(RendererAbilities, SeekTargetsStayWithinTheTrack) {
    Rig p;
    p.rules.renderer_chosen(true);
    p.start(track("x"), -1);
    // Seeking works from the last poll: 60 s elapsed of 180 s are the figures behind the expected
    // values below.
    p.rules.poll_result(in_state("PLAYING"), at("0:01:00", "0:03:00"));
    // A fraction of the duration: 0.5 of 180 s is 90 s. Fractions below 0 or above 1 are held to
    // the ends, 0 and 180.
    EXPECT_EQ(p.rules.seek_point(0.5), 90);
    EXPECT_EQ(p.rules.seek_point(-0.2), 0);
    EXPECT_EQ(p.rules.seek_point(1.5), 180);
    // Steps count from the elapsed time: 60 + 10 = 70 and 60 - 10 = 50. Larger ones are cut at the
    // ends, so 60 - 100 gives 0 and 60 + 500 gives 180.
    EXPECT_EQ(p.rules.seek_step(core::SEEK_STEP_SECONDS), 70);
    EXPECT_EQ(p.rules.seek_step(-core::SEEK_STEP_SECONDS), 50);
    EXPECT_EQ(p.rules.seek_step(-100), 0);
    EXPECT_EQ(p.rules.seek_step(500), 180);
    // A seek moves the base for the next step at once, without waiting for a poll. From 175 s a
    // step of 10 reaches 185 and is cut to 180; from the old 60 s it would have given 70.
    p.rules.sought(175);
    EXPECT_EQ(p.rules.seek_step(10), 180);
}

// What the status line learns from polls, poll by poll.
TEST(RendererHealth, StatusLineNews) {
    // An empty `status` means that the poll brings no news, so the line keeps what it shows. The
    // texts are compared in full, so rewording a message means changing it here too.
    struct Poll {
        const char* state; // nullptr: the poll failed
        const char* rel_time;
        std::optional<std::string> status;
        std::int64_t silent_ms = 0; // for a failed poll: since the renderer last answered
    };
    const std::string silent = "Renderer not answering";
    const std::string stuck = "Renderer is not playing this track";
    struct Story {
        const char* name;
        std::function<void(Rig&)> before;
        std::vector<Poll> polls;
    };
    const auto sent = [](Rig& p) { p.start(track("x"), -1); };
    const auto nothing = [](Rig&) {};
    // These failures carry a silence of 0 ms, so only their count can trigger the message: four
    // say nothing, the fifth does.
    std::vector<Poll> five_failures(5, Poll{nullptr, "", std::nullopt});
    five_failures.back().status = silent;
    std::vector<Poll> silent_then_back = five_failures;
    // The sixth failure adds nothing, as the message is given once per silence. The answer after
    // it is news even though no state was seen before, and it replaces the message with "Paused".
    // One more failure then says nothing, because the count has started again.
    silent_then_back.push_back({nullptr, "", std::nullopt});
    silent_then_back.push_back({"PAUSED_PLAYBACK", "0:00:10", "Paused"});
    silent_then_back.push_back({nullptr, "", std::nullopt});
    // Eight failures in all, but the good poll in the middle splits them into four and four, and
    // neither run reaches five.
    std::vector<Poll> four_failures(4, Poll{nullptr, "", std::nullopt});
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
    // Only the poll that completes the count carries the warning; the ones before it are silent.
    std::vector<Poll> stuck_polls(STUCK_POLLS_BEFORE_WARNING,
                                  Poll{"PLAYING", "0:00:00", std::nullopt});
    stuck_polls.back().status = stuck;
    stuck_polls.push_back({"PLAYING", "0:00:00", std::nullopt}); // said once
    // One poll short of the limit, then a second of progress, then one short again. The total is
    // above the limit, yet nothing is said, because the moved position starts the count afresh.
    std::vector<Poll> moving(STUCK_POLLS_BEFORE_WARNING - 1,
                             Poll{"PLAYING", "0:00:00", std::nullopt});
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
         [](Rig& p) {
             p.start(track("x"), -1);
             // The press comes before the poll that shows its effect, which is how the rules tell
             // a pause asked for here from one the renderer made by itself. Only the latter puts
             // "Paused" on the line.
             p.rules.pause_pressed();
         },
         {{"PAUSED_PLAYBACK", "0:00:06", std::nullopt}}},
        {"our stop",
         [](Rig& p) {
             p.start(track("x"), -1);
             p.rules.stop_pressed();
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
        Rig p;
        // Has to precede `before`: choosing a renderer afterwards would forget the track the story
        // sends, and the stories about our own track would lose their subject.
        p.rules.renderer_chosen(true);
        story.before(p);
        for (std::size_t i = 0; i < story.polls.size(); ++i) {
            SCOPED_TRACE(std::string(story.name) + ", poll " + std::to_string(i));
            const Poll& poll = story.polls[i];
            // A null state stands for a poll without an answer and goes to `poll_failed`, which
            // takes only the length of the silence. Both calls return the news in the same form,
            // so one expectation covers them.
            const std::optional<std::string> status =
                poll.state ? p.rules.poll_result(in_state(poll.state), at(poll.rel_time)).status
                           : p.rules.poll_failed(poll.silent_ms);
            EXPECT_EQ(status, poll.status);
        }
    }
}

// The end of a track that never played (its time never past 0:00) is a failure: said, the
// queue moves on once, and a second in a row stops it. A renderer that gives no time at all
// keeps the plain rule; another controller's track moves nothing.
TEST(RendererEnd, TracksThatNeverPlayed) {
    struct Poll {
        const char* state;
        const char* rel_time;
        const char* uri; // "" for ours
        // Checked apart from `status`: the second failure in a row still names the track that
        // failed but gives no step.
        Step advance;
        std::optional<std::string> status;
    };
    const Step next{Step::Play, 1};
    // Put together from the renderer's name, set below, and the title of the track sent.
    const std::string a_failed = "Kitchen could not play x";
    const struct {
        const char* name;
        // A track that played breaks the run: after one failure, a track that reached 0:00:02
        // advances as usual.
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
        // Three tracks with the marker on the first, so that a missing advance comes from the rule
        // on failures and not from the end of the queue.
        Rig p(3, -1);
        p.rules.renderer_chosen(true);
        p.rules.set_renderer_name("Kitchen");
        // One STOPPED at 0:00:00 straight after the start is enough to count as a track that never
        // played. The results go unchecked here, since the story "stopped at once" covers them.
        for (int i = 0; i < story.failures_before; ++i) {
            p.start(track("x"), 0);
            p.rules.poll_result(in_state("STOPPED"), at("0:00:00"));
        }
        // Sent at position 0 again, so `next` is position 1 however many failures came before.
        p.start(track("x"), 0);
        for (std::size_t i = 0; i < story.polls.size(); ++i) {
            SCOPED_TRACE(std::string(story.name) + ", poll " + std::to_string(i));
            const Poll& poll = story.polls[i];
            const auto view =
                p.rules.poll_result(in_state(poll.state), at(poll.rel_time, "0:03:00", poll.uri));
            EXPECT_EQ(view.advance, poll.advance);
            EXPECT_EQ(view.status, poll.status);
        }
    }
}

// A renderer that restarts reports STOPPED with no track: our track was interrupted, not ended.
TEST(RendererHealth, ATrackTheRendererDroppedHasNotEnded) {
    const std::string uri = track("x").resource;
    const std::string interrupted = "Renderer stopped: the track was interrupted";
    // By default a poll finds the track 10 s in and comes 1 s after the one before, far from the
    // end of a three-minute track, so a STOPPED without a URI reads as an interruption.
    struct Poll {
        const char* state;
        std::string uri;
        Step advance;
        std::optional<std::string> status;
        const char* rel_time = "0:00:10";
        std::int64_t silent_ms = 1000; // since the poll before
    };
    struct Story {
        const char* name;
        int position; // queue position sent, or -1
        std::vector<Poll> polls;
        bool lost;
        Step play; // what Play does afterwards
    };
    // The last point heard plus the time since then decides between ended and interrupted, against
    // 180 s. From 0:01:00 a gap of 125 s reaches 185 s, so the track ran out and the queue
    // advances; a gap of 20 s reaches only 80 s, so it was interrupted. From 0:02:58 the default
    // second reaches 179 s, which is near enough to count as the end. After a loss Play sends the
    // same position again, while a track from outside the queue has none and keeps Resume.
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
        Rig p(3, -1);
        p.rules.renderer_chosen(true);
        // The renderer names the URI it was sent.
        upnp::MediaEntry sent = story.position < 0
                                    ? track("x")
                                    : p.queue.entries()[static_cast<std::size_t>(story.position)];
        // `sent` is a copy, so the queue's entry keeps its own resource. The polls have to name
        // exactly the URI that was sent, or they would be taken for another controller's track.
        sent.resource = uri;
        p.start(sent, story.position);
        for (std::size_t i = 0; i < story.polls.size(); ++i) {
            SCOPED_TRACE(std::string(story.name) + ", poll " + std::to_string(i));
            const Poll& poll = story.polls[i];
            const auto view = p.rules.poll_result(
                in_state(poll.state), at(poll.rel_time, "0:03:00", poll.uri), poll.silent_ms);
            EXPECT_EQ(view.advance, poll.advance);
            EXPECT_EQ(view.status, poll.status);
        }
        SCOPED_TRACE(story.name);
        EXPECT_EQ(p.rules.track_lost(), story.lost);
        EXPECT_EQ(p.rules.play_step(std::nullopt), story.play);
        if (story.position >= 0) {
            // The rules only ask for an advance and leave the marker where it was; it moves when
            // the next track is reported as started. So the position after the sent one is still
            // next, whether that track ended or was lost.
            EXPECT_EQ(p.queue.next(), (Step{Step::Play, story.position + 1}));
        }
        // A new send starts afresh.
        p.start(p.queue.entries()[2], 2);
        EXPECT_FALSE(p.rules.track_lost());
        // This poll brings the track to 179 s of 180 s, so the STOPPED without a URI after it is
        // an end and not an interruption. Position 2 is the last of three, hence EndOfQueue.
        p.rules.poll_result(in_state("PLAYING"),
                            at("0:02:59", "0:03:00", p.queue.entries()[2].resource));
        EXPECT_EQ(p.rules.poll_result(in_state("STOPPED"), at("0:00:00", "0:03:00", "")).advance,
                  Step{Step::EndOfQueue});
    }
}

TEST(RendererHealth, AnotherUriIsNotOurTrack) {
    Rig p;
    p.rules.renderer_chosen(true);
    p.start(track("x"), -1);
    // Keeps the latest message given in either loop, so a warning on any poll is caught and not
    // just one on the last.
    std::optional<std::string> said;
    // Two polls more than the limit, so the silence cannot come from counting one too few.
    for (int i = 0; i < STUCK_POLLS_BEFORE_WARNING + 2; ++i)
        if (auto s = p.rules
                         .poll_result(in_state("PLAYING"),
                                      at("0:00:00", "0:03:00", "http://elsewhere/y"))
                         .status)
            said = s;
    EXPECT_FALSE(said);
    // The full count is run again with our own URI, so the test does not rest on the earlier polls
    // having counted for anything.
    for (int i = 0; i < STUCK_POLLS_BEFORE_WARNING; ++i)
        if (auto s =
                p.rules
                    .poll_result(in_state("PLAYING"), at("0:00:00", "0:03:00", track("x").resource))
                    .status)
            said = s;
    EXPECT_EQ(said, "Renderer is not playing this track");
}

TEST(RendererRules, ChangesAreAnnounced) {
    Rig p(2, -1);
    // The transport hears both: the rules' changes and the queue's edits.
    QSignalSpy changed(&p.rules, &RendererRules::changed);
    QSignalSpy edited(&p.queue, &Queue::edited);
    p.rules.renderer_chosen(true);
    p.start(track("x"), 0);
    p.rules.poll_result(in_state("PLAYING"), at("0:00:01"));
    p.rules.poll_result(in_state("PLAYING"), at("0:00:01")); // nothing moved
    p.queue.remove(1);
    p.queue.clear();
    // Six calls follow the spies and five announcements are expected: the repeated poll changes
    // nothing and has to stay silent. Only the sum is checked, so it does not show which of the
    // two signals a missing or extra one belongs to.
    EXPECT_EQ(changed.size() + edited.size(), 5);
}

} // namespace
