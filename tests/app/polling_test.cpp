// Renderer polling, the labels it moves, and the automatic advance through the queue.

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "player_fixture.h"

namespace {

using namespace testing_window;
using namespace std::chrono_literals;

// Drives the window's polling of a fake renderer and checks what each result does to the labels,
// the status line and the queue. A test sets the fake's state, position or fault; a poll reads
// them with GetTransportInfo and then GetPositionInfo; the test then looks at the window and at
// the renderer's record of requests. Tests on Polling let the real timer tick and wait for
// requests or states, while PollResult and Health keep it held and make each poll with poll_once.
// Results are handled on the event loop, so checks come after settle, pump or a wait.
class Polling : public PlayerTest {
  protected:
    // Keeps SetUp from calling hold_polling, which would mark polling as started with an interval
    // too long to tick.
    bool polling() const override { return true; }

    const std::vector<upnp::MediaEntry> tracks = {
        item("a", "A", "0:03:00"), item("b", "B", "0:03:00"), item("c", "C", "0:03:00")};

    // Plays queue position 0 and waits until a poll begun after the send has been handled.
    void play_first_of(std::size_t count) {
        // The range is cut from tracks without a check, so count may be at most 3; a count of 2
        // queues A and B.
        fill_queue(std::vector<upnp::MediaEntry>(tracks.begin(),
                                                 tracks.begin() + static_cast<long>(count)));
        // The elapsed label takes 0:05 from the renderer's position answer, so seeing it below
        // shows that a poll was handled while the track played. The tests then end the track from
        // a known state.
        renderer.set_position("0:00:05", "0:03:00");
        window->transport().play_position(0);
        settle();
        ASSERT_EQ(window->transport().queue_index(), 0);
        ASSERT_TRUE(
            wait_until([&] { return window->now_playing_pane()->elapsed_text() == "0:05"; }));
    }

    // The track ends on the renderer: the next poll reports it stopped.
    void track_ends() { renderer.set_transport_state("STOPPED"); }

    // Counts run over the whole record, not from the call: the first track is send 1, so the first
    // advance is awaited as 2. More sends than asked for also pass, hence the exact count_of
    // checks in the tests.
    bool wait_for_sends(std::size_t count) {
        return wait_for(renderer, "SetAVTransportURI", count);
    }
};

TEST_F(Polling, AskedOnceASecondOnePollAtATime) {
    // The first poll's transport request is held for 2.5 s: ticks meanwhile start nothing.
    renderer.set_fault("GetTransportInfo", {fake::Fault::Delay, 2500ms, 1});
    // start() is not used here: it clears the record once the volume is read, and the first poll's
    // requests could be lost with it.
    start_with({server_record(server, "Music Box")}, {renderer_record(renderer, "Kitchen")});

    struct Seen {
        std::string action;
        qint64 at;
    };
    // The time is taken when the waiting loop notices a request, not when the renderer got it, so
    // the limits below leave room on both sides.
    std::vector<Seen> seen;
    bool busy_while_held = false;
    QElapsedTimer clock;
    clock.start();
    // Volume and mute reads may fall between two polls; without them the record should alternate
    // strictly between the two polling actions.
    const auto polls = [&] {
        std::vector<fake::RecordedRequest> out;
        for (auto& r : renderer.soap_requests())
            if (r.soap_action() != "GetVolume" && r.soap_action() != "GetMute")
                out.push_back(r);
        return out;
    };
    ASSERT_TRUE(wait_until(
        [&] {
            // The record only grows here, so entries past seen.size() are the new ones: with 3
            // seen and 5 recorded, indexes 3 and 4 get the current time.
            const auto all = polls();
            for (std::size_t i = seen.size(); i < all.size(); ++i)
                seen.push_back({describe(all[i]), clock.elapsed()});
            // While one request is known, its answer is still being held and a poll has to be in
            // flight. One sighting is enough, so the flag is never set back.
            if (seen.size() == 1)
                busy_while_held = busy_while_held || window->transport().poll_in_flight();
            // Eight requests make four polls, the transport requests at indexes 0, 2, 4 and 6.
            return seen.size() >= 8;
        },
        15000));

    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].action,
                  i % 2 == 0 ? "GetTransportInfo(InstanceID=0)" : "GetPositionInfo(InstanceID=0)")
            << i;
    EXPECT_TRUE(busy_while_held);
    // The answer is held for 2500 ms; 2300 allows for the first request being noticed a little
    // late.
    EXPECT_GE(seen[1].at - seen[0].at, 2300)
        << "the position request waits for the transport answer";
    // Later polls come about once a second, each after the one before has ended.
    for (std::size_t i = 4; i < seen.size(); i += 2) {
        // Compares transport requests of neighbouring polls: 4 with 2, then 6 with 4. The gap from
        // 0 to 2 is left out because it contains the held answer.
        const qint64 gap = seen[i].at - seen[i - 2].at;
        EXPECT_GE(gap, 850) << i;
        EXPECT_LE(gap, 2500) << i;
    }
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Polling, WithoutARendererTicksSendNothing) {
    fake::FakeRenderer other("Hall");
    // With two renderers found none is chosen for the user, unlike the single one in start(), so
    // polling runs without a target.
    start_with({server_record(server, "Music Box")},
               {renderer_record(renderer, "Kitchen"), renderer_record(other, "Hall")});
    ASSERT_TRUE(wait_until([&] { return window->transport().polling(); }, 3000));
    // Long enough for about two ticks, so an empty record means that ticks sent nothing, not that
    // none came.
    pump(2500);
    EXPECT_TRUE(renderer.soap_requests().empty());
    EXPECT_TRUE(other.soap_requests().empty());
    EXPECT_FALSE(window->transport().poll_in_flight());

    // Ticks went on meanwhile: choosing a renderer now gets it polled without anything else.
    window->devices_pane()->renderer_combo()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    Q_EMIT window->devices_pane()->renderer_combo()->activated(1);
    settle();
    // GetPositionInfo is the second request of a poll, so its arrival shows that the transport
    // request was answered as well.
    EXPECT_TRUE(wait_for(other, "GetPositionInfo", 1, 4000));
    EXPECT_TRUE(renderer.soap_requests().empty());
}

