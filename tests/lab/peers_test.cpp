// The network side against real peers: MiniDLNA and Gerbera as media servers, gmediarender as
// the renderer, all inside the lab (scripts/lab exec), with the library scripts/lab generates.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "lab_peers.h"
#include "upnp/media_values.h"
#include "upnp/protocol.h"
#include "upnp/text.h"

namespace {

using namespace std::chrono_literals;

// Each test runs on a fresh fixture whose peers is filled before the body starts. Without the lab,
// SetUp skips the test and the body never runs, so the tests use peers without checking it.
class Peers : public testing::Test {
  protected:
    void SetUp() override {
        // The skip macro returns from SetUp, so the dereference below is reached only when the lab
        // was found.
        const auto found = lab::peers();
        if (!found)
            GTEST_SKIP() << lab::NOT_IN_LAB;
        peers = *found;
        // This runs before each test's first network call, and so several times in one process
        // when more than one test is chosen.
        upnp::initialise_network();
    }

    lab::Peers peers;
};

TEST_F(Peers, DiscoveryFindsBothServersAndGmediarenderAsRenderer) {
    const upnp::DiscoveryResult result = upnp::discover_upnp_devices();
    // The whole list is compared: an additional interface would fail here just as a missing one
    // would.
    EXPECT_EQ(result.interfaces, std::vector<std::string>{peers.address});

    // Exactly two servers must answer, but their order is left open, which is why they are looked
    // up by name below.
    ASSERT_EQ(result.servers.size(), 2u);
    // The fatal ASSERT macros need a function returning void, so a miss is recorded with
    // ADD_FAILURE and an empty device is returned for the checks that follow. A match is returned
    // as a copy.
    const auto named = [&](const std::string& name) {
        for (const auto& s : result.servers)
            if (s.friendly_name == name)
                return s;
        ADD_FAILURE() << "no server " << name;
        return upnp::UPnPDevice{};
    };
    const upnp::UPnPDevice gerbera = named(peers.gerbera_name);
    EXPECT_EQ(gerbera.location, peers.gerbera_location);
    EXPECT_EQ(gerbera.model_name, "gerbera");
    // This has to be a fatal check, because the next expectation dereferences what service_url
    // returns.
    ASSERT_TRUE(gerbera.has_service(upnp::CONTENT_SERVICE));
    // Its description names a URLBase; the control URL is absolute all the same.
    EXPECT_EQ(*gerbera.service_url(upnp::CONTENT_SERVICE),
              "http://" + peers.device_address + ":49152/upnp/control/cds");

    const upnp::UPnPDevice server = named(peers.server_name);
    EXPECT_EQ(server.friendly_name, peers.server_name);
    EXPECT_EQ(server.device_type, upnp::MEDIA_SERVER_TYPE);
    EXPECT_EQ(server.location, peers.server_location);
    // Only a part of the model name is required, so text around it may vary; on a mismatch the
    // full name is printed.
    EXPECT_NE(server.model_name.find("MiniDLNA"), std::string::npos) << server.model_name;
    ASSERT_TRUE(server.has_service(upnp::CONTENT_SERVICE));
    EXPECT_EQ(*server.service_url(upnp::CONTENT_SERVICE),
              "http://" + peers.device_address + ":8200/ctl/ContentDir")
        << "the relative control URL is resolved against the description's URL";

    // A fatal check on the count guards the index below. The renderer is then held by reference,
    // so result must outlive it.
    ASSERT_EQ(result.renderers.size(), 1u);
    const upnp::UPnPDevice& renderer = result.renderers[0];
    EXPECT_EQ(renderer.friendly_name, peers.renderer_name);
    EXPECT_EQ(renderer.device_type, upnp::MEDIA_RENDERER_TYPE);
    EXPECT_EQ(renderer.location, peers.renderer_location);
    EXPECT_EQ(renderer.model_name, "gmediarender");
    ASSERT_TRUE(renderer.has_service(upnp::AVT_SERVICE));
    ASSERT_TRUE(renderer.has_service(upnp::RC_SERVICE));
    // Only the path is looked for, so neither host nor port is pinned for the renderer's control
    // URL.
    EXPECT_NE(renderer.service_url(upnp::AVT_SERVICE)->find("/upnp/control/rendertransport1"),
              std::string::npos);
}

TEST_F(Peers, MiniDlnaTreeLeadsFromMusicToTheAlbums) {
    const std::string url = lab::content_url(lab::server(peers));
    ASSERT_FALSE(url.empty());
    // The root id "0" is the only id written out; each deeper id is taken from the listing above
    // it.
    const auto root = upnp::browse(url, "0");
    const upnp::MediaEntry music = lab::child_titled(root, "Music");
    EXPECT_TRUE(music.is_container());
    const upnp::MediaEntry album_folder =
        lab::child_titled(upnp::browse(url, music.object_id), "Album");
    EXPECT_TRUE(album_folder.is_container());

    const auto albums = upnp::browse(url, album_folder.object_id);
    // Sorting this copy takes the server's order out of the comparison, so lab::ALBUMS must itself
    // be kept in ascending order. The entries in albums stay as they were received.
    auto titles = lab::titles_of(albums);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, lab::ALBUMS);
    for (const auto& album : albums) {
        EXPECT_TRUE(album.is_container()) << album.title;
        EXPECT_EQ(album.upnp_class, "object.container.album.musicAlbum") << album.title;
        if (album.title == "Quiet Rooms") {
            EXPECT_EQ(album.album_art, "") << "an album without a cover file has no art";
            continue;
        }
        // MiniDLNA serves every cover as a small JPEG of its own making.
        ASSERT_EQ(album.album_art.rfind("http://" + peers.device_address + ":8200/AlbumArt/", 0),
                  0u)
            << album.album_art;
        // The cover is really fetched, so an address that merely looks right is not enough to
        // pass.
        const std::string art = upnp::http_get(album.album_art);
        ASSERT_GE(art.size(), 3u);
        // A JPEG opens with the marker FF D8, and the FF after it begins the next marker, so three
        // bytes are enough to tell the format.
        EXPECT_EQ(art.substr(0, 3), "\xFF\xD8\xFF") << album.title << ": not a JPEG";
    }
}

