// The transport controller alone, against the fake renderer: commands in the order asked, the
// end-of-track rules reached through real sends and polls, the cancellable advance, the queue's
// row-by-row news, volume and the one rule for Play/Pause in every transport state.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "transport_fixture.h"
#include "upnp/constants.h"
#include "upnp/protocol.h"

namespace {

using namespace std::chrono_literals;
using namespace transport_testing;

// Each row pairs one text with the state it must parse to. The rules for playback, toggle, pause,
// stop and seek are asked of the expected state, not of the parsed one, so a parser error shows up
// alone and does not drag the other checks with it.
TEST(TransportStates, ParsedOnceWithOneRuleForEachControl) {
    const struct {
        const char* text;
        TransportState state;
        core::Playback playback;
        core::ToggleAction toggle;
        bool pause, stop, seek;
    } cases[] = {
        {"PLAYING", TransportState::Playing, core::Playback::Playing, core::ToggleAction::Pause,
         true, true, true},
        {"TRANSITIONING", TransportState::Transitioning, core::Playback::Playing,
         core::ToggleAction::Pause, true, true, false},
        {"PAUSED_PLAYBACK", TransportState::PausedPlayback, core::Playback::Paused,
         core::ToggleAction::Play, false, true, true},
        {"PAUSED_RECORDING", TransportState::PausedRecording, core::Playback::Paused,
         core::ToggleAction::Play, false, true, false},
        {"STOPPED", TransportState::Stopped, core::Playback::Stopped, core::ToggleAction::Play,
         false, false, false},
        {"NO_MEDIA_PRESENT", TransportState::NoMediaPresent, core::Playback::Stopped,
         core::ToggleAction::Play, false, false, false},
        {"RECORDING", TransportState::Recording, core::Playback::Stopped, core::ToggleAction::Play,
         false, false, false},
        // States are exact, case-sensitive texts.
        {"Playing", TransportState::Unknown, core::Playback::Stopped, core::ToggleAction::Play,
         false, false, false},
        {"", TransportState::Unknown, core::Playback::Stopped, core::ToggleAction::Play, false,
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(core::parse_transport_state(c.text), c.state);
        EXPECT_EQ(core::playback_of(c.state), c.playback);
        EXPECT_EQ(core::toggle_action(c.state), c.toggle);
        EXPECT_EQ(core::pausable(c.state), c.pause);
        EXPECT_EQ(core::stoppable(c.state), c.stop);
        EXPECT_EQ(core::seekable(c.state), c.seek);
        // Two texts in the table, "Playing" and the empty one, parse to Unknown, so there is no
        // single text to get back from it. The other states must return exactly the text they were
        // parsed from.
        if (c.state != TransportState::Unknown) {
            EXPECT_STREQ(core::transport_state_text(c.state), c.text);
        }
    }
    // None is a state that no row parses to. Its text is empty, yet the empty text parses to
    // Unknown, so the two mappings are not inverses here.
    EXPECT_STREQ(core::transport_state_text(TransportState::None), "");
}

// The calls below return before the renderer has answered, which is why busy() can be checked
// straight after them and the order only after settle(). The list of commands is compared whole,
// so a dropped, doubled or overtaking command fails the test.
TEST_F(TransportTest, CommandsRunOneAfterAnotherInTheOrderAsked) {
    choose();
    // The first command's Play is held: everything asked meanwhile waits behind it.
    renderer.set_fault("Play", {fake::Fault::Delay, 600ms, 1});
    fill(2);
    transport->play_position(0);
    transport->pause();
    transport->play_entry(track("z"));
    transport->stop();
    EXPECT_TRUE(transport->busy());
    settle();
    EXPECT_EQ(
        commands_sent(renderer),
        (std::vector<std::string>{"SetAVTransportURI http://127.0.0.1:9/a.mp3", "Play", "Pause",
                                  "SetAVTransportURI http://127.0.0.1:9/z.mp3", "Play", "Stop"}));
    // Row 0 was current after the first send. Sending z, which is not in the queue, takes the
    // marker away: the index goes to -1 while current_track() still names z.
    EXPECT_EQ(transport->queue_index(), -1) << "the last track sent came from outside the queue";
    EXPECT_EQ(transport->current_track()->object_id, "z");
    // The stop was the user's, and no poll has run since. The flag stays set until a poll sees the
    // playing track stopped; the UserStopped case below shows it cleared.
    EXPECT_TRUE(transport->manual_stop());
    EXPECT_TRUE(failures.empty());
}

TEST_F(TransportTest, WithoutARendererATrackAsksForOneAndButtonsDoNothing) {
    fill(1);
    transport->play_position(0);
    transport->play_entry(track("x"));
    transport->pause();
    transport->stop();
    settle();
    // Two failures come from four calls: play_position and play_entry report one each, pause and
    // stop none. The assertion ends the test on a wrong count before the loop looks at the texts.
    ASSERT_EQ(failures.size(), 2u);
    for (const Failure& f : failures) {
        EXPECT_EQ(f.kind, FailureKind::NoRenderer);
        EXPECT_EQ(f.title, "No renderer");
        EXPECT_EQ(f.text, "Select a UPnP renderer first.");
    }
    // The missing renderer is noticed before "Sending track to renderer..." is announced, and a
    // stop that had nothing to stop does not count as a manual stop.
    EXPECT_TRUE(statuses.empty());
    EXPECT_FALSE(transport->manual_stop());
    EXPECT_EQ(transport->state(), TransportState::None);
}

TEST_F(TransportTest, RefusedSendReportsTheFailureThenError) {
    choose();
    // The fault is on Play alone, so SetAVTransportURI is still accepted. The send is therefore
    // half done when it fails, and the checks on the index and the current track show that a track
    // becomes current only once Play has been accepted too.
    renderer.set_fault("Play",
                       {fake::Fault::Status500, {}, 1, 0, 0, 701, "Transition not available"});
    fill(1);
    transport->play_position(0);
    settle();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, FailureKind::RendererRefused);
    EXPECT_EQ(failures[0].title, "Renderer error");
    EXPECT_EQ(failures[0].text, "Kitchen refused Play: 701 Transition not available");
    // The whole list is compared. That works because choose() empties the statuses after its own
    // waiting, leaving only what this send reported.
    EXPECT_EQ(statuses, (std::vector<QString>{"Sending track to renderer...", "Error"}));
    EXPECT_EQ(transport->queue_index(), -1);
    EXPECT_FALSE(transport->current_track());
}

// The end-of-track cases, each reached by real sends, commands and polls of the fake renderer.
struct EndCase {
    // The name also becomes the last part of the generated test's name, so it must be unique in
    // the suite and made of letters, digits or underscores, without spaces.
    const char* name;
    // Steps: "play N" (queue position), "play list", "pause", "stop", "renderer STATE",
    // "renderer at TIME" (the elapsed time it reports), "poll", "advance" (the advance a poll
    // armed has sent its track), "mark" (statuses from here on count).
    std::vector<std::string> steps;
    // Otherwise the queue position whose track the advance must send and make current. For
    // example, 1 after "play 0" means that b follows a.
    int advanced_to;               // -1: nothing is sent after the mark
    std::optional<QString> status; // the last status after the mark; none: none at all
    bool manual_stop_after;
};

// GoogleTest finds this function through the argument's namespace and uses it when it prints a
// parameter. It has to stay in the namespace of EndCase, or failures would fall back to a dump of
// the object's bytes.
void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class EndOfTrack : public TransportTest, public ::testing::WithParamInterface<EndCase> {};

// The steps are run one at a time, each waited for, and then the state they led to is judged. The
// last step in each case is a poll, so an advance, if one is due, has just been armed and has not
// yet sent its track.
TEST_P(EndOfTrack, DecidesWhetherToAdvance) {
    const EndCase& c = GetParam();
    choose();
    fill(3);
    std::size_t sends_at_mark = 0;
    std::size_t statuses_at_mark = 0;
    for (const std::string& step : c.steps) {
        SCOPED_TRACE(step);
        if (step.rfind("play ", 0) == 0) {
            // This text must be caught before the number is read: std::stoi would throw on "list".
            // For "play 2", substr(5) leaves "2".
            if (step == "play list")
                transport->play_entry(track("l"));
            else
                transport->play_position(std::stoi(step.substr(5)));
            settle();
        } else if (step == "pause") {
            transport->pause();
            settle();
        } else if (step == "stop") {
            transport->stop();
            settle();
        } else if (step.rfind("renderer at ", 0) == 0) {
            // This prefix has to be tested before the shorter "renderer " below, which matches
            // these steps too and would set "at 0:00:01" as a transport state. The 12 characters
            // cut off are "renderer at " with its last space.
            renderer.set_position(step.substr(12), "0:03:00");
        } else if (step.rfind("renderer ", 0) == 0) {
            renderer.set_transport_state(step.substr(9));
        } else if (step == "advance") {
            // The advance must already be armed by the poll before this step. Once it is no longer
            // pending its send has been started, and settle() then waits for the renderer's
            // answers, so the next step meets the new track.
            ASSERT_TRUE(transport->advance_pending());
            ASSERT_TRUE(wait_until([&] { return !transport->advance_pending(); }));
            settle();
        } else if (step == "poll") {
            poll_once();
        } else if (step == "mark") {
            // Both marks are positions in lists that only grow from here: choose() cleared them
            // before the first step, and no step clears them again.
            sends_at_mark = renderer.soap_requests("SetAVTransportURI").size();
            statuses_at_mark = statuses.size();
        }
    }
    // Read after the last poll, so the check below is about the time that follows: with no advance
    // due, the index must not move while the event loop runs.
    const int before = transport->queue_index();
    if (c.advanced_to >= 0) {
        EXPECT_TRUE(transport->advance_pending());
        ASSERT_TRUE(
            wait_until([&] { return renderer.soap_requests("Play").size() > sends_at_mark; }));
        settle();
        EXPECT_EQ(renderer.current_uri(),
                  transport->queue()[static_cast<std::size_t>(c.advanced_to)].resource);
        EXPECT_EQ(transport->queue_index(), c.advanced_to);
        // A send that succeeds leaves two statuses at the end of the list. With them gone,
        // QueuedTrackNeverPlayed ends on "Kitchen could not play a" and QueuedTrackEnds has
        // nothing after the mark.
        statuses.erase(statuses.end() - 2, statuses.end()); // the advance's own send
    } else {
        EXPECT_FALSE(transport->advance_pending());
        // The event loop has to run for a while here: a send wrongly armed would be started from
        // it, and without the pump the count below would hold trivially.
        pump(250);
        EXPECT_EQ(renderer.soap_requests("SetAVTransportURI").size(), sends_at_mark);
        EXPECT_EQ(transport->queue_index(), before);
    }
    const std::vector<QString> after(statuses.begin() + static_cast<long>(statuses_at_mark),
                                     statuses.end());
    // With an expected status only the last one is compared, and earlier ones after the mark are
    // allowed. Without one, the list after the mark must be empty.
    if (c.status) {
        EXPECT_EQ(after.empty() ? QString("(none)") : after.back(), *c.status);
    } else {
        EXPECT_TRUE(after.empty()) << after.back().toStdString();
    }
    EXPECT_EQ(transport->manual_stop(), c.manual_stop_after);
    EXPECT_TRUE(failures.empty());
}

// The outcome depends on what the previous poll or command left behind as well as on the new
// state. In UserStopped the poll finds the playing track stopped by request: no advance, no
// status, and the flag is used up. In StopSeenWithoutPlaying a poll had already seen the pause, so
// the later stop does not end a playing track and the flag stays set. In LastQueuedTrackEnds row 2
// of three has no successor, hence "End of queue". In SecondTrackInARowNeverPlayed b follows a,
// but c is not tried.
INSTANTIATE_TEST_SUITE_P(
    Poll, EndOfTrack,
    ::testing::Values(
        EndCase{"QueuedTrackEnds",
                {"play 0", "renderer at 0:00:01", "poll", "mark", "renderer STOPPED", "poll"},
                1,
                std::nullopt,
                false},
        EndCase{"LastQueuedTrackEnds",
                {"play 2", "renderer at 0:00:01", "poll", "mark", "renderer STOPPED", "poll"},
                -1,
                "End of queue",
                false},
        // A stop before the time ever passed 0:00 is a track that could not be played (a URL
        // the renderer cannot fetch): said, and the queue moves on once, not twice in a row.
        EndCase{"QueuedTrackNeverPlayed",
                {"play 0", "mark", "renderer STOPPED", "poll"},
                1,
                "Kitchen could not play a",
                false},
        EndCase{
            "SecondTrackInARowNeverPlayed",
            {"play 0", "renderer STOPPED", "poll", "advance", "mark", "renderer STOPPED", "poll"},
            -1,
            "Kitchen could not play b",
            false},
        EndCase{"APlayedTrackBreaksTheRun",
                {"play 0", "renderer STOPPED", "poll", "advance", "renderer at 0:00:30", "poll",
                 "mark", "renderer STOPPED", "poll"},
                2,
                std::nullopt,
                false},
        EndCase{"LastTrackNeverPlayed",
                {"play 2", "mark", "renderer STOPPED", "poll"},
                -1,
                "Kitchen could not play c",
                false},
        EndCase{"ListTrackNeverPlayed",
                {"play list", "mark", "renderer STOPPED", "poll"},
                -1,
                "Kitchen could not play l",
                false},
        EndCase{"UserStopped", {"play 0", "stop", "mark", "poll"}, -1, std::nullopt, false},
        // The renderer stopped without being asked: the status line says so.
        EndCase{"ListTrackEnds",
                {"play list", "renderer at 0:00:01", "poll", "mark", "renderer STOPPED", "poll"},
                -1,
                "Stopped",
                false},
        EndCase{"StoppedAfterPause",
                {"play 0", "pause", "poll", "mark", "renderer STOPPED", "poll"},
                -1,
                "Stopped",
                false},
        EndCase{"StopSeenWithoutPlaying",
                {"play 0", "pause", "poll", "stop", "mark", "poll"},
                -1,
                std::nullopt,
                true},
        EndCase{
            "StillStopped", {"play 0", "stop", "poll", "mark", "poll"}, -1, std::nullopt, false},
        EndCase{"NothingSentYet", {"renderer STOPPED", "mark", "poll"}, -1, std::nullopt, false},
        EndCase{"StatesAreCaseSensitive",
                {"play 0", "mark", "renderer Stopped", "poll"},
                -1,
                std::nullopt,
                false},
        // Stopped by us, then resumed elsewhere before any poll saw the stop.
        EndCase{"StillPlaying",
                {"play 0", "stop", "renderer PLAYING", "mark", "poll"},
                -1,
                std::nullopt,
                true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, StopWithinTheAdvanceDelayStops) {
    choose();
    fill(3);
    transport->play_position(0);
    settle();
    renderer.set_transport_state("STOPPED");
    poll_once();
    // A precondition of the test: without an armed advance, the stop below would have nothing to
    // cancel and the checks would prove nothing.
    ASSERT_TRUE(transport->advance_pending()) << "the track ended: the next one is due";
    transport->stop();
    // Checked before settle(), so the advance must be cancelled by the call to stop() itself and
    // not later, when the Stop command has been answered.
    EXPECT_FALSE(transport->advance_pending());
    settle();
    // Three times the delay gives a timer that was not really cancelled ample time to fire and
    // send b.
    pump(core::ADVANCE_DELAY_MS * 3);
    // Stop still goes to the renderer although it already reports STOPPED: the user's command is
    // not dropped on account of the polled state.
    EXPECT_EQ(
        commands_sent(renderer),
        (std::vector<std::string>{"SetAVTransportURI http://127.0.0.1:9/a.mp3", "Play", "Stop"}));
    EXPECT_EQ(transport->queue_index(), 0);
    EXPECT_EQ(statuses.back(), "Stopped");
}

TEST_F(TransportTest, AChosenTrackWithinTheAdvanceDelayWins) {
    choose();
    fill(3);
    transport->play_position(0);
    settle();
    renderer.set_transport_state("STOPPED");
    poll_once();
    ASSERT_TRUE(transport->advance_pending());
    transport->play_position(2);
    settle();
    pump(core::ADVANCE_DELAY_MS * 3);
    // The two sends are a and the chosen c. A third would be b, sent by an advance that outlived
    // the choice.
    EXPECT_EQ(renderer.soap_requests("SetAVTransportURI").size(), 2u);
    EXPECT_EQ(transport->queue_index(), 2);
}

// Edits within the advance delay move rows: the entry chosen when the track ended is the one
// sent, wherever it stands by then; once it is gone, what now follows the entry that ended.
TEST_F(TransportTest, EditsWithinTheAdvanceDelayKeepTheEntryChosen) {
    // Each edit starts from a b c d with b just ended and c due. Stepping c down gives a b d c and
    // stepping it up gives a c b d; d follows b in both, yet c is sent. Removing rows 0 and 2
    // leaves b d, so d takes over. Removing 2 and 3 leaves b last, which is the end of the queue.
    // Removing 1 and 2 takes both b and c away, so there is no place left to go on from and
    // nothing is said.
    const struct {
        const char* name;
        std::function<void(Transport&)> edit;
        const char* sent; // the track the advance sends, nullptr for none
        // Compared only in the cases that send nothing; a send adds statuses of its own, which are
        // not checked here.
        std::vector<QString> statuses;
    } cases[] = {
        {"a row above removed", [](Transport& t) { t.remove({0}); }, "c", {}},
        {"moved to the top", [](Transport& t) { t.move({2}, 0); }, "c", {}},
        {"stepped down", [](Transport& t) { t.move_down({2}); }, "c", {}},
        {"stepped up past the one that ended", [](Transport& t) { t.move_up({2}); }, "c", {}},
        {"removed with a row above",
         [](Transport& t) {
             t.remove({0, 2});
         },
         "d",
         {}},
        {"removed, the one that ended now last",
         [](Transport& t) {
             t.remove({2, 3});
         },
         nullptr,
         {"End of queue"}},
        {"removed with the one that ended",
         [](Transport& t) {
             t.remove({1, 2});
         },
         nullptr,
         {}},
    };
    choose();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh queue for each case undoes the previous edit, so the positions in the table hold
        // every time round the loop.
        transport->replace_queue({track("a"), track("b"), track("c"), track("d")});
        transport->play_position(1);
        settle();
        renderer.set_position("0:02:59", "0:03:00");
        renderer.set_transport_state("STOPPED");
        poll_once();
        ASSERT_TRUE(transport->advance_pending()) << "b ended: c is due";
        // Cleared after the poll and before the edit: what is found at the end was caused by the
        // edit or by the advance, not by the sending or ending of b.
        renderer.clear_requests();
        statuses.clear();
        c.edit(*transport);
        // The pump lets the delay run out first; settle() then waits for the answers to the send
        // it started.
        pump(core::ADVANCE_DELAY_MS * 3);
        settle();
        if (c.sent) {
            const std::string uri = track(c.sent).resource;
            EXPECT_EQ(commands_sent(renderer),
                      (std::vector<std::string>{"SetAVTransportURI " + uri, "Play"}));
            ASSERT_TRUE(transport->current_track());
            EXPECT_EQ(transport->current_track()->object_id, c.sent);
            // The index must be a real row before it is used: -1 cast to size_t would read far
            // outside the queue.
            ASSERT_TRUE(transport->is_position(transport->queue_index()));
            EXPECT_EQ(
                transport->queue()[static_cast<std::size_t>(transport->queue_index())].object_id,
                c.sent);
        } else {
            EXPECT_TRUE(commands_sent(renderer).empty());
            EXPECT_EQ(statuses, c.statuses);
        }
    }
}

// The renderer restarts mid-track: it reports STOPPED with no track. The queue stays; Play sends
// the interrupted track again, Next the one after it.
TEST_F(TransportTest, ARestartedRendererInterruptsTheTrackWithoutEndingIt) {
    choose();
    fill(3);
    transport->play_position(0);
    settle();
    // A poll sees the track under way at five seconds before the renderer loses it, so the next
    // poll finds a track that was interrupted and neither one that never played nor one that
    // reached its end.
    renderer.set_position("0:00:05", "0:03:00");
    poll_once();
    renderer.forget();
    poll_once();
    // Time for an advance to fire, had the interruption been taken for the end of the track. The
    // index staying at 0 shows that it was not.
    pump(core::ADVANCE_DELAY_MS * 3);
    EXPECT_FALSE(transport->advance_pending());
    EXPECT_EQ(transport->queue_index(), 0);
    EXPECT_EQ(statuses.back(), "Renderer stopped: the track was interrupted");
    EXPECT_EQ(transport->state(), TransportState::Stopped);

    // The renderer has forgotten its track, so Play alone would have nothing to play. The URI
    // checked below shows that the track was sent again.
    transport->play();
    settle();
    EXPECT_EQ(renderer.current_uri(), "http://127.0.0.1:9/a.mp3");
    EXPECT_EQ(renderer.transport_state(), "PLAYING");
    EXPECT_EQ(transport->queue_index(), 0);

    renderer.set_position("0:00:05", "0:03:00"); // played a while, then lost
    poll_once();
    renderer.forget();
    poll_once();
    // Next counts from the interrupted row, which is still 0, and so sends b at row 1.
    transport->next();
    settle();
    EXPECT_EQ(renderer.current_uri(), "http://127.0.0.1:9/b.mp3");
    EXPECT_EQ(transport->queue_index(), 1);

    // The same for a track played from the list.
    const upnp::MediaEntry alone = track("z");
    // This track has no row in the queue, so Play can bring it back only if the controller
    // remembers the track itself and not just a position.
    transport->play_entry(alone);
    settle();
    renderer.set_position("0:00:05", "0:03:00");
    poll_once();
    renderer.forget();
    poll_once();
    transport->play();
    settle();
    EXPECT_EQ(renderer.current_uri(), "http://127.0.0.1:9/z.mp3");
    EXPECT_EQ(transport->queue_index(), -1);
    EXPECT_TRUE(failures.empty());
}

// Polls are bounded by their own short limit, not by the 10 s of the user's commands.
TEST_F(TransportTest, APollGivesUpWithinItsOwnLimit) {
    renderer.set_fault("GetTransportInfo", {fake::Fault::Silence});
    const auto device = record_of(renderer);
    QElapsedTimer clock;
    clock.start();
    try {
        // Called directly, without the controller, so the call blocks this thread and the clock
        // measures its own limit. A normal return is a failure, as the renderer was told to stay
        // silent.
        upnp::renderer_get_transport_info(*device);
        ADD_FAILURE() << "a silent renderer answered";
    } catch (const upnp::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Kitchen did not answer at 127.0.0.1:" + std::to_string(renderer.port()));
        EXPECT_EQ(e.connection_failure(), upnp::ConnectionFailure::NoAnswer);
    }
    // Well before a command would have given up (a generous margin for a loaded machine).
    EXPECT_LT(clock.elapsed(), (upnp::POLL_TIMEOUT + upnp::SOAP_TIMEOUT) / 2 * 1000);
    EXPECT_EQ(upnp::POLL_LIMITS.idle_timeout, upnp::POLL_TIMEOUT);
    EXPECT_LT(upnp::POLL_TIMEOUT, upnp::SOAP_TIMEOUT);
}

// A view fed only the row signals ends up with the queue's own rows and marker.
class QueueNews : public TransportTest {
  protected:
    // A copy of the queue built from signals alone. It starts empty, like the queue, so no signal
    // may be missed, or later row numbers would point at the wrong entries.
    std::vector<std::string> rows; // object ids
    int current = -1;

    // The base must run first, since it creates the transport these connections are made on. They
    // end with it in TearDown, while the fields the lambdas write to still exist.
    void SetUp() override {
        TransportTest::SetUp();
        QObject::connect(transport.get(), &Transport::rows_inserted,
                         [this](int first, const std::vector<upnp::MediaEntry>& entries) {
                             std::vector<std::string> ids;
                             for (const auto& e : entries)
                                 ids.push_back(e.object_id);
                             rows.insert(rows.begin() + first, ids.begin(), ids.end());
                         });
        QObject::connect(transport.get(), &Transport::rows_removed, [this](int first, int count) {
            rows.erase(rows.begin() + first, rows.begin() + first + count);
        });
        QObject::connect(transport.get(), &Transport::row_moved, [this](int from, int to) {
            // Copied before the erase, which would leave a reference dangling. The target row is
            // counted after the removal: moving row 0 to 2 in a b c leaves b c, and inserting at 2
            // gives b c a.
            const std::string moved = rows[static_cast<std::size_t>(from)];
            rows.erase(rows.begin() + from);
            rows.insert(rows.begin() + to, moved);
        });
        QObject::connect(transport.get(), &Transport::current_row_changed,
                         [this](int, int now) { current = now; });
    }
    // Called right after an edit with no event loop in between, so the signals must arrive while
    // the edit is being made. It compares both the order of the rows and the marker.
    void expect_in_step() {
        std::vector<std::string> ids;
        for (const auto& e : transport->queue())
            ids.push_back(e.object_id);
        EXPECT_EQ(rows, ids);
        EXPECT_EQ(current, transport->queue_index());
    }
};

TEST_F(QueueNews, EveryEditIsToldRowByRow) {
    QSignalSpy inserted(transport.get(), &Transport::rows_inserted);
    QSignalSpy removed(transport.get(), &Transport::rows_removed);
    QSignalSpy moved(transport.get(), &Transport::row_moved);
    choose();
    fill(6); // a b c d e f
    expect_in_step();
    EXPECT_EQ(inserted.size(), 1);
    transport->play_position(3); // d
    settle();
    expect_in_step();
    // Rows 0 and 1 form one run and row 5 another, so three rows go with two signals. The marker
    // follows d from row 3 to row 1.
    EXPECT_EQ(transport->remove({0, 1, 5}), 3); // c d* e
    expect_in_step();
    EXPECT_EQ(removed.size(), 2) << "one signal per run of rows";
    transport->add(track("g")); // c d* e g
    expect_in_step();
    EXPECT_EQ(transport->move({3}, 0), std::vector<int>{0}); // g c d* e
    expect_in_step();
    EXPECT_EQ(moved.size(), 1);
    // The rows step down as a block and e passes above them. The result gives their new positions,
    // which lets a caller keep the same entries selected.
    EXPECT_EQ(transport->move_down({1, 2}), (std::vector<int>{2, 3})); // g e c d*
    expect_in_step();
    // A row that cannot go higher still has its position returned, although nothing moves.
    EXPECT_EQ(transport->move_up({0}), std::vector<int>{0}) << "held at the edge";
    expect_in_step();
    transport->replace_queue({track("x"), track("y")});
    expect_in_step();
    // Replacing the queue removes d, the current row, and neither new entry takes over the marker.
    EXPECT_EQ(current, -1);
    transport->clear();
    expect_in_step();
    EXPECT_TRUE(rows.empty());
}

TEST_F(QueueNews, InsertsAndUndoAreToldRowByRowAndSendNothing) {
    QSignalSpy marker(transport.get(), &Transport::current_row_changed);
    QSignalSpy undo_changed(transport.get(), &Transport::undo_changed);
    choose();
    fill(4); // a b c d
    transport->play_position(1);
    settle();
    // From here on, an empty list of commands means that the inserts, the edits and the undos sent
    // nothing.
    renderer.clear_requests();

    transport->insert(1, {track("x"), track("y")}); // a x y b* c d
    expect_in_step();
    EXPECT_EQ(transport->queue_index(), 3);
    EXPECT_EQ(statuses.back(), "Added 2 tracks to queue");
    // A position past the end is brought back to the end: z becomes row 6 of seven.
    transport->insert(99, {track("z")}); // a x y b* c d z
    expect_in_step();
    EXPECT_EQ(statuses.back(), "Added to queue: z");
    EXPECT_FALSE(transport->undo_step()) << "adding is no step to undo";

    using core::QueueEdit;
    const struct {
        QueueEdit edit;
        std::function<void()> apply;
    } edits[] = {
        {QueueEdit::Remove,
         [&] {
             // The rows are given out of order on purpose: 4 and 0 are c and a as numbered before
             // the edit, whichever is taken out first. The marker on b goes from 3 to 2.
             transport->remove({4, 0});
         }},
        {QueueEdit::Clear, [&] { transport->clear(); }},
        {QueueEdit::Replace,
         [&] {
             transport->replace_queue({track("p"), track("q")});
         }},
    };
    for (const auto& e : edits) {
        e.apply();
        expect_in_step();
        EXPECT_EQ(transport->undo_step(), std::optional<QueueEdit>(e.edit));
        ASSERT_FALSE(undo_changed.isEmpty());
        EXPECT_EQ(undo_changed.last().at(0).value<std::optional<QueueEdit>>(),
                  std::optional<QueueEdit>(e.edit));
        marker.clear();
        transport->undo();
        expect_in_step();
        // Each undo restores the same seven rows with b at 3, so the next edit in the table starts
        // from the same queue.
        EXPECT_EQ(transport->queue_index(), 3);
        // The rows came anew: the marker's row is told again, even at the position it had.
        ASSERT_FALSE(marker.isEmpty());
        EXPECT_EQ(marker.last().at(1).toInt(), 3);
        // Undoing uses up the step and announces that there is none left, so a second undo has
        // nothing to act on.
        EXPECT_FALSE(undo_changed.last().at(0).value<std::optional<QueueEdit>>());
    }
    EXPECT_TRUE(commands_sent(renderer).empty()) << "undo sends nothing";
    marker.clear();
    transport->undo(); // nothing to undo
    expect_in_step();
    EXPECT_TRUE(marker.isEmpty());
}

TEST_F(TransportTest, VolumeIsReadAfterTheChoiceAndSentOnceItRests) {
    // The spy is in place before the choice so that the read cannot slip past it. choose() from
    // the fixture is avoided because it waits for the first read and clears the requests counted
    // below.
    QSignalSpy read(transport.get(), &Transport::volume_read);
    renderer.set_volume(42);
    // Choosing twice within the read delay reads once, from the renderer chosen last.
    transport->choose_renderer(record_of(renderer));
    transport->choose_renderer(record_of(renderer));
    ASSERT_TRUE(read.wait(5000));
    settle();
    // Leaves time for a read still due from the first choice, which would show as a second signal
    // and a second GetVolume.
    pump(core::VOLUME_READ_DELAY_MS * 2);
    EXPECT_EQ(read.size(), 1);
    EXPECT_EQ(read.at(0).at(0).toInt(), 42);
    EXPECT_EQ(renderer.soap_requests("GetVolume").size(), 1u);
    EXPECT_TRUE(renderer.soap_requests("SetVolume").empty()) << "a volume read is never sent back";

    transport->set_volume_send_delay(200);
    for (int v : {50, 51, 52})
        transport->move_volume(v);
    EXPECT_TRUE(transport->volume_send_pending());
    ASSERT_TRUE(wait_until([&] { return !renderer.soap_requests("SetVolume").empty(); }));
    settle();
    // Longer than the 200 ms send delay, so a second send, if one were due, would have been made
    // before the count.
    pump(300);
    const auto sets = renderer.soap_requests("SetVolume");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].argument("DesiredVolume"), "52");
    EXPECT_EQ(renderer.volume(), 52);
}

