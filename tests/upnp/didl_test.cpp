#include "upnp/content_directory.h"
#include "upnp/error.h"

#include <gtest/gtest.h>

namespace {

const std::string CONTROL = "http://10.0.0.2:8200/ctl/ContentDir";

std::string didl(const std::string& body) {
    return "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">" +
           body + "</DIDL-Lite>";
}

TEST(Didl, EntriesInServerOrderWithAllFields) {
    const auto entries = upnp::parse_didl(
        didl("<container id=\"c1\"><dc:title>Zeta</dc:title><upnp:class>object.container</upnp:class></container>"
             "<item id=\"i1\" parentID=\"c1\"><dc:title>Song</dc:title><upnp:artist>Art</upnp:artist>"
             "<upnp:album>Alb</upnp:album><upnp:originalTrackNumber>3/12</upnp:originalTrackNumber>"
             "<upnp:originalDiscNumber>2</upnp:originalDiscNumber>"
             "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\" xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">/art/1.jpg</upnp:albumArtURI>"
             "<res duration=\"0:03:15.000\" protocolInfo=\"http-get:*:audio/flac:*\" size=\"9\">http://10.0.0.2:8200/1.flac</res></item>"
             "<container id=\"c2\"><dc:title>Alpha</dc:title></container>"
             "<item id=\"i2\"><dc:title>B</dc:title></item><item><dc:title>C</dc:title></item>"),
        CONTROL);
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
    EXPECT_EQ(song.track_number, "3/12");
    EXPECT_EQ(song.disc_number, "2");
    EXPECT_EQ(song.album_art, "http://10.0.0.2:8200/art/1.jpg");
    EXPECT_EQ(song.resource, "http://10.0.0.2:8200/1.flac");
    EXPECT_EQ(song.duration, "0:03:15.000");
    EXPECT_EQ(song.protocol_info, "http-get:*:audio/flac:*");
    EXPECT_EQ(entries[2].title, "Alpha");
    EXPECT_EQ(entries[4].object_id, "");
    EXPECT_EQ(entries[4].resource, "");
}

TEST(Didl, CreatorVersusArtist) {
    struct Case {
        const char* fields;
        const char* artist;
    };
    const Case cases[] = {
        {"<dc:creator>A</dc:creator>", "A"},
        {"<dc:creator>A</dc:creator><upnp:artist>B</upnp:artist>", "B"},
        {"<upnp:artist>B</upnp:artist><dc:creator>A</dc:creator>", "B"},
        {"<upnp:artist></upnp:artist><dc:creator>A</dc:creator>", "A"},
        {"<dc:creator></dc:creator><dc:creator>A</dc:creator><dc:creator>C</dc:creator>", "A"},
        {"<upnp:artist>B</upnp:artist><upnp:artist></upnp:artist>", ""},
        // A compilation's track: its own artist, then the album's (as Gerbera sends it).
        {"<upnp:artist>Gamma Ray</upnp:artist><upnp:artist role=\"AlbumArtist\">Various Artists</upnp:artist>",
         "Gamma Ray"},
        {"<upnp:artist role=\"AlbumArtist\">Various Artists</upnp:artist><upnp:artist>Gamma Ray</upnp:artist>",
         "Gamma Ray"},
        {"<upnp:artist role=\"Performer\">P</upnp:artist><upnp:artist role=\"Composer\">C</upnp:artist>", "P"},
        {"<upnp:artist>X</upnp:artist><upnp:artist role=\"Performer\">Y</upnp:artist>", "Y"},
        {"<upnp:artist>X</upnp:artist><dc:creator>A</dc:creator><upnp:artist role=\"AlbumArtist\">V</upnp:artist>",
         "X"},
        // Without the track's own artist, another role fills in, the last one winning.
        {"<upnp:artist role=\"AlbumArtist\">Various Artists</upnp:artist>", "Various Artists"},
        {"<upnp:artist role=\"Composer\">C</upnp:artist><upnp:artist role=\"AlbumArtist\">V</upnp:artist>", "V"},
        {"<dc:creator>A</dc:creator><upnp:artist role=\"AlbumArtist\">V</upnp:artist>", "V"},
        {"<upnp:artist role=\"AlbumArtist\">V</upnp:artist><dc:creator>A</dc:creator>", "V"},
    };
    for (const auto& c : cases) {
        const auto entries = upnp::parse_didl(didl(std::string("<item>") + c.fields + "</item>"), CONTROL);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].artist, c.artist) << c.fields;
    }
}