// What Gerbera 1.1 does differently from MiniDLNA, as the window meets it.
TEST_F(Peers, GerberaQuirks) {
    const std::string url = lab::content_url(lab::gerbera(peers));
    ASSERT_FALSE(url.empty());
    const auto root = upnp::browse(url, "0");
    EXPECT_EQ(lab::titles_of(root), (std::vector<std::string>{"Audio", "PC Directory", "Photos"}));
    for (const auto& e : root)
        EXPECT_NE(upnp::read_integer(e.object_id), std::nullopt)
            << "small integer ids: " << e.object_id;

    // An id that is no number gives the root's listing, not a fault; an unknown number a fault
    // (UPnP error 501 in the body of an HTTP 500), which the error carries.
    EXPECT_EQ(lab::titles_of(upnp::browse(url, "no-such-id")), lab::titles_of(root));
    // ADD_FAILURE is reached only if browse returns normally. An exception of another type is not
    // caught here and fails the test through the framework.
    try {
        upnp::browse(url, "987654");
        ADD_FAILURE() << "an unknown id was browsed";
    } catch (const upnp::Error& e) {
        EXPECT_EQ(e.upnp_code(), 501) << e.what();
    }

    // This is the folder's own entry, not its listing: its object_id is browsed further down to
    // reach Harbour Lights.
    const auto albums = lab::folder_at(url, {"Audio", "Albums"});
    // Track numbers come as tagged, with no disc numbers, and the album in track order only:
    // Harbour Lights' two discs interleave.
    const auto northern =
        upnp::browse(url, lab::folder_at(url, {"Audio", "Albums", "Northern Fields"}).object_id);
    EXPECT_EQ(lab::titles_of(northern), lab::NORTHERN_FIELDS);
    // The numbers are collected unparsed, so the total after the slash must come through as well.
    std::vector<std::string> numbers;
    for (const auto& e : northern)
        numbers.push_back(e.track_number);
    EXPECT_EQ(numbers, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
    const auto harbour = upnp::browse(
        url, lab::child_titled(upnp::browse(url, albums.object_id), "Harbour Lights").object_id);
    ASSERT_EQ(harbour.size(), lab::HARBOUR_LIGHTS.size());
    for (const auto& e : harbour) {
        EXPECT_EQ(e.disc_number, "") << e.title;
        // The duration is compared as text, so its form counts too: two hour digits and a decimal
        // place.
        EXPECT_EQ(e.duration, "00:00:02.0") << e.title;
    }
    // One disc has tracks 1 to 3 and the other 1 and 2. By track number alone that gives 1, 1, 2,
    // 2, 3, so Anchor Chain, the only third track, comes last.
    EXPECT_EQ(lab::titles_of(harbour),
              (std::vector<std::string>{"Lighthouse", "Tide Tables", "Breakwater", "Gulls",
                                        "Anchor Chain"}));
}

TEST_F(Peers, GerberaAlbumsListTheirTracksInOrderWithTheTracksOwnArtists) {
    const std::string url = lab::content_url(lab::gerbera(peers));
    const auto albums = upnp::browse(url, lab::folder_at(url, {"Audio", "Albums"}).object_id);
    // Nothing is sorted here, unlike in the MiniDLNA test: the server's own order must match.
    EXPECT_EQ(lab::titles_of(albums), lab::GERBERA_ALBUMS);
    for (const auto& album : albums)
        EXPECT_EQ(album.upnp_class, "object.container.album.musicAlbum") << album.title;

    const auto quiet = upnp::browse(url, lab::child_titled(albums, "Quiet Rooms").object_id);
    EXPECT_EQ(lab::titles_of(quiet), lab::QUIET_ROOMS);
    // The parentheses choose the constructor taking a count and a value, giving two equal names;
    // the listing must therefore hold exactly two tracks.
    EXPECT_EQ(lab::artists_of(quiet), std::vector<std::string>(2, "Nobody In Particular"));

    // Each track names its own artist first, then the album's with role="AlbumArtist".
    const auto sampler = upnp::browse(url, lab::child_titled(albums, lab::COMPILATION).object_id);
    EXPECT_EQ(lab::titles_of(sampler), lab::COMPILATION_TITLES);
    EXPECT_EQ(lab::artists_of(sampler), lab::COMPILATION_ARTISTS);
    // The album's entry carries the album artist, while the tracks above keep their own, so the
    // two must not be mixed up.
    EXPECT_EQ(lab::child_titled(albums, lab::COMPILATION).artist, "Various Artists");

    // Under Artists, an artist's albums stand beside two folders of all its songs.
    const auto artist =
        upnp::browse(url, lab::folder_at(url, {"Audio", "Artists", "Aurora Quartet"}).object_id);
    EXPECT_EQ(lab::titles_of(artist),
              (std::vector<std::string>{"All - full name", "All Songs", "Northern Fields"}));
    // The check is given the listing rather than the artist's entry, so the answer comes from the
    // children.
    EXPECT_TRUE(upnp::holds_music_albums(artist));
}

TEST_F(Peers, AlbumTracksCarryTheirTags) {
    const std::string url = lab::content_url(lab::server(peers));
    const upnp::MediaEntry album = lab::folder_at(url, {"Music", "Album", "Harbour Lights"});
    const auto tracks = upnp::browse(url, album.object_id);
    // MiniDLNA orders an album by disc and track itself, yet sends no disc number: the
    // window's own order has only the track numbers to go by.
    EXPECT_EQ(lab::titles_of(tracks), lab::HARBOUR_LIGHTS);
    // Three tracks of the first disc are followed by two of the second, so the numbering starts
    // again at the fourth entry.
    const std::vector<std::int64_t> numbers = {1, 2, 3, 1, 2};
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const upnp::MediaEntry& t = tracks[i];
        EXPECT_TRUE(t.is_track()) << t.title;
        EXPECT_EQ(t.upnp_class, "object.item.audioItem.musicTrack") << t.title;
        EXPECT_EQ(t.artist, "The Lab Ensemble") << t.title;
        EXPECT_EQ(t.album, "Harbour Lights") << t.title;
        // The title check above does not end the test when it fails, so a longer listing can get
        // here; the guard keeps the index inside the five numbers.
        if (i < numbers.size()) {
            EXPECT_EQ(upnp::numeric_track_number(t.track_number), numbers[i]) << t.title;
        }
        EXPECT_EQ(upnp::time_to_seconds(t.duration), 2) << t.duration;
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the text begins with this prefix.
        EXPECT_EQ(t.resource.rfind("http://" + peers.device_address + ":8200/MediaItems/", 0), 0u)
            << t.resource;
        EXPECT_EQ(t.protocol_info, "http-get:*:audio/x-flac:*") << t.title;
        EXPECT_FALSE(t.album_art.empty()) << t.title;
    }

    const upnp::MediaEntry northern = lab::folder_at(url, {"Music", "Album", "Northern Fields"});
    const auto mp3s = upnp::browse(url, northern.object_id);
    EXPECT_EQ(lab::titles_of(mp3s), lab::NORTHERN_FIELDS);
    for (std::size_t i = 0; i < mp3s.size(); ++i) {
        // Tagged "1/3", "2/3", "3/3": whatever form the server passes on, the number counts.
        EXPECT_EQ(upnp::numeric_track_number(mp3s[i].track_number),
                  static_cast<std::int64_t>(i + 1))
            << mp3s[i].track_number;
        // The last field of the protocol info is left open here, whereas the FLAC check above
        // compares all of it.
        EXPECT_EQ(mp3s[i].protocol_info.rfind("http-get:*:audio/mpeg:", 0), 0u)
            << mp3s[i].protocol_info;
        EXPECT_EQ(upnp::http_get(mp3s[i].resource).substr(0, 3), "ID3")
            << "the file itself, tags first";
    }
}

