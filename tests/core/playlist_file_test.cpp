// Playlist files: what is written is read back, other players' files read, and every hostile or
// failing file gives an error that names it.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "core/playlists/playlist_file.h"
#include "playlist_samples.h"
#include "upnp/text.h"

namespace {

using core::PlaylistError;
using core::PlaylistFailure;
using upnp::MediaEntry;

// Each test gets its own temporary folder, removed with the fixture, so no test sees another's
// files. path() names a file in it, put() stores raw bytes there for the reader, and contents()
// gives back the raw bytes the writer left.
class PlaylistFiles : public ::testing::Test {
  protected:
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Opened without the text flag and written by size, so CRLF, a byte order mark and NUL bytes
    // reach the reader unchanged. The file is closed when put() returns. The checks here are
    // EXPECT because ASSERT needs a void function.
    QString put(const QString& name, const std::string& bytes) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path(name);
    }
    static std::string contents(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll().toStdString();
    }
    QTemporaryDir dir_;
};

// The error a call throws; nullopt when it throws none.
std::optional<PlaylistError> error_of(const std::function<void()>& call) {
    // Only PlaylistError is caught. An exception of another type passes through and fails the test
    // by itself, rather than being taken for "no error".
    try {
        call();
    } catch (const PlaylistError& error) {
        return error;
    }
    return std::nullopt;
}

// A macro, so that a failure is reported at the calling line and prints the call's own text.
// ASSERT_TRUE returns from the enclosing function when nothing was thrown, which protects error->
// below it and limits use to void functions. The path is compared with native separators, as a
// message shows it to users.
#define EXPECT_FAILS(call, kind, file)                                                             \
    do {                                                                                           \
        const auto error = error_of([&] { (void)(call); });                                        \
        ASSERT_TRUE(error.has_value()) << "no error from " #call;                                  \
        EXPECT_EQ(error->failure(), kind) << error->what();                                        \
        EXPECT_NE(std::string(error->what()).find(QDir::toNativeSeparators(file).toStdString()),   \
                  std::string::npos)                                                               \
            << error->what();                                                                      \
    } while (0)

// What the reader gives back of a queue entry written in a format that keeps art and track
// numbers (XSPF) or not (M3U).
void expect_read_back(const MediaEntry& written, const MediaEntry& read, bool xspf) {
    // Names the entry in a failure, since the caller runs these checks in a loop.
    SCOPED_TRACE(written.title);
    EXPECT_EQ(read.title, written.title);
    EXPECT_EQ(read.artist, written.artist);
    EXPECT_EQ(read.album, written.album);
    EXPECT_EQ(read.resource, written.resource);
    EXPECT_TRUE(read.is_track());
    EXPECT_EQ(read.object_id, "");
    // ASSERT, because the next lines index the first resource. An entry read from a file has
    // exactly one, and it must agree with the entry's own resource and protocol_info.
    ASSERT_EQ(read.resources.size(), 1u);
    EXPECT_EQ(read.resources[0].uri, written.resource);
    EXPECT_EQ(read.resources[0].protocol_info, read.protocol_info);
    EXPECT_EQ(read.album_art, xspf ? written.album_art : "");
    EXPECT_EQ(read.track_number, xspf ? written.track_number : "");
}

// Adds the file extension as the test parameter, which picks the format to write and read.
class PlaylistRoundTrip : public PlaylistFiles,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(PlaylistRoundTrip, KeepsEveryTextOfTheQueue) {
    const QString file = path(QString("queue.") + GetParam());
    // The parameter is lowered here because some come in mixed case: the writer and reader must
    // choose the format whatever the case of the extension.
    const bool xspf = QString(GetParam()).toLower() == "xspf";
    const auto queue = playlist_samples::queue();
    core::write_playlist(file, queue);
    const auto read = core::read_playlist(file);
    ASSERT_EQ(read.size(), queue.size());
    for (std::size_t i = 0; i < queue.size(); ++i)
        expect_read_back(queue[i], read[i], xspf);
    // Durations as "H:MM:SS"; M3U keeps whole seconds, XSPF milliseconds.
    EXPECT_EQ(read[0].duration, "0:03:45");
    // The sample lasts 3723.5 s, which is 1 h, 2 min and 3 s. M3U drops the half second rather
    // than rounding up to 1:02:04.
    EXPECT_EQ(read[1].duration, xspf ? "1:02:03.500" : "1:02:03");
    EXPECT_EQ(read[2].duration, "");
    // The M3U text carries no media type, so it has to come from the URL: ".flac" gives
    // audio/flac, and ".ogg" is still found with a query string after it.
    EXPECT_EQ(read[1].protocol_info, "http-get:*:audio/flac:*");
    EXPECT_EQ(read[2].protocol_info, "http-get:*:audio/ogg:*");
    // Written again, the same file.
    core::write_playlist(file, read);
    // The second write replaced an existing file, and its entries came from the reader, so what is
    // read must also be acceptable to the writer.
    EXPECT_EQ(core::read_playlist(file).size(), queue.size());
}

