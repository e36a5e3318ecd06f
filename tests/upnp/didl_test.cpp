/*
 * Feeds small DIDL-Lite documents to the parser and checks which entries and field values come
 * out, including which artist, picture and resource win when an object names several. A second
 * group builds media entries by hand and checks which resource suits a renderer's Sink list. A
 * third checks the exact metadata text written for an entry, then parses that text again, which
 * ties writer and parser together. The last part checks when a list of children counts as a folder
 * of albums. The tests share no mutable state, and larger rule sets are tables of cases run in a
 * loop.
 */
#include "upnp/content_directory.h"
#include "upnp/error.h"

#include <gtest/gtest.h>

namespace {

// Relative URIs in the parsed documents are resolved against this. A leading slash replaces the
// whole path, so /art/1.jpg lands directly under the host, while a bare cover.jpg replaces just
// the last segment, ContentDir, and ends up as /ctl/cover.jpg.
const std::string CONTROL = "http://10.0.0.2:8200/ctl/ContentDir";

// Declares the default, dc and upnp namespaces, so a body may use those prefixes freely. An
// undeclared prefix makes the parser throw, so a body that needs another one, such as dlna, has to
// declare it on its own element.
std::string didl(const std::string& body) {
    return "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">" +
           body + "</DIDL-Lite>";
}

// Mixes containers and items on purpose: the parser must keep document order, not group by type or
// sort by title. The indexes below are c1, i1, c2, i2 and finally an item with no id, so
// entries[2] is Alpha although Zeta comes first.
TEST(Didl, EntriesInServerOrderWithAllFields) {
    const auto entries = upnp::parse_didl(
        didl("<container "
             "id=\"c1\"><dc:title>Zeta</dc:title><upnp:class>object.container</upnp:class></"
             "container>"
             "<item id=\"i1\" "
             "parentID=\"c1\"><dc:title>Song</dc:title><upnp:artist>Art</upnp:artist>"
             "<upnp:album>Alb</upnp:album><upnp:originalTrackNumber>3/12</upnp:originalTrackNumber>"
             "<upnp:originalDiscNumber>2</upnp:originalDiscNumber>"
             "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\" "
             "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">/art/1.jpg</upnp:albumArtURI>"
             "<res duration=\"0:03:15.000\" protocolInfo=\"http-get:*:audio/flac:*\" "
             "size=\"9\">http://10.0.0.2:8200/1.flac</res></item>"
             "<container id=\"c2\"><dc:title>Alpha</dc:title></container>"
             "<item id=\"i2\"><dc:title>B</dc:title></item><item><dc:title>C</dc:title></item>"),
        CONTROL);
    // Must be an ASSERT: the test indexes up to entries[4], and a shorter vector would be read out
    // of range if it carried on.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].entry_type, "container");
    EXPECT_TRUE(entries[0].is_container());
    EXPECT_EQ(entries[0].upnp_class, "object.container");
    const auto& song = entries[1];
    EXPECT_TRUE(song.is_track());
    EXPECT_EQ(song.object_id, "i1");
    EXPECT_EQ(song.title, "Song");
    EXPECT_EQ(song.artist, "Art");
    EXPECT_EQ(song.album, "Alb");
    // The parser keeps the number as the server wrote it, total included. Cutting it down to 3
    // happens when metadata is written, as the Metadata tests show.
    EXPECT_EQ(song.track_number, "3/12");
    EXPECT_EQ(song.disc_number, "2");
    EXPECT_EQ(song.album_art, "http://10.0.0.2:8200/art/1.jpg");
    EXPECT_EQ(song.resource, "http://10.0.0.2:8200/1.flac");
    EXPECT_EQ(song.duration, "0:03:15.000");
    EXPECT_EQ(song.protocol_info, "http-get:*:audio/flac:*");
    EXPECT_EQ(entries[2].title, "Alpha");
    // An object without an id or a res is still listed. Its absent values read as empty strings,
    // so callers have to check for empty before using them.
    EXPECT_EQ(entries[4].object_id, "");
    EXPECT_EQ(entries[4].resource, "");
}

// The order these cases pin down for an item is: a upnp:artist without a role, then Performer,
// then another role, then dc:creator. For a container AlbumArtist takes the place of Performer.
// Document order matters just within one rank: the first non-empty plain artist, Performer or
// creator is kept, whereas among the other roles the last one is.
TEST(Didl, CreatorVersusArtist) {
    struct Case {
        const char* fields;
        const char* artist;
        // Cases that leave this out test an item. Those that set it to container repeat similar
        // fields where the preferred role changes: P and V together give P for an item but V for a
        // container.
        const char* object = "item";
    };
    // Pairs of cases with the same fields in swapped order show that rank decides, not position.
    // Within dc:creator, the values empty, A, C give A: the empty one is passed over, and C comes
    // too late to replace it.
    const Case cases[] = {
        {"<dc:creator>A</dc:creator>", "A"},
        {"<dc:creator>A</dc:creator><upnp:artist>B</upnp:artist>", "B"},
        {"<upnp:artist>B</upnp:artist><dc:creator>A</dc:creator>", "B"},
        {"<upnp:artist></upnp:artist><dc:creator>A</dc:creator>", "A"},
        {"<dc:creator></dc:creator><dc:creator>A</dc:creator><dc:creator>C</dc:creator>", "A"},
        // An empty upnp:artist names nobody: it neither replaces one nor counts as present.
        {"<upnp:artist>B</upnp:artist><upnp:artist></upnp:artist>", "B"},
        {"<upnp:artist>B</upnp:artist><upnp:artist>C</upnp:artist>", "B"},
        // A compilation's track: its own artist, then the album's (as Gerbera sends it).
        {"<upnp:artist>Gamma Ray</upnp:artist><upnp:artist role=\"AlbumArtist\">Various "
         "Artists</upnp:artist>",
         "Gamma Ray"},
        {"<upnp:artist role=\"AlbumArtist\">Various Artists</upnp:artist><upnp:artist>Gamma "
         "Ray</upnp:artist>",
         "Gamma Ray"},
        {"<upnp:artist role=\"Performer\">P</upnp:artist><upnp:artist "
         "role=\"Composer\">C</upnp:artist>",
         "P"},
        // The plain artist comes first, then the object's own role.
        {"<upnp:artist>X</upnp:artist><upnp:artist role=\"Performer\">Y</upnp:artist>", "X"},
        {"<upnp:artist role=\"Performer\">Y</upnp:artist><upnp:artist>X</upnp:artist>", "X"},
        {"<upnp:artist role=\"AlbumArtist\">V</upnp:artist><upnp:artist "
         "role=\"Performer\">P</upnp:artist>",
         "P"},
        {"<upnp:artist role=\"Performer\">P</upnp:artist><upnp:artist "
         "role=\"AlbumArtist\">V</upnp:artist>",
         "P"},
        {"<upnp:artist role=\"Performer\">P</upnp:artist><upnp:artist "
         "role=\"Performer\">Q</upnp:artist>",
         "P"},
        // A server that puts "Unknown" in dc:creator beside the real artist, in either order.
        {"<dc:creator>Unknown</dc:creator><upnp:artist role=\"Performer\">Aurora "
         "Quartet</upnp:artist>",
         "Aurora Quartet"},
        {"<upnp:artist role=\"Performer\">Aurora "
         "Quartet</upnp:artist><dc:creator>Unknown</dc:creator>",
         "Aurora Quartet"},
        // An album names its own artist as AlbumArtist; a Performer only stands in for it.
        {"<upnp:artist role=\"Performer\">P</upnp:artist><upnp:artist "
         "role=\"AlbumArtist\">V</upnp:artist>",
         "V", "container"},
        {"<upnp:artist role=\"AlbumArtist\">V</upnp:artist><upnp:artist "
         "role=\"Performer\">P</upnp:artist>",
         "V", "container"},
        {"<dc:creator>Unknown</dc:creator><upnp:artist role=\"AlbumArtist\">V</upnp:artist>", "V",
         "container"},
        {"<upnp:artist role=\"AlbumArtist\">V</upnp:artist><upnp:artist>X</upnp:artist>", "X",
         "container"},
        {"<dc:creator>Unknown</dc:creator>", "Unknown", "container"},
        {"<upnp:artist>X</upnp:artist><dc:creator>A</dc:creator><upnp:artist "
         "role=\"AlbumArtist\">V</upnp:artist>",
         "X"},
        // Without the track's own artist, another role fills in, the last one winning.
        {"<upnp:artist role=\"AlbumArtist\">Various Artists</upnp:artist>", "Various Artists"},
        {"<upnp:artist role=\"Composer\">C</upnp:artist><upnp:artist "
         "role=\"AlbumArtist\">V</upnp:artist>",
         "V"},
        {"<dc:creator>A</dc:creator><upnp:artist role=\"AlbumArtist\">V</upnp:artist>", "V"},
        {"<upnp:artist role=\"AlbumArtist\">V</upnp:artist><dc:creator>A</dc:creator>", "V"},
    };
    for (const auto& c : cases) {
        // Copied into a std::string because the document is put together with +, which cannot join
        // a literal to a const char*.
        const std::string object = c.object;
        const auto entries =
            upnp::parse_didl(didl("<" + object + ">" + c.fields + "</" + object + ">"), CONTROL);
        ASSERT_EQ(entries.size(), 1u);
        // These cases have no names, so the element type and the fields are printed to tell which
        // one failed.
        EXPECT_EQ(entries[0].artist, c.artist) << object << ": " << c.fields;
    }
}

// The URI, duration and protocolInfo must be taken from the same res element. Mixing them would
// pair one file's address with another file's length.
TEST(Didl, FirstResourceWithText) {
    auto two =
        upnp::parse_didl(didl("<item><res duration=\"1:00:00\" protocolInfo=\"p1\">u1</res>"
                              "<res duration=\"2:00:00\" protocolInfo=\"p2\">u2</res></item>"),
                         CONTROL);
    EXPECT_EQ(two[0].resource, "u1");
    EXPECT_EQ(two[0].duration, "1:00:00");
    EXPECT_EQ(two[0].protocol_info, "p1");
    auto empty_first =
        upnp::parse_didl(didl("<item><res duration=\"1:00:00\" protocolInfo=\"p1\"></res>"
                              "<res protocolInfo=\"p2\">u2</res></item>"),
                         CONTROL);
    EXPECT_EQ(empty_first[0].resource, "u2");
    // The skipped first res had a duration of 1:00:00 and the chosen one has none. An empty value
    // here proves that nothing leaks over from the element that was passed by.
    EXPECT_EQ(empty_first[0].duration, "");
    EXPECT_EQ(empty_first[0].protocol_info, "p2");
}

// An entry keeps two views of its resources: the full list, in document order with pictures
// included, and the single resource, duration and protocol_info fields that describe the track.
// Here the list starts with the cover, so the track fields match resources[1], not resources[0].
TEST(Didl, EveryResourceKeptInOrderTheTrackIsTheFirstAudioOne) {
    const auto entries = upnp::parse_didl(
        didl(
            "<item id=\"7\" parentID=\"4\">"
            "<res "
            "protocolInfo=\"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN\">http://s/cover.jpg</res>"
            "<res protocolInfo=\"http-get:*:audio/flac:*\" duration=\"0:04:01.000\" size=\"31337\" "
            "bitrate=\"112000\">http://s/1.flac</res>"
            "<res protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3\" duration=\"0:04:01\" "
            "bitrate=\"40000\">http://s/1.mp3</res>"
            "<res protocolInfo=\"xbmc.org:*:album.thumb:*\">http://s/thumb.png</res></item>"),
        CONTROL);
    ASSERT_EQ(entries.size(), 1u);
    const auto& item = entries[0];
    EXPECT_EQ(item.parent_id, "4");
    ASSERT_EQ(item.resources.size(), 4u);
    EXPECT_EQ(item.resources[0].uri, "http://s/cover.jpg");
    EXPECT_EQ(item.resources[1].uri, "http://s/1.flac");
    EXPECT_EQ(item.resources[1].protocol_info, "http-get:*:audio/flac:*");
    EXPECT_EQ(item.resources[1].duration, "0:04:01.000");
    // Sizes and bitrates stay as text exactly as sent, which lets an absent attribute, like the
    // size of the MP3 below, be an empty string instead of a misleading zero.
    EXPECT_EQ(item.resources[1].size, "31337");
    EXPECT_EQ(item.resources[1].bitrate, "112000");
    EXPECT_EQ(item.resources[2].uri, "http://s/1.mp3");
    EXPECT_EQ(item.resources[2].size, "");
    EXPECT_EQ(item.resources[3].protocol_info, "xbmc.org:*:album.thumb:*");
    EXPECT_EQ(item.resource, "http://s/1.flac");
    EXPECT_EQ(item.duration, "0:04:01.000");
    EXPECT_EQ(item.protocol_info, "http-get:*:audio/flac:*");
}

// The choice goes in steps: the first audio offered over http-get, failing that the first resource
// that is no image, failing that nothing. A res without text is skipped at both steps, and
// protocol and MIME type are compared without regard to case.
TEST(Didl, WhichResourceIsTheTrack) {
    struct Case {
        const char* name;
        const char* res;
        const char* resource;
        // Expected from the same res as the URI. In the first case the picture carries 0:00:09 and
        // the audio 0:03:00, so a duration taken from the wrong element would show up at once.
        const char* duration;
    };
    // In the case without audio, c.jpg is passed over as an image and v.mp4 is taken with its
    // 1:00:00. With images alone there is no track at all, and both fields stay empty although the
    // entry itself is still returned.
    const Case cases[] = {
        {"image before audio",
         "<res protocolInfo=\"http-get:*:image/jpeg:*\" duration=\"0:00:09\">c.jpg</res>"
         "<res protocolInfo=\"http-get:*:audio/mpeg:*\" duration=\"0:03:00\">a.mp3</res>",
         "a.mp3", "0:03:00"},
        {"image after audio",
         "<res protocolInfo=\"http-get:*:audio/mpeg:*\" duration=\"0:03:00\">a.mp3</res>"
         "<res protocolInfo=\"http-get:*:image/png:*\">c.png</res>",
         "a.mp3", "0:03:00"},
        {"MIME type in capitals",
         "<res protocolInfo=\"http-get:*:IMAGE/JPEG:*\">c.jpg</res>"
         "<res protocolInfo=\"HTTP-GET:*:Audio/FLAC:*\">a.flac</res>",
         "a.flac", ""},
        {"audio over another protocol before http-get audio",
         "<res protocolInfo=\"rtsp-rtp-udp:*:audio/mpeg:*\">rtsp://s/a</res>"
         "<res protocolInfo=\"http-get:*:audio/mpeg:*\">a.mp3</res>",
         "a.mp3", ""},
        {"no audio: the first that is no image",
         "<res protocolInfo=\"http-get:*:image/jpeg:*\">c.jpg</res>"
         "<res protocolInfo=\"http-get:*:video/mp4:*\" duration=\"1:00:00\">v.mp4</res>",
         "v.mp4", "1:00:00"},
        {"images only", "<res protocolInfo=\"http-get:*:image/jpeg:*\">c.jpg</res>", "", ""},
        {"without protocolInfo", "<res>x</res>", "x", ""},
        {"an empty res does not count",
         "<res protocolInfo=\"http-get:*:audio/mpeg:*\" duration=\"0:01:00\"></res>"
         "<res protocolInfo=\"http-get:*:audio/ogg:*\">b.ogg</res>",
         "b.ogg", ""},
    };
    for (const auto& c : cases) {
        const auto entries =
            upnp::parse_didl(didl(std::string("<item>") + c.res + "</item>"), CONTROL);
        ASSERT_EQ(entries.size(), 1u) << c.name;
        EXPECT_EQ(entries[0].resource, c.resource) << c.name;
        EXPECT_EQ(entries[0].duration, c.duration) << c.name;
    }
}

// The cap bounds what one object in a server's answer can make the parser store. Going over it is
// not an error: the surplus is dropped and the entry is kept.
TEST(Didl, ResourcesPerEntryAreCapped) {
    std::string res;
    // Numbering the URIs makes it visible which resources survive, not just how many.
    for (std::size_t i = 0; i < upnp::MAX_RESOURCES_PER_ENTRY + 5; ++i)
        res += "<res protocolInfo=\"http-get:*:image/jpeg:*\">c" + std::to_string(i) + ".jpg</res>";
    const auto entries = upnp::parse_didl(didl("<item>" + res + "</item>"), CONTROL);
    EXPECT_EQ(entries[0].resources.size(), upnp::MAX_RESOURCES_PER_ENTRY);
    // The size alone would also fit a list that had thrown out its oldest elements. With a cap of
    // N the last one kept must be number N - 1, which shows that the first N stay and the five
    // after them are dropped.
    EXPECT_EQ(entries[0].resources.back().uri,
              "c" + std::to_string(upnp::MAX_RESOURCES_PER_ENTRY - 1) + ".jpg");
}

// Fills just the URI and protocolInfo of each resource; the three empty strings are duration, size
// and bitrate. The entry's own resource field stays empty too, so a choice made from this item has
// to come from the list and the Sink.
upnp::MediaEntry item_with(std::vector<std::pair<std::string, std::string>> res) {
    upnp::MediaEntry item;
    item.entry_type = "item";
    for (auto& [uri, protocol] : res)
        item.resources.push_back({uri, protocol, "", "", ""});
    return item;
}

// The item's resources are tried in their own order against the Sink, and the first match wins. If
// none matches, or no Sink is known, the first http-get audio resource is the fallback. Pictures
// are passed over even when the Sink names them.
TEST(ResourceChoice, TheFirstResourceTheSinkAccepts) {
    // The order is what gives the cases their meaning. FLAC stands before MP3, so the fallback
    // yields a.flac, and a result of a.mp3 can come only from a Sink match. The cover in front and
    // the thumbnail at the end must be passed over.
    const auto flac_mp3_cover =
        item_with({{"cover.jpg", "http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN"},
                   {"a.flac", "http-get:*:audio/flac:*"},
                   {"a.mp3", "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01"},
                   {"thumb.png", "xbmc.org:*:album.thumb:*"}});
    struct Case {
        const char* name;
        upnp::MediaEntry item;
        // The protocolInfo patterns a renderer says it accepts, where * matches anything in a
        // field. An empty list stands for a renderer whose Sink is not known.
        std::vector<std::string> sink;
        const char* chosen; // "" for none
    };
    // In the two profile cases the fourth field of a.mp3 holds PN=MP3 followed by an OP flag. A
    // Sink asking for PN=MP3 matches in spite of the extra flag. One asking for MP3X does not,
    // although MP3 is its beginning, so the fallback a.flac is expected: profiles are compared
    // whole.
    const Case cases[] = {
        {"plays FLAC",
         flac_mp3_cover,
         {"http-get:*:audio/flac:*", "http-get:*:audio/mpeg:*"},
         "a.flac"},
        {"plays only MP3", flac_mp3_cover, {"http-get:*:audio/mpeg:*"}, "a.mp3"},
        {"MIME type in another case", flac_mp3_cover, {"http-get:*:AUDIO/MPEG:*"}, "a.mp3"},
        {"the same DLNA profile",
         flac_mp3_cover,
         {"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3"},
         "a.mp3"},
        {"another DLNA profile: the fallback",
         flac_mp3_cover,
         {"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3X"},
         "a.flac"},
        {"any MIME type of a kind", flac_mp3_cover, {"http-get:*:audio/*:*"}, "a.flac"},
        {"anything at all, yet never the cover", flac_mp3_cover, {"*:*:*:*"}, "a.flac"},
        {"a renderer that shows pictures",
         flac_mp3_cover,
         {"http-get:*:image/jpeg:*", "http-get:*:audio/mpeg:*"},
         "a.mp3"},
        {"another protocol only: the first http-get audio",
         flac_mp3_cover,
         {"rtsp-rtp-udp:*:audio/mpeg:*"},
         "a.flac"},
        {"no Sink known: the first http-get audio", flac_mp3_cover, {}, "a.flac"},
        {"MIME parameters are not the type",
         item_with({{"a.wav", "http-get:*:audio/L16;rate=44100;channels=2:*"},
                    {"a.mp3", "http-get:*:audio/mpeg:*"}}),
         {"http-get:*:audio/L16:*"},
         "a.wav"},
        {"a Sink entry without fields matches nothing", flac_mp3_cover, {"garbage"}, "a.flac"},
        {"no audio at all",
         item_with({{"c.jpg", "http-get:*:image/jpeg:*"}}),
         {"http-get:*:image/jpeg:*"},
         ""},
        {"a thumbnail without a MIME type, even for a Sink of anything",
         item_with(
             {{"thumb.png", "xbmc.org:*:album.thumb:*"}, {"a.mp3", "http-get:*:audio/mpeg:*"}}),
         {"*:*:*:*"},
         "a.mp3"},
        {"a video the Sink takes",
         item_with({{"v.mp4", "http-get:*:video/mp4:*"}}),
         {"http-get:*:video/mp4:*"},
         "v.mp4"},
    };
    for (const auto& c : cases) {
        // A null pointer means that nothing in the item is fit to play, which callers must be
        // ready for. It is turned into an empty string here so that it can be compared with the
        // table.
        const upnp::MediaResource* chosen = upnp::choose_resource(c.item, c.sink);
        EXPECT_EQ(chosen ? chosen->uri : std::string(), c.chosen) << c.name;
    }
}

// Built to exercise the writer: the title, artist and URIs contain characters that XML reserves,
// the track number carries a total, and the resource has its optional values filled in. Two tests
// share it, so a change here also changes the expected text below.
upnp::MediaEntry dawn() {
    upnp::MediaEntry item;
    item.entry_type = "item";
    item.object_id = "64$1$3";
    item.parent_id = "64$1";
    item.title = "Dawn & Dusk <live>";
    item.artist = "Aurora \"Q\" Quartet";
    item.album = "Northern Fields";
    item.album_art = "http://10.0.0.2:8200/AlbumArt/7.jpg?a=1&b=2";
    item.track_number = "3/12";
    item.upnp_class = "object.item.audioItem.musicTrack";
    // The values are given by position: URI, protocolInfo, duration, size and bitrate. They are
    // all strings, so the compiler would not notice two of them swapped.
    item.resources.push_back({"http://10.0.0.2:8200/MediaItems/1.flac?x=1&y=2",
                              "http-get:*:audio/flac:*", "0:04:01.000", "31337", "112000"});
    return item;
}

// Compares the whole text, so the order of elements and attributes is fixed as well. The artist is
// written twice, as upnp:artist and as dc:creator, for readers that look at just one of them. The
// bitrate is not written.
TEST(Metadata, AnItemAsDidlLite) {
    const upnp::MediaEntry item = dawn();
    // The resource is a separate argument because one item may have several. The res element
    // describes the one passed in, not whatever else the item's list holds.
    EXPECT_EQ(
        upnp::didl_metadata(item, item.resources[0]),
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
        "<item id=\"64$1$3\" parentID=\"64$1\" restricted=\"1\">"
        "<dc:title>Dawn &amp; Dusk &lt;live&gt;</dc:title>"
        "<upnp:artist>Aurora &quot;Q&quot; Quartet</upnp:artist>"
        "<dc:creator>Aurora &quot;Q&quot; Quartet</dc:creator>"
        "<upnp:album>Northern Fields</upnp:album>"
        "<upnp:albumArtURI>http://10.0.0.2:8200/AlbumArt/7.jpg?a=1&amp;b=2</upnp:albumArtURI>"
        "<upnp:originalTrackNumber>3</upnp:originalTrackNumber>"
        "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
        "<res protocolInfo=\"http-get:*:audio/flac:*\" duration=\"0:04:01.000\" size=\"31337\">"
        "http://10.0.0.2:8200/MediaItems/1.flac?x=1&amp;y=2</res>"
        "</item></DIDL-Lite>");
}

// An empty field produces no element or attribute at all, since an empty duration or size would
// look like a real value. Two gaps are filled instead: a missing parent becomes -1, and a missing
// class becomes the music track class.
TEST(Metadata, FieldsNotKnownAreLeftOut) {
    upnp::MediaEntry bare;
    bare.entry_type = "item";
    bare.object_id = "9";
    bare.title = "T";
    // No leading number can be read from this, so the track element is left out, where 3/12 would
    // give 3.
    bare.track_number = "x";
    EXPECT_EQ(
        upnp::didl_metadata(bare, {"http://s/9.mp3", "http-get:*:audio/mpeg:*", "", "", ""}),
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
        "<item id=\"9\" parentID=\"-1\" restricted=\"1\"><dc:title>T</dc:title>"
        "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
        "<res protocolInfo=\"http-get:*:audio/mpeg:*\">http://s/9.mp3</res></item></DIDL-Lite>");
}

// Proves that the escaping is undone exactly and that the writer's element names are ones the
// parser reads. The album art and the resource are absolute URIs, so resolving them against
// CONTROL must leave them unchanged.
TEST(Metadata, ReadsBackAsTheSameItem) {
    const upnp::MediaEntry item = dawn();
    const auto back = upnp::parse_didl(upnp::didl_metadata(item, item.resources[0]), CONTROL);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].object_id, item.object_id);
    EXPECT_EQ(back[0].parent_id, item.parent_id);
    EXPECT_EQ(back[0].title, item.title);
    EXPECT_EQ(back[0].artist, item.artist);
    EXPECT_EQ(back[0].album, item.album);
    EXPECT_EQ(back[0].album_art, item.album_art);
    // The one compared field that does not come back as it was: the item holds 3/12, but the total
    // is lost when the metadata is written.
    EXPECT_EQ(back[0].track_number, "3");
    EXPECT_EQ(back[0].resource, item.resources[0].uri);
    EXPECT_EQ(back[0].duration, item.resources[0].duration);
    EXPECT_EQ(back[0].protocol_info, item.resources[0].protocol_info);
}