// Adds the renderer and two album listings from MiniDLNA to the lab's data. The device is real and
// keeps its state from test to test, so each playing test sets its own URI before Play.
class Renderer : public Peers {
  protected:
    void SetUp() override {
        Peers::SetUp();
        // A skip in the base SetUp returns only from that function. Without this check the code
        // below would go on with peers never filled in.
        if (IsSkipped())
            return;
        renderer = lab::renderer(peers);
        const std::string url = lab::content_url(lab::server(peers));
        harbour =
            upnp::browse(url, lab::folder_at(url, {"Music", "Album", "Harbour Lights"}).object_id);
        quiet = upnp::browse(url, lab::folder_at(url, {"Music", "Album", "Quiet Rooms"}).object_id);
        // The tests call front() on these lists, which is undefined for an empty vector. A fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_FALSE(harbour.empty());
        ASSERT_FALSE(quiet.empty());
    }

    // The state is asked for anew at each attempt, and false means the limit ran out first. A
    // state that lasts only briefly can be missed between two attempts.
    bool state_becomes(const std::string& wanted, std::chrono::milliseconds limit) {
        return lab::eventually([&] { return lab::transport_state(renderer) == wanted; }, limit);
    }

    upnp::UPnPDevice renderer;
    // Harbour's tracks last 2 seconds, short enough to be played out, while quiet's leave room to
    // pause and to seek to second 9.
    std::vector<upnp::MediaEntry> harbour;
    std::vector<upnp::MediaEntry> quiet;
};