// The test runs once per extension, with each format in a plain and an unusual spelling.
INSTANTIATE_TEST_SUITE_P(Formats, PlaylistRoundTrip,
                         ::testing::Values("m3u8", "M3U", "xspf", "XsPf"));

TEST_F(PlaylistFiles, ExtendedM3uIsWrittenAsPlayersReadIt) {
    const QString file = path("queue.m3u8");
    core::write_playlist(file, playlist_samples::queue());
    // The whole file is compared, so a change in line order or line ends shows up. 225 is 3 min 45
    // s in whole seconds and -1 marks an unknown length. Without an artist the text is the title
    // alone, with no " - ", and the #EXTALB line is written even when there is no album. Markup
    // characters stay as they are, since M3U has no escaping.
    EXPECT_EQ(contents(file), "#EXTM3U\n"
                              "#EXTINF:225,Ann Arbor - Blue - Green - Red\n"
                              "#EXTALB:Colours\n"
                              "http://192.168.1.2:8200/MediaItems/21.mp3\n"
                              "#EXTINF:3723,Björk - Ÿ Straße 東京 ☃\n"
                              "#EXTALB:Homogenic\n"
                              "http://192.168.1.2:8200/MediaItems/22.flac\n"
                              "#EXTINF:-1,Tom & Jerry - <a href=\"x\">&amp; 'quoted'</a>\n"
                              "#EXTALB:Salt <&> Pepper\n"
                              "https://music.example:8443/a.ogg?x=1&y=2\n"
                              "#EXTINF:7,Untitled\n"
                              "#EXTALB:\n"
                              "http://192.168.1.2:8200/MediaItems/24.wav\n");
}

TEST_F(PlaylistFiles, XspfEscapesItsTexts) {
    const QString file = path("queue.xspf");
    core::write_playlist(file, playlist_samples::queue());
    const std::string text = contents(file);
    // The head is checked byte for byte. The namespace matters most: the reader refuses a playlist
    // element without it, as bare.xspf shows further down.
    EXPECT_TRUE(
        text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist "
                         "version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n  <trackList>\n"));
    // The sample title already contains the text "&amp;". It must become "&amp;amp;", or reading
    // it back would give a bare "&" and change the title.
    EXPECT_NE(text.find("<title>&lt;a href=&quot;x&quot;&gt;&amp;amp; &#x27;quoted&#x27;&lt;/a&gt;"
                        "</title>"),
              std::string::npos);
    EXPECT_NE(text.find("<location>https://music.example:8443/a.ogg?x=1&amp;y=2</location>"),
              std::string::npos);
    // XSPF counts in milliseconds: 3723.5 s is 3723500, so the fraction that M3U loses is kept.
    EXPECT_NE(text.find("<duration>3723500</duration>"), std::string::npos);
}