// Leaves polling() at false, so no tick can change a label between poll_once and the checks.
class PollResult : public PlayerTest {};

// The duration shown is the renderer's when it is a time above zero, else that of the track sent,
// else 0:00. Progress is elapsed over that duration in percent: 60 s of 180 s gives 33, and 300 s
// of 240 s would be 125 but stops at 100. Without a duration it is 0.
TEST_F(PollResult, LabelsAndProgress) {
    struct Case {
        std::string rel_time, duration;
        // Nullopt sends nothing and keeps what the window knows, while an empty string sends a
        // track without a duration, which replaces the one known before.
        std::optional<std::string> track_duration; // of the track sent, when one is
        QString elapsed, shown_duration;
        int progress;
    };
    // Cases without a track sent come first: once one is, the window always knows one.
    const std::vector<Case> cases = {
        {"0:01:00", "0:04:00", std::nullopt, "1:00", "4:00", 25},
        {"0:00:30", "", std::nullopt, "0:30", "0:00", 0},
        {"0:05:00", "0:04:00", std::nullopt, "5:00", "4:00", 100},
        {"1:00:00", "2:00:00", std::nullopt, "1:00:00", "2:00:00", 50},
        {"NOT_IMPLEMENTED", "0:03:00", std::nullopt, "0:00", "3:00", 0},
        {"0:01:00", "0:03:00", "0:09:00", "1:00", "3:00", 33},
        {"0:00:30", "NOT_IMPLEMENTED", "0:02:00", "0:30", "2:00", 25},
        {"0:00:30", "", "0:01:00", "0:30", "1:00", 50},
        {"0:00:30", "0:00:00", "0:01:00.000", "0:30", "1:00", 50},
        {"0:00:30", "soon", "NOT_IMPLEMENTED", "0:30", "0:00", 0},
        {"0:00:30", "", "", "0:30", "0:00", 0},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel_time + " of " + c.duration);
        if (c.track_duration) {
            // Settled before the poll, because the result of a poll begun before a send is
            // dropped.
            window->transport().play_entry(item("t", "T", *c.track_duration));
            settle();
        }
        poll_with("PLAYING", c.rel_time, c.duration);
        EXPECT_EQ(window->now_playing_pane()->elapsed_text(), c.elapsed);
        EXPECT_EQ(window->now_playing_pane()->duration_text(), c.shown_duration);
        EXPECT_EQ(window->now_playing_pane()->progress(), c.progress);
        EXPECT_EQ(transport_state(), "PLAYING");
    }
    // A text of the test's own acts as a probe: it survives only if the poll writes no message.
    // TRANSITIONING moves the state but is not announced.
    window->status_line()->set_text("Before");
    poll_with("TRANSITIONING", "", "");
    EXPECT_EQ(transport_state(), "TRANSITIONING");
    EXPECT_EQ(status(), "Before");
}