// For album art the last element wins, unlike artists without a role and resources, where the
// first usable one does.
TEST(Didl, LastAlbumArtWinsResolvedAgainstControlUrl) {
    auto entries = upnp::parse_didl(
        didl("<container id=\"a\"><upnp:albumArtURI>http://x/1.jpg</upnp:albumArtURI>"
             "<upnp:albumArtURI>cover.jpg</upnp:albumArtURI></container>"
             "<container "
             "id=\"b\"><upnp:albumArtURI>http://x/abs.png</upnp:albumArtURI></container>"),
        CONTROL);
    // The second URI replaces the absolute one before it and is resolved beside the control URL,
    // hence the ctl directory. The other container shows that an absolute URI is left alone.
    EXPECT_EQ(entries[0].album_art, "http://10.0.0.2:8200/ctl/cover.jpg");
    EXPECT_EQ(entries[1].album_art, "http://x/abs.png");
}

// Elements directly under the root become entries whatever their name, so desc is listed although
// it is neither container nor track; callers have to test the kind before using an entry. The XML
// comment is not an element and adds nothing.
TEST(Didl, OtherElementTypesAndGrandchildren) {
    auto entries = upnp::parse_didl(didl("<!-- c --><desc id=\"d\" nameSpace=\"x\">meta</desc>"
                                         "<item "
                                         "id=\"i\"><dc:title>T<b>bold</b>after</"
                                         "dc:title><x><dc:title>deep</dc:title></x></item>"),
                                    CONTROL);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].entry_type, "desc");
    EXPECT_FALSE(entries[0].is_container());
    EXPECT_FALSE(entries[0].is_track());
    // A title is the text up to its first child element, so neither bold nor after is added. The
    // title inside x lies one level too deep to count and must not overwrite T.
    EXPECT_EQ(entries[1].title, "T");
}