// Files as other players write them: each with the titles, artists and URLs it must give.
TEST_F(PlaylistFiles, ReadsOtherPlayersFiles) {
    // The M3U cases: an unknown directive between #EXTINF and its URL is ignored; a byte order
    // mark, CRLF and an upper-case scheme are accepted; a missing #EXTM3U is no error. Local,
    // relative, file: and ftp: lines give no entry. The #EXTINF of such a line is dropped with it,
    // so "next" does not inherit the skipped title.
    const struct {
        // The extension also decides the encoding: a .m3u that is not valid UTF-8 is read as
        // Latin-1, while the same kind of bytes in a .m3u8 are refused in a later test.
        const char* name;
        // The XSPF case puts a prefix on the elements, so they must be matched by namespace and
        // not by literal name. Its first location is a local file and the second, an http one, is
        // taken. The right-to-left override U+202E, which could disguise a file name, is removed
        // from the title, and the leading space is trimmed.
        std::string bytes;
        // Without #EXTINF the title comes from the last part of the URL, decoded and without query
        // or extension: "01%20Intro.mp3?token=5" gives "01 Intro". With it, the text starts after
        // the comma that ends the attributes, so the comma inside "News, Talk" does not count.
        // Seconds are cut, not rounded: 61.9 gives 0:01:01.
        std::vector<std::array<std::string, 4>> expected; // url, title, artist, duration
    } cases[] = {
        {"vlc.m3u8",
         "#EXTM3U\n#EXTINF:245,Nina Simone - Feeling Good\n#EXTVLCOPT:network-caching=1000\n"
         "http://10.0.0.5:8200/MediaItems/9.mp3\n",
         {{"http://10.0.0.5:8200/MediaItems/9.mp3", "Feeling Good", "Nina Simone", "0:04:05"}}},
        {"windows.m3u8",
         "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:61.9,Air - La femme d'argent\r\n"
         "HTTP://Host/x.FLAC\r\n",
         {{"HTTP://Host/x.FLAC", "La femme d'argent", "Air", "0:01:01"}}},
        {"plain.m3u",
         "# my mix\n/music/a.mp3\nrelative/b.mp3\nfile:///music/c.mp3\nC:\\Music\\d.mp3\n"
         "ftp://h/e.mp3\nhttp://h/01%20Intro.mp3?token=5\n\nhttps://h/radio\n",
         {{"http://h/01%20Intro.mp3?token=5", "01 Intro", "", ""},
          {"https://h/radio", "radio", "", ""}}},
        {"iptv.m3u",
         "#EXTM3U\n#EXTINF:-1 tvg-logo=\"http://h/l.png\" group-title=\"News, Talk\",Radio One\n"
         "http://h/live\n#EXTINF:0,Skipped - because relative\nlocal.mp3\nhttp://h/next.mp3\n",
         {{"http://h/live", "Radio One", "", ""}, {"http://h/next.mp3", "next", "", ""}}},
        {"latin1.m3u",
         "#EXTM3U\n#EXTINF:100,Mot\xF6rhead - Ace of Sp\xE4"
         "des\nhttp://h/a.mp3\n",
         {{"http://h/a.mp3", "Ace of Spädes", "Motörhead", "0:01:40"}}},
        {"other.xspf",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- written by another player -->\n"
         "<x:playlist version=\"1\" xmlns:x=\"http://xspf.org/ns/0/\" "
         "xmlns:vlc=\"http://www.videolan.org/vlc/playlist/ns/0/\">\n <x:title>Mix</x:title>\n"
         " <x:trackList>\n  <x:track>\n   <x:location>file:///music/a.flac</x:location>\n"
         "   <x:location>http://h/a.flac</x:location>\n   <x:annotation>skip me</x:annotation>\n"
         "   <x:title> Snow &#x2603; \xE2\x80\xAEgnp.exe</x:title>\n"
         "   <x:creator>Q&amp;A</x:creator>\n   <x:duration>1234</x:duration>\n"
         "   <x:extension application=\"http://www.videolan.org/vlc/playlist/0\">"
         "<vlc:id>0</vlc:id></x:extension>\n  </x:track>\n"
         "  <x:track><x:location>b.flac</x:location><x:title>relative</x:title></x:track>\n"
         " </x:trackList>\n</x:playlist>\n",
         {{"http://h/a.flac", "Snow \xE2\x98\x83 gnp.exe", "Q&A", "0:00:01.234"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = core::read_playlist(put(c.name, c.bytes));
        // The count proves that unusable lines and tracks were dropped, and keeps the index below
        // in range.
        ASSERT_EQ(read.size(), c.expected.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].resource, c.expected[i][0]);
            EXPECT_EQ(read[i].title, c.expected[i][1]);
            EXPECT_EQ(read[i].artist, c.expected[i][2]);
            EXPECT_EQ(read[i].duration, c.expected[i][3]);
        }
    }
}

TEST_F(PlaylistFiles, TextsAreBoundedAsADevicesAre) {
    const std::string title(100 * 1024, 'x');
    // The prefix adds 9 bytes to MAX_URL_BYTES, so the whole URL is 9 bytes past the limit.
    const std::string url = "http://h/" + std::string(upnp::MAX_URL_BYTES, 'u');
    const auto read =
        core::read_playlist(put("long.xspf", "<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList>"
                                             "<track><location>http://h/a.mp3</location><title>" +
                                                 title + "</title></track><track><location>" + url +
                                                 "</location></track></trackList></playlist>"));
    // A shortened URL would point to something else, so its track goes. A long title is only cut,
    // and its track stays.
    ASSERT_EQ(read.size(), 1u) << "a URL past MAX_URL_BYTES is dropped, not cut";
    // The expected title is built from the same limits and the same function that device texts
    // use, so the test follows when a limit changes.
    EXPECT_EQ(read[0].title, upnp::device_text(std::string(upnp::MAX_ELEMENT_TEXT_BYTES, 'x'),
                                               upnp::MAX_TITLE_BYTES));
    // U+FFFF, which no device's XML can hold, becomes U+FFFD in a text and refuses a URL; so an
    // M3U read can be written as XSPF.
    const auto m3u = core::read_playlist(
        put("nonchar.m3u8",
            "#EXTM3U\n#EXTINF:1,A\xEF\xBF\xBF\nhttp://h/a.mp3\nhttp://h/\xEF\xBF\xBF\n"));
    // The second URL holds U+FFFF, so only the first line gives an entry.
    ASSERT_EQ(m3u.size(), 1u);
    EXPECT_EQ(m3u[0].title, "A\xEF\xBF\xBD");
    // This entry is built in memory and has not passed through the reader. XML 1.0 allows no
    // U+FFFE, so written as it is it would spoil the file; it must come back as U+FFFD.
    auto odd = playlist_samples::queue()[0];
    odd.artist = "B\xEF\xBF\xBE";
    core::write_playlist(path("nonchar.xspf"), {odd});
    const auto xspf = core::read_playlist(path("nonchar.xspf"));
    ASSERT_EQ(xspf.size(), 1u);
    EXPECT_EQ(xspf[0].artist, "B\xEF\xBF\xBD");
}

// The most memory any hostile file below may cost the whole test program.
void expect_peak_memory_within_bounds() {
    // On Linux ru_maxrss is in KiB, so the limit is 400 MiB. It is the peak of the whole process
    // and never falls, so memory used by earlier tests in the same run counts too.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 400L * 1024) << "peak memory in KiB";
}

TEST_F(PlaylistFiles, AnEntityBombIsRefusedBeforeItExpands) {
    // Each of the levels a1 to a9 refers ten times to the one below it. &a9; would thus expand to
    // 10^9 copies of "lol", about 3 GB, from a file of very modest size.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE playlist [\n<!ENTITY a0 \"lol\">\n";
    for (int i = 1; i < 10; ++i) {
        bomb += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            bomb += "&a" + std::to_string(i - 1) + ";";
        bomb += "\">\n";
    }
    bomb += "]>\n<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList><track><location>"
            "http://h/a.mp3</location><title>&a9;</title></track></trackList></playlist>\n";
    const QString laughs = put("laughs.xspf", bomb);
    // Declaring an entity is enough for the refusal, as entity.xspf shows below, so no reference
    // needs to be expanded first.
    EXPECT_FAILS(core::read_playlist(laughs), PlaylistFailure::Entities, laughs);
    expect_peak_memory_within_bounds();
}

TEST_F(PlaylistFiles, AMillionLinesAreRefusedAtTheEntryPastTheCap) {
    std::string lines = "#EXTM3U\n";
    for (int i = 0; i < 1'000'000; ++i)
        lines += "http://10.0.0.1/" + std::to_string(i) + ".mp3\n";
    const QString million = put("million.m3u8", lines);
    lines = {};
    // error_of is used directly because the test also needs the line number, which EXPECT_FAILS
    // does not give out.
    const auto error = error_of([&] { core::read_playlist(million); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->failure(), PlaylistFailure::TooManyEntries) << error->what();
    // It stopped there, not at the end of the file.
    EXPECT_EQ(error->line(), core::MAX_PLAYLIST_ENTRIES + 2);
    expect_peak_memory_within_bounds();
}

TEST_F(PlaylistFiles, TwoHundredMegabytesOfRandomBytesAreRefusedByTheirSize) {
    const QString random = path("random.m3u8");
    {
        // The inner scope closes the file, and so flushes it, before the reader looks at its size.
        QFile file(random);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        std::string block(1 << 20, '\0');
        // A fixed seed gives the same bytes in each run. It must not be zero, because the xorshift
        // step below would then yield zeros for ever.
        std::uint64_t state = 0x9E3779B97F4A7C15u;
        for (int mb = 0; mb < 200; ++mb) {
            for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                // memcpy stores the eight bytes without assuming how the string's buffer is
                // aligned.
                std::memcpy(block.data() + i, &state, 8);
            }
            // Stops the test on a short write, such as on a full disk, instead of going on with a
            // smaller file.
            ASSERT_EQ(file.write(block.data(), static_cast<qint64>(block.size())),
                      static_cast<qint64>(block.size()));
        }
    }
    // Random bytes are no playlist either, so getting TooLarge shows that the size is checked
    // before the content.
    EXPECT_FAILS(core::read_playlist(random), PlaylistFailure::TooLarge, random);
    expect_peak_memory_within_bounds();
}

// Small files of every kind a reader refuses, each refused with its failure and its name.
TEST_F(PlaylistFiles, RefusesWhatIsNoPlaylistNamingTheFile) {
    std::string noise(1 << 20, '\0');
    std::uint64_t state = 42;
    for (char& c : noise) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        c = static_cast<char>(state >> 56);
    }
    // A valid beginning, so that each case using it is refused for what follows and not for its
    // head.
    const std::string xspf_head = "<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList>";
    // The order of the reader's checks shows here. Noise is NotPlaylist rather than NotUtf8, even
    // as .m3u8, and notes.txt is refused for its extension although its line is a good URL.
    // cut.xspf ends after two bytes of a three-byte character. The line in long.m3u8 is 9 bytes
    // past the limit and has no line end. An entity declaration is refused even when nothing uses
    // it.
    const struct {
        const char* name;
        std::string bytes;
        PlaylistFailure failure;
    } cases[] = {
        {"noise.m3u8", noise, PlaylistFailure::NotPlaylist},
        {"noise.m3u", noise, PlaylistFailure::NotPlaylist},
        {"noise.xspf", noise, PlaylistFailure::NotPlaylist},
        {"notes.txt", "http://h/a.mp3\n", PlaylistFailure::NotPlaylist},
        {"page.xspf", "<html><body>no</body></html>", PlaylistFailure::NotPlaylist},
        {"bare.xspf", "<playlist><trackList/></playlist>", PlaylistFailure::NotPlaylist},
        {"empty.xspf", "", PlaylistFailure::NotPlaylist},
        {"latin1.m3u8", "#EXTM3U\nhttp://h/a.mp3\n#EXTINF:1,Caf\xE9\nhttp://h/b.mp3\n",
         PlaylistFailure::NotUtf8},
        {"latin1.xspf", xspf_head + "<track><title>Caf\xE9</title></track></trackList></playlist>",
         PlaylistFailure::NotUtf8},
        {"cut.xspf", xspf_head + "<track><title>\xE2\x98", PlaylistFailure::NotUtf8},
        {"long.m3u8", "#EXTM3U\nhttp://h/" + std::string(core::MAX_PLAYLIST_LINE_BYTES, 'a'),
         PlaylistFailure::LineTooLong},
        {"broken.xspf", xspf_head + "<track></trackList></playlist>", PlaylistFailure::Malformed},
        {"entity.xspf",
         "<!DOCTYPE playlist [<!ENTITY e \"x\">]>" + xspf_head + "</trackList></playlist>",
         PlaylistFailure::Entities},
        {"external.xspf",
         "<!DOCTYPE playlist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + xspf_head +
             "<track><title>&e;</title></track></trackList></playlist>",
         PlaylistFailure::Entities},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = put(c.name, c.bytes);
        EXPECT_FAILS(core::read_playlist(file), c.failure, file);
    }
    const QString missing = path("missing.m3u8");
    EXPECT_FAILS(core::read_playlist(missing), PlaylistFailure::NotFound, missing);
    EXPECT_FAILS(core::read_playlist(path("")), PlaylistFailure::IsFolder, path(""));
    // Just over the size cap, though sparse: refused before reading.
    const QString big = put("big.m3u8", "#EXTM3U\n");
    // The file starts as a good playlist and is one byte over the cap, so its size is the only
    // reason left to refuse it.
    ASSERT_TRUE(QFile::resize(big, core::MAX_PLAYLIST_BYTES + 1));
    EXPECT_FAILS(core::read_playlist(big), PlaylistFailure::TooLarge, big);
}