TEST(Didl, FirstResourceWithText) {
    auto two = upnp::parse_didl(
        didl("<item><res duration=\"1:00:00\" protocolInfo=\"p1\">u1</res>"
             "<res duration=\"2:00:00\" protocolInfo=\"p2\">u2</res></item>"),
        CONTROL);
    EXPECT_EQ(two[0].resource, "u1");
    EXPECT_EQ(two[0].duration, "1:00:00");
    EXPECT_EQ(two[0].protocol_info, "p1");
    auto empty_first = upnp::parse_didl(
        didl("<item><res duration=\"1:00:00\" protocolInfo=\"p1\"></res>"
             "<res protocolInfo=\"p2\">u2</res></item>"),
        CONTROL);
    EXPECT_EQ(empty_first[0].resource, "u2");
    EXPECT_EQ(empty_first[0].duration, "");
    EXPECT_EQ(empty_first[0].protocol_info, "p2");
}

TEST(Didl, LastAlbumArtWinsResolvedAgainstControlUrl) {
    auto entries = upnp::parse_didl(
        didl("<container id=\"a\"><upnp:albumArtURI>http://x/1.jpg</upnp:albumArtURI>"
             "<upnp:albumArtURI>cover.jpg</upnp:albumArtURI></container>"
             "<container id=\"b\"><upnp:albumArtURI>http://x/abs.png</upnp:albumArtURI></container>"),
        CONTROL);
    EXPECT_EQ(entries[0].album_art, "http://10.0.0.2:8200/ctl/cover.jpg");
    EXPECT_EQ(entries[1].album_art, "http://x/abs.png");
}

TEST(Didl, OtherElementTypesAndGrandchildren) {
    auto entries = upnp::parse_didl(
        didl("<!-- c --><desc id=\"d\" nameSpace=\"x\">meta</desc>"
             "<item id=\"i\"><dc:title>T<b>bold</b>after</dc:title><x><dc:title>deep</dc:title></x></item>"),
        CONTROL);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].entry_type, "desc");
    EXPECT_FALSE(entries[0].is_container());
    EXPECT_FALSE(entries[0].is_track());
    EXPECT_EQ(entries[1].title, "T");
}

TEST(Didl, NotWellFormedFails) {
    EXPECT_THROW(upnp::parse_didl("   ", CONTROL), upnp::Error);
    EXPECT_THROW(upnp::parse_didl("<DIDL-Lite><item></DIDL-Lite>", CONTROL), upnp::Error);
    EXPECT_THROW(upnp::parse_didl("<DIDL-Lite><dc:title/></DIDL-Lite>", CONTROL), upnp::Error);
    EXPECT_TRUE(upnp::parse_didl("<DIDL-Lite/>", CONTROL).empty());
}

TEST(Didl, DeclaredEncodingDoesNotChangeDecodedText) {
    auto entries = upnp::parse_didl("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                                        didl("<item><dc:title>Caf\xc3\xa9</dc:title></item>"),
                                    CONTROL);
    EXPECT_EQ(entries[0].title, "Caf\xc3\xa9");
}

} // namespace

namespace {

upnp::MediaEntry child(const char* type, const char* upnp_class) {
    upnp::MediaEntry e;
    e.entry_type = type;
    e.upnp_class = upnp_class;
    return e;
}

TEST(AlbumFolder, AFolderHoldingMusicAlbumsListsAlbums) {
    const char* ALBUM = "object.container.album.musicAlbum";
    struct Case {
        const char* name;
        std::vector<upnp::MediaEntry> children;
        bool albums;
    };
    const Case cases[] = {
        {"empty folder", {}, false},
        {"albums only", {child("container", ALBUM), child("container", ALBUM)}, true},
        {"a subclass of the album class", {child("container", "object.container.album.musicAlbum.box")}, true},
        // Gerbera's Artists → <artist>: two folders of all the artist's songs beside the albums.
        {"albums beside plain folders",
         {child("container", "object.container"), child("container", "object.container"), child("container", ALBUM)},
         true},
        {"tracks beside an album", {child("item", "object.item.audioItem.musicTrack"), child("container", ALBUM)}, true},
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