// Health: polls driven one by one, so that counts of polls stand for the seconds they take.
class Health : public PlayerTest {};

TEST_F(Health, FivePollsFailingInARowSayTheRendererIsNotAnswering) {
    start();
    renderer.set_transport_state("PLAYING");
    // Makes PLAYING the known state before the probe text is set. Otherwise the good poll further
    // down would find a new state and announce it over "Before".
    poll_once();
    window->status_line()->set_text("Before");
    renderer.set_fault("GetTransportInfo", {fake::Fault::Status500, {}, 9});
    for (int i = 1; i <= 4; ++i) {
        poll_once();
        EXPECT_EQ(status(), "Before") << i;
    }
    // Four of the nine faults are used up; the other five have to go for the next poll to succeed.
    renderer.clear_faults();
    poll_once();
    EXPECT_EQ(status(), "Before") << "a good poll starts the count again";
    // Now the second request of the poll fails instead of the first, which counts just the same.
    // Five faults last for exactly the five polls below.
    renderer.set_fault("GetPositionInfo", {fake::Fault::Status500, {}, 5});
    for (int i = 1; i <= 5; ++i)
        poll_once();
    EXPECT_EQ(status(), "Renderer not answering");
    // The state was PLAYING before the failures too, so this "Playing" comes from the recovery and
    // not from a change of state.
    poll_once();
    EXPECT_EQ(status(), "Playing") << "the next good poll clears it";
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Health, PlayingOurTrackAtZeroForTenPollsIsReported) {
    start();
    renderer.set_position("0:00:00", "0:00:00");
    window->transport().play_entry(item("a", "A", "0:03:00"));
    settle();
    // Stops one poll short of the limit: with ten, as the test's name has it, polls 1 to 9 stay
    // quiet and the tenth, after the loop, warns.
    for (int i = 1; i < core::STUCK_POLLS_BEFORE_WARNING; ++i) {
        poll_once();
        ASSERT_EQ(status(), "Playing") << i;
    }
    poll_once();
    EXPECT_EQ(status(), "Renderer is not playing this track");
    // Once the track moves, a later stall counts from nothing again.
    window->status_line()->set_text("After");
    // A single poll away from zero ends the stall. The polls at zero that follow are again one
    // fewer than the limit, so the text stays.
    renderer.set_position("0:00:01", "0:03:00");
    poll_once();
    renderer.set_position("0:00:00", "0:03:00");
    for (int i = 1; i < core::STUCK_POLLS_BEFORE_WARNING; ++i)
        poll_once();
    EXPECT_EQ(status(), "After");
}

TEST_F(Health, StateReachedOnTheRendererIsShownButOurOwnIsNot) {
    start();
    window->transport().play_entry(item("a", "A", "0:03:00"));
    settle();
    poll_once();
    QTest::mouseClick(window->transport_bar()->play_pause_button(), Qt::LeftButton);
    settle();
    // Set after the pause has settled, so that a message of the pause itself cannot replace it.
    // The poll then finds the state the window already holds and writes nothing.
    window->status_line()->set_text("After our pause");
    poll_once();
    EXPECT_EQ(status(), "After our pause");
    renderer.set_transport_state("PLAYING"); // resumed by someone else
    poll_once();
    EXPECT_EQ(status(), "Playing");
    renderer.set_transport_state("PAUSED_PLAYBACK");
    poll_once();
    EXPECT_EQ(status(), "Paused");
}

// The end-of-track cases are the transport controller's (tests/core/transport_test.cpp); here
// the whole window goes through them.