TEST_F(PlaylistFiles, EntriesUpToTheCapAreReadAndOneMoreIsRefused) {
    std::string lines = "#EXTM3U\n";
    // Each entry takes two lines here, so the test also shows that the cap counts entries and not
    // lines.
    for (std::size_t i = 0; i < core::MAX_PLAYLIST_ENTRIES; ++i)
        lines += "#EXTINF:1,A - T\nhttp://h/" + std::to_string(i) + ".mp3\n";
    EXPECT_EQ(core::read_playlist(put("full.m3u8", lines)).size(), core::MAX_PLAYLIST_ENTRIES);
    const QString over = put("over.m3u8", lines + "http://h/last.mp3\n");
    EXPECT_FAILS(core::read_playlist(over), PlaylistFailure::TooManyEntries, over);
    // The writer keeps the same cap as the reader, so it refuses a queue that could not be read
    // back.
    const std::vector<MediaEntry> too_many(core::MAX_PLAYLIST_ENTRIES + 1,
                                           playlist_samples::queue()[0]);
    const QString file = path("too-many.xspf");
    EXPECT_FAILS(core::write_playlist(file, too_many), PlaylistFailure::TooManyEntries, file);
}

TEST_F(PlaylistFiles, WritingRefusesNamesItCannotUse) {
    const auto queue = playlist_samples::queue();
    // Only the last extension counts: "queue.m3u.bak" is not taken for an M3U.
    for (const char* name : {"queue.txt", "queue", "queue.m3u.bak"}) {
        const QString file = path(name);
        EXPECT_FAILS(core::write_playlist(file, queue), PlaylistFailure::UnknownFormat, file);
        // The refusal comes before anything is created, so no empty file is left behind.
        EXPECT_FALSE(QFile::exists(file));
    }
    const auto error = error_of([&] { core::write_playlist(path("queue.txt"), queue); });
    EXPECT_NE(std::string(error->what()).find(".txt"), std::string::npos) << error->what();
    // The writer does not create missing folders; it reports them.
    const QString nowhere = path("no/such/folder/queue.m3u8");
    EXPECT_FAILS(core::write_playlist(nowhere, queue), PlaylistFailure::FolderMissing, nowhere);
    // The name has a good extension, so it is the folder itself that must be noticed.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("taken.xspf"));
    EXPECT_FAILS(core::write_playlist(path("taken.xspf"), queue), PlaylistFailure::IsFolder,
                 path("taken.xspf"));
}