// The debounce and the poll tick run on the event loop; these count what reaches the renderer,
// not how long it took.
TEST_F(TransportTest, VolumeMovesSendTheLastValueOnce) {
    choose();
    transport->set_volume_send_delay(5);
    EXPECT_FALSE(transport->volume_send_pending());
    // The loop never returns to the event loop, so even a delay of 5 ms cannot run out between two
    // moves.
    for (int v : {31, 32, 33})
        transport->move_volume(v);
    EXPECT_TRUE(transport->volume_send_pending());
    // The controller reports the new value at once, before the renderer has been told.
    EXPECT_EQ(transport->volume(), 33);
    ASSERT_TRUE(wait_until([&] { return !renderer.soap_requests("SetVolume").empty(); }));
    EXPECT_FALSE(transport->volume_send_pending());
    settle();
    pump(50);
    const auto sets = renderer.soap_requests("SetVolume");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].argument("DesiredVolume"), "33");
}

TEST_F(TransportTest, PollingStartsOnceAndTicksOn) {
    choose();
    transport->set_poll_interval(5);
    EXPECT_FALSE(transport->polling());
    transport->start_polling();
    transport->start_polling();
    EXPECT_TRUE(transport->polling());
    // Counted from zero, since choose() cleared the requests. Three of them need repeated ticks; a
    // single poll made on starting would not do.
    ASSERT_TRUE(wait_until([&] { return renderer.soap_requests("GetTransportInfo").size() >= 3; }));
}

TEST_F(TransportTest, RefusedVolumeAndMuteGoToTheStatusLineAndTheToggleGoesBack) {
    choose();
    QSignalSpy mute(transport.get(), &Transport::mute_changed);
    // The fault applies to one request, so the same call succeeds when it is repeated below.
    renderer.set_fault("SetMute", {fake::Fault::Status500, {}, 1});
    transport->set_mute(true);
    settle();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, FailureKind::MuteRefused);
    EXPECT_TRUE(failures[0].text.startsWith("Mute error: ")) << failures[0].text.toStdString();
    // The refusal sends one signal carrying the old value, false, which lets a toggle already
    // switched on go back.
    ASSERT_EQ(mute.size(), 1);
    EXPECT_FALSE(mute.at(0).at(0).toBool());
    transport->set_mute(true);
    settle();
    EXPECT_TRUE(renderer.mute());
    EXPECT_EQ(transport->mute(), true);
}

} // namespace
