// What renderers in the field do, through the transport controller against the fake renderer:
// metadata they need or refuse, the formats they play, the next track sent ahead, tracks they
// cannot fetch or stop playing, and tracks another controller sent them.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>

#include "transport_fixture.h"
#include "upnp/discovery.h"
#include "upnp/renderer_control.h"

namespace {

using namespace std::chrono_literals;
using namespace transport_testing;
using core::Transport;
using fake::FakeRenderer;
using testing_window::pump;
using testing_window::wait_until;

// A track as a server lists it: a cover first, the file, a transcoded copy, an icon.
upnp::MediaEntry listed(const std::string& id) {
    upnp::MediaEntry e = track(id);
    e.parent_id = "album";
    e.artist = "Ann & Bo";
    e.album = "Dawn";
    e.track_number = "3";
    e.album_art = "http://127.0.0.1:9/" + id + ".jpg";
    e.resources = {
        {"http://127.0.0.1:9/" + id + ".jpg", "http-get:*:image/jpeg:*", "", "", ""},
        {"http://127.0.0.1:9/" + id + ".flac", "http-get:*:audio/flac:*", "0:03:00", "", ""},
        {"http://127.0.0.1:9/" + id + ".mp3", "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3", "0:03:00",
         "", ""},
        {"http://127.0.0.1:9/" + id + ".png", "xbmc.org:*:album.thumb:*", "", "", ""},
    };
    e.resource = e.resources[1].uri;
    e.protocol_info = e.resources[1].protocol_info;
    return e;
}

std::vector<std::string> sent_uris(const FakeRenderer& r, const std::string& action) {
    std::vector<std::string> out;
    for (const auto& q : r.soap_requests(action))
        out.push_back(
            q.argument(action == "SetAVTransportURI" ? "CurrentURI" : "NextURI") + " " +
            (q.argument(action == "SetAVTransportURI" ? "CurrentURIMetaData" : "NextURIMetaData")
                     .empty()
                 ? "bare"
                 : "with metadata"));
    return out;
}

class RendererHabits : public TransportTest {};

// Metadata goes with the URI; a renderer that refuses it gets the URI once more without, and
// from then on (for the rest of the program, whichever controller object sends) only without.
TEST_F(RendererHabits, MetadataGoesWithTheUriAndARefusalFallsBackForGood) {
    const struct {
        const char* name;
        FakeRenderer::Metadata rule;
        int code;
        std::vector<std::string> first, second;
    } cases[] = {
        {"takes anything",
         FakeRenderer::Metadata::Any,
         0,
         {"U with metadata"},
         {"U with metadata"}},
        {"needs metadata (a player that cannot parse nothing)",
         FakeRenderer::Metadata::Required,
         402,
         {"U with metadata"},
         {"U with metadata"}},
        {"refuses metadata as invalid",
         FakeRenderer::Metadata::Refused,
         402,
         {"U with metadata", "U bare"},
         {"U bare"}},
        {"refuses metadata as an illegal MIME type",
         FakeRenderer::Metadata::Refused,
         714,
         {"U with metadata", "U bare"},
         {"U bare"}},
        {"refuses metadata as a resource not found",
         FakeRenderer::Metadata::Refused,
         716,
         {"U with metadata", "U bare"},
         {"U bare"}},
    };
    const upnp::MediaEntry entry = listed("t");
    const auto expected = [&](const std::vector<std::string>& pattern) {
        std::vector<std::string> out;
        for (const std::string& p : pattern)
            out.push_back(entry.resource + p.substr(1));
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::forget_empty_metadata();
        FakeRenderer r{"Den"};
        r.set_metadata_rule(c.rule, c.code);
        const core::DevicePtr device = described(r);
        ASSERT_TRUE(device);
        for (const auto* pattern : {&c.first, &c.second}) {
            // A new controller object each time: what was learnt belongs to the program.
            Transport t(jobs);
            std::vector<core::Failure> failed;
            QObject::connect(&t, &Transport::failed,
                             [&](const core::Failure& f) { failed.push_back(f); });
            t.choose_renderer(device);
            r.clear_requests();
            t.play_entry(entry);
            ASSERT_TRUE(wait_until([&] { return !r.soap_requests("Play").empty() && !t.busy(); }));
            EXPECT_EQ(sent_uris(r, "SetAVTransportURI"), expected(*pattern));
            EXPECT_TRUE(failed.empty());
            ASSERT_TRUE(t.current_track());
        }
        if (c.rule != FakeRenderer::Metadata::Refused) {
            EXPECT_EQ(r.current_metadata(), upnp::didl_metadata(entry, entry.resources[1]));
        }
    }
}

TEST(EmptyMetadataRenderers, RememberedByUdnElseByLocation) {
    core::forget_empty_metadata();
    const auto device = [](std::string udn, std::string location) {
        upnp::UPnPDevice d;
        d.udn = std::move(udn);
        d.location = std::move(location);
        return d;
    };
    core::remember_empty_metadata(device("uuid:tv", "http://10.0.0.2:80/d.xml"));
    core::remember_empty_metadata(device("", "http://10.0.0.3:80/d.xml"));
    const struct {
        upnp::UPnPDevice renderer;
        bool empty;
    } cases[] = {
        {device("uuid:tv", "http://10.0.0.2:1900/moved.xml"), true}, // the same TV, moved
        {device("uuid:other", "http://10.0.0.2:80/d.xml"), false},   // another at its old place
        {device("", "http://10.0.0.3:80/d.xml"), true},
        {device("", "http://10.0.0.4:80/d.xml"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::takes_empty_metadata(c.renderer), c.empty)
            << c.renderer.udn << " " << c.renderer.location;
    core::forget_empty_metadata();
    EXPECT_FALSE(core::takes_empty_metadata(device("uuid:tv", "")));
}

TEST_F(RendererHabits, ARendererRefusingTheBareUriTooIsReportedInItsOwnWords) {
    renderer.set_metadata_rule(FakeRenderer::Metadata::Refused, 714);
    renderer.set_fault("SetAVTransportURI",
                       {fake::Fault::Status500, {}, -1, 1, 0, 716, "Resource not found"});
    choose();
    transport->play_entry(listed("t"));
    settle();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text, "Kitchen refused SetAVTransportURI: 716 Resource not found");
    EXPECT_EQ(renderer.soap_requests("SetAVTransportURI").size(), 2u);
    EXPECT_TRUE(renderer.soap_requests("Play").empty());
    EXPECT_FALSE(transport->current_track());
}

// The resource sent is the one the renderer's Sink takes; the first audio one until the Sink is
// known or when it cannot be read; never a picture.
TEST_F(RendererHabits, TheResourceSentIsOneTheRendererPlays) {
    const struct {
        const char* name;
        std::optional<std::string> sink; // no value: no ConnectionManager
        bool sink_fails;
        const char* sent; // the extension of the resource sent
    } cases[] = {
        {"no ConnectionManager", std::nullopt, false, "flac"},
        {"MP3 only", "http-get:*:audio/mpeg:*", false, "mp3"},
        {"MP3 by its DLNA profile", "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3", false, "mp3"},
        {"FLAC and MP3", "http-get:*:audio/flac:*,http-get:*:audio/mpeg:*", false, "flac"},
        {"anything", "http-get:*:*:*", false, "flac"},
        {"nothing offered", "http-get:*:audio/ogg:*", false, "flac"},
        {"the Sink cannot be read", "http-get:*:audio/mpeg:*", true, "flac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRenderer r{"Den"};
        if (c.sink)
            r.offer_connection_manager(*c.sink);
        if (c.sink_fails)
            r.set_fault("GetProtocolInfo", {fake::Fault::Status500});
        Transport t(jobs);
        t.choose_renderer(described(r));
        ASSERT_TRUE(wait_until([&] { return t.renderer_read() && !t.busy(); }));
        EXPECT_EQ(r.soap_requests("GetProtocolInfo").size(), c.sink ? 1u : 0u);
        t.play_entry(listed("t"));
        ASSERT_TRUE(wait_until([&] { return !r.soap_requests("Play").empty() && !t.busy(); }));
        EXPECT_EQ(r.current_uri(), std::string("http://127.0.0.1:9/t.") + c.sent);
        // The duration shown stays the item's first audio resource's.
        EXPECT_EQ(t.current_track()->resource, "http://127.0.0.1:9/t.flac");
    }
}

TEST_F(RendererHabits, TracksTheRendererCannotFetchAreSkippedOnceThenTheQueueStops) {
    choose();
    fill(4);
    for (const char* id : {"a", "b", "c"})
        renderer.set_unfetchable(track(id).resource);
    transport->play_position(0);
    settle();
    poll_once(); // PLAYING at 0:00
    poll_once(); // STOPPED, never past 0:00
    EXPECT_EQ(statuses.back(), "Kitchen could not play a");
    ASSERT_TRUE(wait_until([&] { return !transport->advance_pending(); }));
    settle();
    EXPECT_EQ(transport->queue_index(), 1);
    poll_once();
    poll_once();
    EXPECT_EQ(statuses.back(), "Kitchen could not play b");
    EXPECT_FALSE(transport->advance_pending()) << "a second failure in a row stops the queue";
    pump(core::ADVANCE_DELAY_MS * 3);
    EXPECT_EQ(transport->queue_index(), 1);
    EXPECT_EQ(commands_sent(renderer),
              (std::vector<std::string>{"SetAVTransportURI http://127.0.0.1:9/a.mp3", "Play",
                                        "SetAVTransportURI http://127.0.0.1:9/b.mp3", "Play"}));
    EXPECT_TRUE(failures.empty());
}

TEST_F(RendererHabits, ATimeThatStopsMovingWhilePlayingIsNotPlaying) {
    choose();
    transport->play_entry(track("x"));
    settle();
    // The stream broke at 0:15; the renderer keeps saying PLAYING.
    renderer.set_position("0:00:15", "0:03:00");
    for (int i = 0; i < core::STUCK_POLLS_BEFORE_WARNING; ++i)
        poll_once();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Renderer is not playing this track"), 0)
        << "the first poll at 0:15 is a move from 0:00";
    poll_once();
    EXPECT_EQ(statuses.back(), "Renderer is not playing this track");
    poll_once();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Renderer is not playing this track"), 1)
        << "said once";

    // A time that moves is never stuck.
    statuses.clear();
    transport->play_entry(track("y"));
    settle();
    for (int i = 0; i < core::STUCK_POLLS_BEFORE_WARNING * 2; ++i) {
        renderer.set_position("0:00:" + std::to_string(10 + i), "0:03:00");
        poll_once();
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Renderer is not playing this track"),
              0);
}

class Gapless : public TransportTest {
  protected:
    void SetUp() override {
        TransportTest::SetUp();
        renderer.set_transport_actions({"SetAVTransportURI", "SetNextAVTransportURI", "Play",
                                        "Stop", "Pause", "GetTransportInfo", "GetPositionInfo"});
    }
    // A poll while the current track plays, then whatever it sent ahead.
    void playing_poll(const std::string& at = "0:00:05") {
        renderer.set_position(at, "0:03:00");
        poll_once();
        settle();
    }
    std::vector<std::string> sent_ahead() const {
        std::vector<std::string> out;
        for (const auto& q : renderer.soap_requests("SetNextAVTransportURI"))
            out.push_back(q.argument("NextURI"));
        return out;
    }
};

// The renderer moves on by itself; the queue follows it with no Stop, no Set and no Play.
TEST_F(Gapless, TheQueuePlaysThroughOnTheRendererAlone) {
    QSignalSpy started(transport.get(), &Transport::track_started);
    QSignalSpy available(transport.get(), &Transport::gapless_available_changed);
    choose(described(renderer));
    EXPECT_TRUE(transport->gapless_available());
    ASSERT_EQ(available.size(), 1);
    EXPECT_TRUE(available.at(0).at(0).toBool());
    fill(3);
    transport->play_position(0);
    settle();
    EXPECT_TRUE(sent_ahead().empty()) << "nothing goes ahead before the track plays";
    playing_poll();
    ASSERT_EQ(sent_ahead(), std::vector<std::string>{"http://127.0.0.1:9/b.mp3"});
    EXPECT_FALSE(renderer.next_metadata().empty()) << "the next track's metadata goes with it";
    playing_poll("0:00:06");
    EXPECT_EQ(sent_ahead().size(), 1u) << "sent once";

    renderer.end_track(); // b plays at 0:00
    poll_once();
    EXPECT_EQ(transport->queue_index(), 1);
    EXPECT_EQ(transport->current_track()->object_id, "b");
    playing_poll();
    EXPECT_EQ(sent_ahead().back(), "http://127.0.0.1:9/c.mp3");
    renderer.end_track();
    poll_once();
    EXPECT_EQ(transport->queue_index(), 2);
    playing_poll();
    renderer.end_track(); // nothing ahead: it stops
    poll_once();
    settle();
    EXPECT_EQ(statuses.back(), "End of queue");
    EXPECT_EQ(commands_sent(renderer),
              (std::vector<std::string>{"SetAVTransportURI http://127.0.0.1:9/a.mp3", "Play",
                                        "SetNextAVTransportURI", "SetNextAVTransportURI"}));
    EXPECT_EQ(started.size(), 3);
    EXPECT_TRUE(failures.empty());
}

TEST_F(Gapless, AChangedNextIsSentAgain) {
    choose(described(renderer));
    fill(3);
    transport->play_position(0);
    settle();
    playing_poll();
    transport->move({2}, 1); // a c b
    settle();
    EXPECT_EQ(sent_ahead(),
              (std::vector<std::string>{"http://127.0.0.1:9/b.mp3", "http://127.0.0.1:9/c.mp3"}));
    renderer.end_track();
    poll_once();
    EXPECT_EQ(transport->queue_index(), 1);
    EXPECT_EQ(transport->current_track()->object_id, "c");
}

// The track sent ahead taken out of the queue: the renderer is told to play nothing after the
// current one, and the queue ends there.
TEST_F(Gapless, ANextLeavingTheQueueIsTakenBack) {
    choose(described(renderer));
    fill(2);
    transport->play_position(0);
    settle();
    playing_poll();
    ASSERT_EQ(renderer.next_uri(), "http://127.0.0.1:9/b.mp3");
    transport->remove({1});
    settle();
    EXPECT_EQ(sent_ahead(), (std::vector<std::string>{"http://127.0.0.1:9/b.mp3", ""}));
    EXPECT_EQ(renderer.next_uri(), "");
    renderer.end_track();
    poll_once();
    EXPECT_EQ(statuses.back(), "End of queue");
    EXPECT_TRUE(failures.empty());
}

// Tracks dropped right after the playing one become its next; Undo of a Remove brings the old
// next back ahead, so the renderer moves on to the entry the queue shows next.
TEST_F(Gapless, InsertsAndUndoKeepTheNextAheadRight) {
    choose(described(renderer));
    fill(3); // a b c
    transport->play_position(0);
    settle();
    playing_poll();
    ASSERT_EQ(renderer.next_uri(), "http://127.0.0.1:9/b.mp3");
    renderer.clear_requests();

    transport->insert(1, {track("x")}); // a* x b c
    settle();
    EXPECT_EQ(renderer.next_uri(), "http://127.0.0.1:9/x.mp3");
    transport->insert(3, {track("y")}); // further down: the next stays
    settle();
    EXPECT_EQ(renderer.next_uri(), "http://127.0.0.1:9/x.mp3");

    transport->remove({1}); // a* b y c
    settle();
    EXPECT_EQ(renderer.next_uri(), "http://127.0.0.1:9/b.mp3");
    transport->undo(); // a* x b y c
    settle();
    EXPECT_EQ(renderer.next_uri(), "http://127.0.0.1:9/x.mp3");
    for (const auto& q : fake::commands_of(renderer))
        EXPECT_EQ(q.soap_action(), "SetNextAVTransportURI") << "nothing but the next is sent";

    renderer.end_track();
    poll_once();
    EXPECT_EQ(transport->queue_index(), 1);
    EXPECT_EQ(transport->current_track()->object_id, "x");
    EXPECT_TRUE(transport->gapless_available());
    EXPECT_TRUE(failures.empty());
}

// A track the renderer cannot fetch is skipped the old way, and gapless stays on for the next.
TEST_F(Gapless, ATrackThatNeverPlayedLeavesGaplessOn) {
    choose(described(renderer));
    fill(3);
    renderer.set_unfetchable(track("a").resource);
    transport->play_position(0);
    settle();
    poll_once(); // PLAYING at 0:00: b goes ahead
    settle();
    poll_once(); // STOPPED
    EXPECT_EQ(statuses.back(), "Kitchen could not play a");
    ASSERT_TRUE(wait_until([&] { return !transport->advance_pending(); }));
    settle();
    EXPECT_EQ(transport->queue_index(), 1);
    EXPECT_TRUE(transport->gapless_available());
    playing_poll();
    EXPECT_EQ(sent_ahead().back(), "http://127.0.0.1:9/c.mp3");
}

// A renderer that refuses the next track, stops at the end anyway, or is turned off: the queue
// advances the old way, with Set and Play, for the rest of the run.
struct FallbackCase {
    const char* name;
    std::function<void(FakeRenderer&, Transport&)> before; // after the renderer is chosen
    std::function<void(FakeRenderer&)> at_end;             // how the first track ends
    bool available_after;
};

void PrintTo(const FallbackCase& c, std::ostream* out) {
    *out << c.name;
}

class GaplessFallback : public Gapless, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(GaplessFallback, TheQueueAdvancesTheOldWay) {
    const FallbackCase& c = GetParam();
    choose(described(renderer));
    c.before(renderer, *transport);
    fill(3);
    transport->play_position(0);
    settle();
    playing_poll();
    c.at_end(renderer);
    poll_once();
    ASSERT_TRUE(wait_until([&] { return !transport->advance_pending(); }));
    settle();
    EXPECT_EQ(transport->queue_index(), 1);
    EXPECT_EQ(renderer.current_uri(), "http://127.0.0.1:9/b.mp3");
    EXPECT_EQ(renderer.soap_requests("SetAVTransportURI").size(), 2u);
    EXPECT_EQ(transport->gapless_available(), c.available_after);
    renderer.clear_requests();
    playing_poll();
    EXPECT_TRUE(sent_ahead().empty()) << "nothing more goes ahead";
    EXPECT_TRUE(failures.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Renderer, GaplessFallback,
    ::testing::Values(
        FallbackCase{"Refused",
                     [](FakeRenderer& r, Transport&) {
                         r.set_fault("SetNextAVTransportURI",
                                     {fake::Fault::Status500, {}, -1, 0, 0, 701, "Not now"});
                     },
                     [](FakeRenderer& r) { r.end_track(); }, false},
        FallbackCase{"StoppedAtTheEndAnyway", [](FakeRenderer&, Transport&) {},
                     [](FakeRenderer& r) { r.set_transport_state("STOPPED"); }, false},
        FallbackCase{"TurnedOff", [](FakeRenderer&, Transport& t) { t.set_gapless(false); },
                     [](FakeRenderer& r) { r.end_track(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The renderer plays what another controller sent it: its own metadata is told, and its end
// moves nothing.
TEST_F(RendererHabits, AnotherControllersTrackIsToldAndItsEndMovesNothing) {
    QSignalSpy other(transport.get(), &Transport::track_from_other_controller);
    choose();
    fill(3);
    transport->play_position(0);
    settle();
    renderer.set_position("0:00:05", "0:03:00");
    poll_once();

    upnp::MediaEntry theirs = listed("theirs");
    theirs.title = "Their <Song>";
    theirs.album_art = "http://10.0.0.9/cover.jpg";
    const core::DevicePtr device = record_of(renderer);
    upnp::set_transport_uri(*device, "http://10.0.0.9/theirs.flac",
                            upnp::didl_metadata(theirs, theirs.resources[1]));
    upnp::renderer_play(*device);
    poll_once();
    poll_once();
    ASSERT_EQ(other.size(), 1) << "told once per track";
    EXPECT_EQ(other.at(0).at(0).toString(), "Their <Song>");
    EXPECT_EQ(other.at(0).at(1).toString(), "Ann & Bo");
    EXPECT_EQ(other.at(0).at(2).toString(), "http://10.0.0.9/cover.jpg");

    renderer.clear_requests();
    renderer.set_transport_state("STOPPED");
    poll_once();
    EXPECT_FALSE(transport->advance_pending());
    pump(core::ADVANCE_DELAY_MS * 3);
    EXPECT_TRUE(renderer.soap_requests("SetAVTransportURI").empty());
    EXPECT_EQ(transport->queue_index(), 0);

    // A track without metadata is told too, with nothing known of it.
    upnp::set_transport_uri(*device, "http://10.0.0.9/bare.mp3", "");
    upnp::renderer_play(*device);
    poll_once();
    ASSERT_EQ(other.size(), 2);
    EXPECT_EQ(other.at(1).at(0).toString(), "");
}

// A renderer that restarted on other ports (same UDN) is searched for by its UDN, found and
// asked again; the status line says where it was found.
TEST_F(RendererHabits, ARendererThatMovedIsFoundAgainByItsUdn) {
    const char* inside = std::getenv("TOVALIS_NETNS");
    if (!inside || std::string(inside) != "1")
        GTEST_SKIP() << "searches on the private network namespace of tests/lab/netns-run";
    const std::string lab = "10.213.0.1";
    // On the lab's address: a search answer is taken only for a device on its sender's host.
    auto before = std::make_unique<FakeRenderer>("Kitchen", lab);
    const core::DevicePtr record = described(*before);
    ASSERT_TRUE(record);
    FakeRenderer after{"Kitchen", lab};
    after.set_udn(before->udn());
    FakeRenderer other{"Lounge", lab};
    fake::SsdpResponder responder(lab, {{other.location(), other.udn(), other.udn(), ""},
                                        {after.location(), after.udn(), after.udn(), ""}});
    upnp::DiscoveryLimits quick;
    quick.listen_seconds = 1.0;
    transport->set_relocate(
        [&](const upnp::UPnPDevice& d) { return upnp::relocate_device(d, {lab}, quick); });
    QSignalSpy replaced(transport.get(), &Transport::renderer_replaced);
    transport->choose_renderer(record);
    ASSERT_TRUE(wait_until([&] { return transport->renderer_read() && !transport->busy(); }));
    statuses.clear();
    before.reset(); // restarted: nothing listens at the old port any more

    transport->play_entry(track("x"));
    ASSERT_TRUE(wait_until([&] { return !transport->busy(); }, 20000));
    EXPECT_TRUE(failures.empty()) << failures.front().text.toStdString();
    EXPECT_EQ(after.current_uri(), track("x").resource);
    EXPECT_EQ(after.soap_requests("Play").size(), 1u);
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(transport->renderer()->location, after.location());
    EXPECT_EQ(statuses.back(), QString::fromStdString("Kitchen found again at " + lab + ":" +
                                                      std::to_string(after.port())));
    EXPECT_EQ(responder.received().size(), 1u) << "one search, for the UDN";

    // Polls go to the new place.
    transport->poll();
    EXPECT_TRUE(wait_until([&] { return !after.soap_requests("GetTransportInfo").empty(); }));
}

TEST_F(RendererHabits, ARendererNotFoundAgainIsReportedInWords) {
    auto gone = std::make_unique<FakeRenderer>("Kitchen");
    const core::DevicePtr record = described(*gone);
    const std::string address = "127.0.0.1:" + std::to_string(gone->port());
    int searches = 0;
    transport->set_relocate([&](const upnp::UPnPDevice&) {
        ++searches;
        return std::optional<upnp::UPnPDevice>();
    });
    transport->choose_renderer(record);
    ASSERT_TRUE(wait_until([&] { return transport->renderer_read() && !transport->busy(); }));
    gone.reset();
    transport->play_entry(track("x"));
    settle();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text.toStdString(), "Kitchen refused the connection at " + address);
    EXPECT_EQ(searches, 1);
    // Polls that cannot reach it: after the fifth, one search.
    for (int i = 0; i < core::FAILED_POLLS_BEFORE_SILENT + 2; ++i) {
        transport->poll();
        ASSERT_TRUE(wait_until([&] { return !transport->poll_in_flight(); }));
        pump(20);
    }
    ASSERT_TRUE(wait_until([&] { return searches == 2; }));
    EXPECT_EQ(statuses.back(), "Renderer not answering");
}

// A discovery that no longer finds the chosen renderer leaves none chosen; one that finds it
// at another place moves to it.
TEST_F(RendererHabits, ADiscoveryTellsWhetherTheChosenRendererIsStillThere) {
    QSignalSpy replaced(transport.get(), &Transport::renderer_replaced);
    const core::DevicePtr record = described(renderer);
    choose(record);
    FakeRenderer other{"Lounge"};
    upnp::UPnPDevice same = *record;
    same.location = other.location(); // the same UDN at another place
    same.services = described(other)->services;
    transport->renderers_found({*described(other), same});
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(transport->renderer()->location, other.location());
    transport->renderers_found({*record, *described(other)});
    EXPECT_EQ(replaced.size(), 2) << "back at its first place";
    transport->renderers_found({*record});
    EXPECT_EQ(replaced.size(), 2) << "where it was: nothing changes";

    transport->renderers_found({*described(other)});
    ASSERT_EQ(replaced.size(), 3);
    EXPECT_FALSE(replaced.at(2).at(0).value<core::DevicePtr>());
    EXPECT_FALSE(transport->renderer_chosen());
    transport->play_entry(track("x"));
    settle();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].title, "No renderer");
}

} // namespace