// Runs check in a child process (whose exit code it returns), as an unprivileged user when this
// one is root: permissions bind root only in name. 77: the child could not set up.
int in_child(bool unprivileged, const std::function<int()>& check) {
    // The child works on a copy of the test's memory, so a failed gtest check in it never reaches
    // the parent. The exit code is the only result that does.
    const pid_t child = fork();
    if (child == 0) {
        // The group is changed first: once the user is no longer root, setgid would be refused.
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(77);
        // _exit skips static destructors and exit handlers, and the child never returns into the
        // test. Otherwise it would run the remaining tests a second time and delete the temporary
        // folder the parent still uses.
        _exit(check());
    }
    int status = 0;
    // The parent waits, so its later checks see the files as the child left them.
    waitpid(child, &status, 0);
    // A child killed by a signal gives 128 plus the signal number, for example 139 for signal 11,
    // so a crash cannot pass for 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child's verdict on a write or read that must fail: 0 when it failed with `expected`,
// leaving the folder's files as they were.
int failed_as(PlaylistFailure expected, const QString& folder, const std::function<void()>& call) {
    // Hidden files are listed too, so a temporary file left by a failed write is noticed. Only
    // names are compared here; the callers compare the old file's content.
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    const auto error = error_of(call);
    if (!error) {
        std::fprintf(stderr, "no error\n");
        return 1;
    }
    // stderr is unbuffered, so the message gets out although the child ends with _exit.
    std::fprintf(stderr, "%s\n", error->what());
    // The codes tell the cases apart in the parent: 1 for no error, 2 for another failure, 3 for a
    // changed list of files.
    if (error->failure() != expected)
        return 2;
    return QDir(folder).entryList(QDir::Files | QDir::Hidden) == before ? 0 : 3;
}

TEST_F(PlaylistFiles, AReadOnlyFolderGivesAPermissionErrorAndKeepsTheOldFile) {
    const QString folder = path("read-only");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("read-only"));
    const QString file = folder + "/queue.m3u8";
    const QString secret = folder + "/secret.xspf";
    // Both files must be written before the folder loses its write permission below.
    core::write_playlist(file, {playlist_samples::queue()[0]});
    core::write_playlist(secret, {playlist_samples::queue()[1]});
    const std::string old = contents(file);
    // QTemporaryDir makes its folder for the owner only. Without this the unprivileged child could
    // not reach the folder inside, and the wrong permission would be tested.
    ASSERT_EQ(chmod(dir_.path().toLocal8Bit().constData(), 0755), 0);
    // The folder can still be entered and listed, which failed_as needs, but no file can be
    // created, renamed or removed in it.
    ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), 0555), 0);
    // Mode 0 refuses the file to its own owner as well, so the read fails even when the child
    // keeps the test's user.
    ASSERT_EQ(chmod(secret.toLocal8Bit().constData(), 0), 0);
    EXPECT_EQ(in_child(true,
                       [&] {
                           return failed_as(PlaylistFailure::NoPermission, folder, [&] {
                               core::write_playlist(file, playlist_samples::queue());
                           });
                       }),
              0);
    EXPECT_EQ(in_child(true,
                       [&] {
                           return failed_as(PlaylistFailure::NoPermission, folder,
                                            [&] { core::read_playlist(secret); });
                       }),
              0);
    EXPECT_EQ(contents(file), old);
    // Write permission is given back so that QTemporaryDir can remove the files in the folder when
    // the test does not run as root.
    chmod(folder.toLocal8Bit().constData(), 0755);
}