TEST_F(Polling, QueueAdvancesThroughToItsEnd) {
    start();
    play_first_of(3);
    // Here next is both the position expected after the advance and the number of sends made
    // before it: for 1, B is awaited as send 2.
    for (std::size_t next = 1; next < 3; ++next) {
        SCOPED_TRACE(next);
        track_ends();
        ASSERT_TRUE(wait_for_sends(next + 1));
        settle();
        // A send is two requests, and the position moves once Play has succeeded too, so waiting
        // for SetAVTransportURI alone would check too early.
        ASSERT_TRUE(wait_for(renderer, "Play", next + 1));
        settle();
        EXPECT_EQ(window->transport().queue_index(), static_cast<int>(next));
        EXPECT_EQ(queue_titles()[next], "> " + tracks[next].title);
        EXPECT_EQ(renderer.current_uri(), tracks[next].resource);
    }
    track_ends();
    ASSERT_TRUE(wait_until([&] { return status() == "End of queue"; }));
    EXPECT_EQ(transport_state(), "STOPPED");

    // Later results still say "STOPPED", but no step from "PLAYING" is seen again.
    window->status_line()->set_text("After");
    const std::size_t polls = count_of(renderer, "GetPositionInfo");
    pump(2500);
    // Shows that polls really ran during the pump; without it, the unchanged text and counts would
    // also fit a timer that had stopped.
    EXPECT_GE(count_of(renderer, "GetPositionInfo"), polls + 1);
    EXPECT_EQ(status(), "After");
    EXPECT_EQ(count_of(renderer, "SetAVTransportURI"), 3u);
    EXPECT_EQ(window->transport().queue_index(), 2);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Polling, StopButtonEndsTheTrackWithoutAdvancing) {
    start();
    play_first_of(2);
    QTest::mouseClick(window->transport_bar()->stop_button(), Qt::LeftButton);
    settle();
    // The flag tells our own stop from a track that ran out, since both look like a step from
    // PLAYING to STOPPED. A poll that sees the step with the flag set clears it and leaves the
    // queue alone.
    EXPECT_TRUE(window->transport().manual_stop());
    ASSERT_TRUE(wait_until([&] { return !window->transport().manual_stop(); }))
        << "the stop is used up by the next poll";
    EXPECT_EQ(transport_state(), "STOPPED");
    pump(1500);
    EXPECT_EQ(count_of(renderer, "SetAVTransportURI"), 1u);
    EXPECT_EQ(window->transport().queue_index(), 0);
    EXPECT_EQ(status(), "Stopped");
}