TEST_F(Renderer, PlaysATrackFromMiniDlnaToItsEnd) {
    const upnp::MediaEntry& track = harbour.front();
    upnp::set_transport_uri(renderer, track.resource);
    upnp::renderer_play(renderer);
    // The clock starts only once Play has returned, so a little of the playing may go unmeasured.
    // The bound of 1500 ms below allows half a second for that on a 2 second track.
    const auto started = std::chrono::steady_clock::now();
    // PLAYING must be seen first: a transport that has not started may still read STOPPED, and the
    // wait for the end would then succeed at once.
    ASSERT_TRUE(state_becomes("PLAYING", 5s)) << lab::transport_state(renderer);
    // Right after Play the duration may still read 0:00:00 for a moment.
    ASSERT_TRUE(lab::eventually(
        [&] { return upnp::renderer_get_position_info(renderer).duration == "0:00:02"; }, 5s))
        << upnp::renderer_get_position_info(renderer).duration;
    EXPECT_EQ(upnp::renderer_get_position_info(renderer).uri, track.resource);
    ASSERT_TRUE(state_becomes("STOPPED", 10s)) << "a track's end stops the transport";
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms) << "played in real time";
}

TEST_F(Renderer, PausesResumesAndStops) {
    const upnp::MediaEntry& track = quiet.front();
    upnp::set_transport_uri(renderer, track.resource);
    upnp::renderer_play(renderer);
    ASSERT_TRUE(state_becomes("PLAYING", 5s));
    upnp::renderer_pause(renderer);
    ASSERT_TRUE(state_becomes("PAUSED_PLAYBACK", 5s)) << lab::transport_state(renderer);
    // The position is read only after the pause is confirmed, since before that it could still
    // move.
    const std::string paused_at = upnp::renderer_get_position_info(renderer).rel_time;
    // The wait is longer than a second, so a clock still running would show even in a time given
    // in whole seconds.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(upnp::renderer_get_position_info(renderer).rel_time, paused_at)
        << "time stands still";
    EXPECT_EQ(lab::transport_state(renderer), "PAUSED_PLAYBACK");
    // No URI is set again: Play has to take up the paused track.
    upnp::renderer_play(renderer);
    ASSERT_TRUE(state_becomes("PLAYING", 5s));
    upnp::renderer_stop(renderer);
    ASSERT_TRUE(state_becomes("STOPPED", 5s));
    EXPECT_EQ(upnp::renderer_get_position_info(renderer).uri, track.resource)
        << "the track stays chosen";
}