// Separates a broken document, which throws, from a valid one without objects, which gives an
// empty list. A caller can therefore take an empty result as an empty folder and not as a failed
// answer.
TEST(Didl, NotWellFormedFails) {
    EXPECT_THROW(upnp::parse_didl("   ", CONTROL), upnp::Error);
    EXPECT_THROW(upnp::parse_didl("<DIDL-Lite><item></DIDL-Lite>", CONTROL), upnp::Error);
    // The tags balance, but dc is not declared here because the document does not go through
    // didl(). An unbound prefix is an error to a namespace-aware parser.
    EXPECT_THROW(upnp::parse_didl("<DIDL-Lite><dc:title/></DIDL-Lite>", CONTROL), upnp::Error);
    EXPECT_TRUE(upnp::parse_didl("<DIDL-Lite/>", CONTROL).empty());
}

// The text handed to the parser is UTF-8 already, whatever its XML declaration says. Obeying the
// declaration would read the two bytes c3 a9 as two Latin-1 characters and turn them into the four
// bytes c3 83 c2 a9.
TEST(Didl, DeclaredEncodingDoesNotChangeDecodedText) {
    // The declaration goes in front of the didl() wrapper because XML allows it only at the very
    // start of a document.
    auto entries = upnp::parse_didl("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                                        didl("<item><dc:title>Caf\xc3\xa9</dc:title></item>"),
                                    CONTROL);
    EXPECT_EQ(entries[0].title, "Caf\xc3\xa9");
}

} // namespace