TEST_F(Polling, PauseThenStopDoesNotAdvance) {
    start();
    play_first_of(2);
    QTest::mouseClick(window->transport_bar()->play_pause_button(), Qt::LeftButton);
    settle();
    // Stop is pressed once the pause is known, so the step that follows starts from
    // PAUSED_PLAYBACK.
    ASSERT_TRUE(wait_until([&] { return transport_state() == "PAUSED_PLAYBACK"; }));
    QTest::mouseClick(window->transport_bar()->stop_button(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(wait_until([&] { return transport_state() == "STOPPED"; }));
    pump(1500);
    EXPECT_EQ(count_of(renderer, "SetAVTransportURI"), 1u);
    EXPECT_EQ(window->transport().queue_index(), 0);
    EXPECT_TRUE(window->transport().manual_stop()) << "no step from PLAYING used the stop up";
}

TEST_F(Polling, PausedTrackThatStopsOnTheRendererDoesNotAdvance) {
    start();
    play_first_of(2);
    QTest::mouseClick(window->transport_bar()->play_pause_button(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(wait_until([&] { return transport_state() == "PAUSED_PLAYBACK"; }));
    // No button of ours stops the track here, so manual_stop stays false and it is the paused
    // state alone that holds the queue back.
    track_ends();
    ASSERT_TRUE(wait_until([&] { return transport_state() == "STOPPED"; }));
    pump(1500);
    EXPECT_EQ(count_of(renderer, "SetAVTransportURI"), 1u);
    EXPECT_EQ(window->transport().queue_index(), 0);
    EXPECT_FALSE(window->transport().manual_stop());
}

TEST_F(Polling, FailedSendHaltsTheQueueOnTheEntryThatEnded) {
    start();
    play_first_of(3);
    // The first number is how many requests fail and the last how many pass before that: B's Play
    // succeeds and C's fails.
    renderer.set_fault("Play", {fake::Fault::Status500, {}, 1, 1}); // the second advance's Play
    track_ends();
    ASSERT_TRUE(wait_for(renderer, "Play", 2));
    settle();
    ASSERT_TRUE(wait_until([&] { return window->transport().queue_index() == 1; }));
    track_ends();
    ASSERT_TRUE(wait_until([&] { return !dialogs.empty(); }));
    EXPECT_EQ(dialogs[0].title, "Renderer error");
    EXPECT_EQ(dialogs[0].text.toStdString(), http_500(avt_url()));
    EXPECT_EQ(status(), "Error");
    EXPECT_EQ(window->transport().queue_index(), 1);
    EXPECT_EQ(transport_state(), "STOPPED");

    // The state is STOPPED already, so further polls see no step from PLAYING and do not send C
    // again. The three sends are A, B and the failed C.
    pump(2500);
    EXPECT_EQ(count_of(renderer, "SetAVTransportURI"), 3u);
    EXPECT_EQ(count_of(renderer, "Play"), 3u);
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(window->transport().queue_index(), 1);
    EXPECT_EQ(queue_titles()[1], "> B");
}

TEST_F(Polling, TrackFromTheListEndsWithoutAdvancing) {
    start();
    // The queue is filled so that there would be something to advance to; an empty one would prove
    // nothing.
    fill_queue({tracks[0], tracks[1]});
    renderer.set_position("0:00:05", "0:03:00");
    window->transport().play_entry(item("l", "From the list"));
    settle();
    ASSERT_TRUE(wait_until([&] { return window->now_playing_pane()->elapsed_text() == "0:05"; }));
    track_ends();
    ASSERT_TRUE(wait_until([&] { return transport_state() == "STOPPED"; }));
    pump(1000);
    EXPECT_EQ(count_of(renderer, "SetAVTransportURI"), 1u);
    EXPECT_EQ(window->transport().queue_index(), -1);
    EXPECT_EQ(status(), "Stopped") << "the track ended on the renderer, not by our Stop";
}

TEST_F(Polling, FailedPollBetweenPlayingAndStoppedKeepsTheStep) {
    start();
    play_first_of(2);
    const std::size_t before = count_of(renderer, "GetPositionInfo");
    // The poll can read STOPPED before its position request fails. If that half result were kept,
    // the next poll would go from STOPPED to STOPPED and the advance would be lost.
    renderer.set_fault("GetPositionInfo", {fake::Fault::Status500, {}, 1});
    renderer.set_position("0:00:09", "0:03:00");
    track_ends();
    ASSERT_TRUE(wait_for_sends(2));
    settle();
    EXPECT_GE(count_of(renderer, "GetPositionInfo"), before + 2) << "one failed poll came first";
    EXPECT_EQ(window->transport().queue_index(), 1);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Polling, ResultOfAPollBegunBeforeASendIsDropped) {
    // The very first poll reads "STOPPED", then its position request is held; the send
    // happens while it waits.
    renderer.set_transport_state("STOPPED");
    renderer.set_fault("GetPositionInfo", {fake::Fault::Delay, 1500ms, 1});
    start_with({server_record(server, "Music Box")}, {renderer_record(renderer, "Kitchen")});
    fill_queue({tracks[0], tracks[1]});
    // The position request follows the transport answer, so once it arrives the poll already holds
    // STOPPED.
    ASSERT_TRUE(wait_for(renderer, "GetPositionInfo", 1));
    ASSERT_TRUE(window->transport().poll_in_flight());
    window->transport().play_position(0);
    settle();
    ASSERT_EQ(transport_state(), "PLAYING");
    ASSERT_TRUE(wait_until([&] { return !window->transport().poll_in_flight(); }));
    // Lets the held poll's result come through the event loop, so that an advance it wrongly
    // caused would show in the count.
    pump(300);
    EXPECT_EQ(count_of(renderer, "SetAVTransportURI"), 1u)
        << "an old STOPPED is not the end of the new track";
    EXPECT_EQ(window->transport().queue_index(), 0);
    EXPECT_EQ(transport_state(), "PLAYING");

    // A fresh poll still sees the real end.
    track_ends();
    ASSERT_TRUE(wait_for_sends(2));
    settle();
    EXPECT_EQ(window->transport().queue_index(), 1);
}

} // namespace