TEST_F(Renderer, SeeksWithinATrackAndMutes) {
    const upnp::MediaEntry& track = quiet.front();
    upnp::set_transport_uri(renderer, track.resource);
    upnp::renderer_play(renderer);
    const auto started = std::chrono::steady_clock::now();
    // Each call asks the renderer afresh, so the waits below follow its live position in seconds.
    const auto position = [&] {
        return upnp::time_to_seconds(upnp::renderer_get_position_info(renderer).rel_time);
    };
    // gmediarender restarts the stream from its beginning when a seek comes before it really
    // plays (checked): seek once the position moves, as a user at a progress bar would.
    ASSERT_TRUE(lab::eventually([&] { return position() >= 1; }, 8s))
        << lab::transport_state(renderer);
    upnp::renderer_seek(renderer, 9);
    // Playing on from second 1 to second 9 would take about 8 seconds, so a limit of 2 can be met
    // only by the seek.
    ASSERT_TRUE(lab::eventually([&] { return position() >= 9; }, 2s)) << position();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s)
        << "reached by the seek, not by playing";
    EXPECT_EQ(lab::transport_state(renderer), "PLAYING");

    // The value changes from step to step, so a renderer that ignored the request would be caught.
    // Ending on false leaves it unmuted for later tests.
    for (bool mute : {true, false, true, false}) {
        upnp::renderer_set_mute(renderer, mute);
        EXPECT_EQ(upnp::renderer_get_mute(renderer), mute);
    }
    upnp::renderer_stop(renderer);
}

TEST_F(Renderer, VolumeIsReadBackAsSet) {
    // Both 0 and 100 are tried as well as values between them. Each is read back at once, without
    // polling, so it must be in force when the setter returns; 33 is what stays set afterwards.
    for (int volume : {0, 7, 42, 100, 33}) {
        upnp::renderer_set_volume(renderer, volume);
        EXPECT_EQ(upnp::renderer_get_volume(renderer), volume);
    }
}

} // namespace