namespace {

// Sets the two fields that the album check turns on, the kind of entry and its class. The rest
// stay at their defaults.
upnp::MediaEntry child(const char* type, const char* upnp_class) {
    upnp::MediaEntry e;
    e.entry_type = type;
    e.upnp_class = upnp_class;
    return e;
}

// One container of the album class is enough, whatever stands beside it. The class must be the
// album class itself or continue it after a dot, is compared with case, and does not count on an
// item.
TEST(AlbumFolder, AFolderHoldingMusicAlbumsListsAlbums) {
    const char* ALBUM = "object.container.album.musicAlbum";
    struct Case {
        const char* name;
        std::vector<upnp::MediaEntry> children;
        bool albums;
    };
    // The photo album case guards against matching too short a prefix: it shares
    // object.container.album with music albums and differs only in the last part. In the other
    // direction, musicAlbum.box is longer than the album class and still counts.
    const Case cases[] = {
        {"empty folder", {}, false},
        {"albums only", {child("container", ALBUM), child("container", ALBUM)}, true},
        {"a subclass of the album class",
         {child("container", "object.container.album.musicAlbum.box")},
         true},
        // Gerbera's Artists → <artist>: two folders of all the artist's songs beside the albums.
        {"albums beside plain folders",
         {child("container", "object.container"), child("container", "object.container"),
          child("container", ALBUM)},
         true},
        {"tracks beside an album",
         {child("item", "object.item.audioItem.musicTrack"), child("container", ALBUM)},
         true},
        {"plain folders", {child("container", "object.container.storageFolder")}, false},
        {"photo albums", {child("container", "object.container.album.photoAlbum")}, false},
        {"an item claiming the album class", {child("item", ALBUM)}, false},
        {"class in other case", {child("container", "Object.Container.Album.MusicAlbum")}, false},
        {"no class", {child("container", "")}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upnp::holds_music_albums(c.children), c.albums) << c.name;
}

} // namespace