TEST_F(PlaylistFiles, AFullDiskSaysSoAndKeepsTheOldFile) {
    const QString folder = path("small");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("small"));
    const QString file = folder + "/queue.xspf";
    // The child keeps its user here, because making a mount namespace and mounting need
    // privileges.
    const int verdict = in_child(false, [&] {
        // A private mount of a 64 KiB file system, gone with the child.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            return 77;
        if (mount("tovalis-test", folder.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0)
            return 77;
        // The small queue must fit into the 64 KiB, so that there is an old file to keep.
        core::write_playlist(file, playlist_samples::queue());
        const std::string old = contents(file);
        // Each URL alone is 41 bytes, so 5000 entries need over 200,000 bytes and cannot fit into
        // 65,536.
        const std::vector<MediaEntry> many(5000, playlist_samples::queue()[0]);
        const int failed =
            failed_as(PlaylistFailure::DiskFull, folder, [&] { core::write_playlist(file, many); });
        // The old content is compared inside the child because the parent does not see this mount.
        // Code 4 means the failed write changed the old file; 1 to 3 come from failed_as.
        return failed != 0 ? failed : contents(file) == old ? 0 : 4;
    });
    // Without the right to mount, the test is skipped and not failed, so the suite still runs for
    // ordinary users.
    if (verdict == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(verdict, 0);
}

} // namespace
