// browse against the fake media server: the request's exact arguments, the DIDL-Lite it reads,
// complete listings of servers that page their answers, and failures.

#include "upnp/content_directory.h"
#include "upnp/protocol.h"

#include <gtest/gtest.h>

#include "fake_devices.h"

namespace {

// One number marks every field, so a mix-up shows in any of them: 3 gives id "t3", title "Track 3"
// and resource "3.flac".
fake::FakeObject item(int n) {
    fake::FakeObject o;
    o.id = "t" + std::to_string(n);
    o.title = "Track " + std::to_string(n);
    o.resource = "http://127.0.0.1:9/" + std::to_string(n) + ".flac";
    o.track_number = std::to_string(n);
    return o;
}

// Numbered from 0, so an entry's place in the folder equals the number in its title.
std::vector<fake::FakeObject> items(int count) {
    std::vector<fake::FakeObject> out;
    for (int i = 0; i < count; ++i)
        out.push_back(item(i));
    return out;
}

// Lets a test compare a whole listing, order and length included, in one expectation.
std::vector<std::string> titles(const std::vector<upnp::MediaEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.title);
    return out;
}

// GoogleTest builds a new fixture for each test, so the server's folders, faults and recorded
// requests do not carry over from one to the next.
class Browse : public testing::Test {
  protected:
    fake::FakeMediaServer server;
    std::string url() const { return server.content_url(); }
    // A browse whose pages keep the first page's size, for tests of the exact requests.
    std::vector<upnp::MediaEntry> browse_fixed(const std::string& id) const {
        // The last argument picks the next page's size from the current one and the seconds it
        // took. Returning the size unchanged takes timing out of the result; otherwise the
        // expected starting indexes would depend on the machine's speed.
        return upnp::browse(url(), id, upnp::MAX_BROWSE_ENTRIES,
                            [](std::size_t page, double) { return page; });
    }
};

// The folder's two entries fit in the first page and match its total, so a second request would be
// a mistake.
TEST_F(Browse, SendsExactArgumentsInOrder) {
    server.set_folder("64$1", items(2));
    const auto entries = upnp::browse(url(), "64$1");
    ASSERT_EQ(entries.size(), 2u);
    const auto requests = server.soap_requests("Browse");
    ASSERT_EQ(requests.size(), 1u);
    // Compared as one piece of text, so the order of the arguments, the empty SortCriteria and the
    // spacing around them are all pinned, not just the values.
    EXPECT_NE(requests[0].body.find(
                  "      <ObjectID>64$1</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag>"
                  "<Filter>*</Filter><StartingIndex>0</StartingIndex><RequestedCount>" +
                  std::to_string(upnp::BROWSE_PAGE_SIZE) +
                  "</RequestedCount>"
                  "<SortCriteria></SortCriteria>\n"),
              std::string::npos)
        << requests[0].body;
    // The double quotes are part of the header's value.
    EXPECT_EQ(requests[0].header("SOAPAction"),
              "\"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\"");
}

TEST_F(Browse, ReadsEntriesInServerOrderWithArtResolvedAgainstControlUrl) {
    std::vector<fake::FakeObject> objects;
    fake::FakeObject album;
    album.container = true;
    album.id = "a1";
    // Sorts after "Track 1", so a client that ordered entries by title would swap the two and fail
    // the checks below.
    album.title = "Zeta";
    // A path without a host: the expected result puts the server's base URL in front of it.
    album.album_art = "/art/a1.jpg";
    objects.push_back(album);
    auto song = item(1);
    song.creator = "Creator";
    song.duration = "0:04:05.120";
    objects.push_back(song);
    server.set_folder("0", objects);
    const auto entries = upnp::browse(url(), "0");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].is_container());
    EXPECT_EQ(entries[0].album_art, server.base_url() + "/art/a1.jpg");
    // The song names a creator and no artist, so the creator stands in.
    EXPECT_EQ(entries[1].artist, "Creator");
    EXPECT_EQ(entries[1].duration, "0:04:05.120");
    EXPECT_EQ(entries[1].resource, "http://127.0.0.1:9/1.flac");
}

// A media center's library: "Unknown" in dc:creator beside the real artists, covers and icons
// listed as res before and after the audio.
TEST_F(Browse, AMediaCentersFolderGivesArtistsAndTracksNotCovers) {
    fake::FakeObject album;
    album.container = true;
    album.id = "al";
    album.title = "Double Feature";
    // A placeholder that must not reach the artist field when a real name is given elsewhere.
    album.creator = "Unknown";
    album.role_artists = {{"AlbumArtist", "Aurora Quartet"}};
    auto after = item(1);
    after.creator = "Unknown";
    // With both roles present the track is expected to show its performer, while the album above,
    // which has no performer, shows its album artist.
    after.role_artists = {{"Performer", "Gamma Ray"}, {"AlbumArtist", "Aurora Quartet"}};
    after.duration = "0:04:05";
    // Two pictures after the audio: the audio must still be chosen as the resource, and all three
    // stay in the list, which gives the size of 3 below.
    after.resources_after = {{"http://127.0.0.1:9/thumb.jpg", "xbmc.org:*:album.thumb:*", ""},
                             {"http://127.0.0.1:9/icon.png", "http-get:*:image/png:*", ""}};
    auto before = item(2);
    before.creator = "Unknown";
    // A plain artist without a role must also win over the "Unknown" creator.
    before.artist = "Nobody In Particular";
    before.duration = "0:02:00";
    // The cover comes first and has a duration of its own. Taking the first res blindly would give
    // the picture's address and one second in place of 0:02:00.
    before.resources_before = {
        {"http://127.0.0.1:9/cover.jpg", "http-get:*:image/jpeg:*", "0:00:01"}};
    server.set_folder("0", {album, after, before});
    const auto entries = upnp::browse(url(), "0");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].artist, "Aurora Quartet");
    EXPECT_EQ(entries[1].artist, "Gamma Ray");
    EXPECT_EQ(entries[1].resource, "http://127.0.0.1:9/1.flac");
    EXPECT_EQ(entries[1].duration, "0:04:05");
    EXPECT_EQ(entries[1].resources.size(), 3u);
    EXPECT_EQ(entries[2].artist, "Nobody In Particular");
    EXPECT_EQ(entries[2].resource, "http://127.0.0.1:9/2.flac");
    EXPECT_EQ(entries[2].duration, "0:02:00");
    ASSERT_EQ(entries[2].resources.size(), 2u);
    // Choosing the audio does not reorder the list: the cover keeps the first place the server
    // gave it.
    EXPECT_EQ(entries[2].resources[0].uri, "http://127.0.0.1:9/cover.jpg");
    EXPECT_EQ(entries[2].parent_id, "0");
}

// Ten entries at three a page arrive as 3, 3, 3 and 1. The fourth answer reaches the total of 10,
// so no fifth request follows.
TEST_F(Browse, FollowsPagedAnswersToTheWholeFolder) {
    server.set_folder("big", items(10));
    server.set_page_limit(3);
    const auto entries = browse_fixed("big");
    ASSERT_EQ(entries.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(entries[static_cast<std::size_t>(i)].title, "Track " + std::to_string(i));
    const auto requests = server.soap_requests("Browse");
    ASSERT_EQ(requests.size(), 4u);
    const char* starts[] = {"0", "3", "6", "9"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].argument("StartingIndex"), starts[i]);
        // The client goes on asking for its own page size although the server sends three at a
        // time. The starting index must therefore advance by what arrived, not by what was asked:
        // a step of the full page would skip entries.
        EXPECT_EQ(requests[i].argument("RequestedCount"), std::to_string(upnp::BROWSE_PAGE_SIZE));
        EXPECT_EQ(requests[i].argument("ObjectID"), "big");
    }
}

// A big folder comes in pages of a bounded size, never in one answer of everything.
TEST_F(Browse, AsksForBoundedPagesUntilTheTotalOrAnEmptyPage) {
    const std::size_t page = upnp::BROWSE_PAGE_SIZE;
    // Two and a half pages, so the last page is short and a client that stops at a full page or
    // runs past the end gets a different count.
    const int count = static_cast<int>(2 * page + page / 2);
    server.set_folder("big", items(count));
    struct Case {
        const char* name;
        long long reported; // TotalMatches as the server states it; -1 the true count
        std::size_t requests;
    };
    // Two full pages and a half one. A server that cannot count (0) is asked while its pages
    // come full; one whose total runs ahead of its entries is asked until a page comes empty.
    for (const Case& c : {Case{"true total", -1, 3}, Case{"zero total", 0, 3},
                          Case{"total beyond the folder", 1000000, 4}}) {
        // Without this the requests of the previous case would be counted again.
        server.clear_requests();
        server.set_reported_total(c.reported);
        const auto entries = browse_fixed("big");
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(count)) << c.name;
        EXPECT_EQ(entries.back().title, "Track " + std::to_string(count - 1)) << c.name;
        const auto requests = server.soap_requests("Browse");
        ASSERT_EQ(requests.size(), c.requests) << c.name;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // The first starts are 0, one page and two pages. In the case with a fourth request,
            // three pages would lie past the end, and the limit gives the folder's size: the start
            // follows the entries received.
            EXPECT_EQ(requests[i].argument("StartingIndex"),
                      std::to_string(std::min(i * page, std::size_t(count))))
                << c.name;
            EXPECT_EQ(requests[i].argument("RequestedCount"), std::to_string(page)) << c.name;
        }
    }
}

// After the first page, pages are sized by how quickly the server answers: a quick one is asked
// for ever bigger pages, within the bounds.
TEST_F(Browse, QuickAnswersGrowThePages) {
    // Large enough to need more than one page, so that sizes chosen after the first answer come
    // into play.
    const int count = 3000;
    server.set_folder("big", items(count));
    const auto entries = upnp::browse(url(), "big");
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(count));
    const auto requests = server.soap_requests("Browse");
    ASSERT_GE(requests.size(), 2u);
    EXPECT_LT(requests.size(), 10u) << "a quick server is not asked in pages of the first size";
    EXPECT_EQ(requests[0].argument("RequestedCount"), std::to_string(upnp::BROWSE_PAGE_SIZE));
    // Follows the expected start by adding the sizes asked for. This holds because this server
    // fills its pages; only the last may come short, and nothing is checked after it.
    std::size_t start = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::size_t asked = std::stoul(requests[i].argument("RequestedCount"));
        EXPECT_EQ(requests[i].argument("StartingIndex"), std::to_string(start)) << i;
        // Both bounds apply to the first request too, not just to the sizes worked out from
        // timing.
        EXPECT_GE(asked, upnp::BROWSE_MIN_PAGE) << i;
        EXPECT_LE(asked, upnp::BROWSE_MAX_PAGE) << i;
        start += asked;
    }
}

// The rows fit page * 2 / seconds, held to four times the old page and to the range 10 to 5000. So
// 100 entries in 8 s give 25, and 50 in 60 s would give under 2 and is raised to 10. For 50 in
// 0.01 s the formula gives 10000, but the fourfold limit stops it at 200. A time of 0 must take
// that limit as well instead of dividing by zero.
TEST(BrowsePages, NextSizeAimsAtAFewSecondsAnAnswerWithinBounds) {
    using upnp::next_browse_page;
    const struct {
        std::size_t page;
        double seconds;
        std::size_t next;
    } cases[] = {
        {50, 0.01, 200},    // quick: grows, but only fourfold
        {50, 0.0, 200},     // no measurable time at all
        {2000, 0.01, 5000}, // never beyond the largest page
        {50, 1.0, 100},     // aims at two seconds an answer
        {50, 2.0, 50},      // on the aim: unchanged
        {100, 8.0, 25},     // slow (Gerbera on a busy machine): smaller
        {50, 60.0, 10},     // never below the smallest page
    };
    for (const auto& c : cases)
        EXPECT_EQ(next_browse_page(c.page, c.seconds), c.next)
            << c.page << " in " << c.seconds << " s";
}

// A folder of exactly one page from a server that cannot count: one more request, which comes
// back empty.
TEST_F(Browse, AFullPageWithoutATotalAsksOnceMore) {
    // Exactly one page: a full answer without a total does not tell whether more follows, and only
    // the empty second answer settles it.
    server.set_folder("f", items(static_cast<int>(upnp::BROWSE_PAGE_SIZE)));
    server.set_reported_total(-2);
    EXPECT_EQ(upnp::browse(url(), "f").size(), upnp::BROWSE_PAGE_SIZE);
    EXPECT_EQ(server.soap_requests("Browse").size(), 2u);
}

// Here the page comes back short, with 4 entries, and the total does not promise more, so the
// client takes the folder as finished. The other six entries are not fetched: this is the price of
// not asking again after every short answer.
TEST_F(Browse, OneRequestWhenTheServerGivesNoUsableTotal) {
    server.set_folder("f", items(10));
    server.set_page_limit(4);
    struct Case {
        const char* name;
        long long reported;
    };
    // A total equal to or below the 4 entries received counts as reached, while a missing or zero
    // one is no use; in both situations the short page decides.
    for (const Case& c :
         {Case{"no TotalMatches", -2}, Case{"total equal to what was sent", 4},
          Case{"total below what was sent", 2}, Case{"zero, as right after a scan", 0}}) {
        server.clear_requests();
        server.set_reported_total(c.reported);
        EXPECT_EQ(upnp::browse(url(), "f").size(), 4u) << c.name;
        EXPECT_EQ(server.soap_requests("Browse").size(), 1u) << c.name;
    }
}

// The total claims a billion entries, yet three pages of one entry and an empty fourth end the
// browse. Without the stop on an empty page the client would go on asking for the rest of the
// claimed total.
TEST_F(Browse, StopsWhenAnAnswerBringsNothingNew) {
    server.set_folder("f", items(3));
    server.set_page_limit(1);
    server.set_reported_total(1000000000);
    EXPECT_EQ(titles(upnp::browse(url(), "f")),
              (std::vector<std::string>{"Track 0", "Track 1", "Track 2"}));
    EXPECT_EQ(server.soap_requests("Browse").size(), 4u);
}

TEST_F(Browse, AFailedFollowUpFailsTheWholeBrowse) {
    server.set_folder("f", items(6));
    server.set_page_limit(2);
    fake::FaultSpec fault{fake::Fault::Status500};
    // Lets the first page through, so the failure hits the second request, when two entries have
    // already been read.
    fault.skip = 1;
    server.set_fault("Browse", fault);
    // An exception and not a short list: a caller could not tell two entries out of six from a
    // complete folder.
    EXPECT_THROW(upnp::browse(url(), "f"), upnp::Error);
}

// Covers a folder that exists and holds nothing, and an answer that lacks the Result element
// altogether. Neither is an error, unlike a Result that holds only blanks, which the Failures test
// expects to throw.
TEST_F(Browse, EmptyOrMissingResultIsAnEmptyFolder) {
    server.set_folder("empty", {});
    EXPECT_TRUE(upnp::browse(url(), "empty").empty());
    server.set_folder_raw_answer(
        "noresult", "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                    "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
                    "<NumberReturned>0</NumberReturned></u:BrowseResponse></s:Body></s:Envelope>");
    EXPECT_TRUE(upnp::browse(url(), "noresult").empty());
}

// A Browse answer's DIDL-Lite may reach us in any form XML allows for the Result text, and
// without a Content-Length: each must read as the plain escaped answer does.
TEST_F(Browse, EveryFormOfTheResultTextReadsAlike) {
    // The first title has a two-byte UTF-8 letter and an ampersand already escaped once. Inside
    // the SOAP answer that ampersand is escaped a second time, so a reader that decodes once too
    // often or too seldom gives a different title.
    const std::string didl =
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<item id=\"t1\"><dc:title>Caf\xc3\xa9 &amp; "
        "Bar</dc:title><res>http://127.0.0.1:9/1.flac</res></item>"
        "<item id=\"t2\"><dc:title>Line</dc:title><res>http://127.0.0.1:9/2.flac</res></item>"
        "</DIDL-Lite>";
    const std::string escaped = fake::xml_escape(didl);
    // Wraps any form of Result text in the same envelope. The doctype goes between the XML
    // declaration and the root element, the one place where XML allows it.
    const auto answer = [](const std::string& result, const std::string& doctype = "") {
        return "<?xml version=\"1.0\"?>" + doctype +
               "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
               "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
               "<Result>" +
               result +
               "</Result><NumberReturned>2</NumberReturned>"
               "<TotalMatches>2</TotalMatches></u:BrowseResponse></s:Body></s:Envelope>";
    };
    // Goes on after the text it put in, so a replacement that contains the searched text is not
    // replaced again and the loop ends. The searched text must not be empty.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (auto at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string soap;
        fake::Fault delivery = fake::Fault::None;
    };
    // The cuts at 40 and 30 characters both fall inside the namespace name of the root element, so
    // no entity is split, and the parts must be joined before the DIDL-Lite can be parsed. The
    // carriage return case puts line breaks between elements, where they must not add entries or
    // alter titles.
    const Case cases[] = {
        {"escaped", answer(escaped)},
        {"in CDATA", answer("<![CDATA[" + didl + "]]>")},
        {"character references",
         answer(replaced(replaced(escaped, "&lt;", "&#60;"), "&gt;", "&#x3E;"))},
        {"escaped, then CDATA",
         answer(fake::xml_escape(didl.substr(0, 40)) + "<![CDATA[" + didl.substr(40) + "]]>")},
        {"an entity the answer declares",
         answer(replaced(escaped, "Line", "&line;"),
                "<!DOCTYPE s:Envelope [<!ENTITY line \"Line\">]>")},
        {"a comment inside", answer(escaped.substr(0, 30) + "<!-- x -->" + escaped.substr(30))},
        {"carriage returns", answer(replaced(escaped, "&gt;&lt;item", "&gt;\r\n&lt;item"))},
        {"chunked, no length", answer(escaped), fake::Fault::Chunked},
    };
    for (const auto& c : cases) {
        server.set_folder_raw_answer("f", c.soap);
        // Only the chunked row changes how the answer is delivered, and its fault is limited to
        // one request.
        if (c.delivery != fake::Fault::None)
            server.set_fault("Browse", {c.delivery, {}, 1, 0, 1000});
        const auto entries = upnp::browse(url(), "f");
        ASSERT_EQ(entries.size(), 2u) << c.name;
        EXPECT_EQ(entries[0].object_id, "t1") << c.name;
        // The result after both layers are decoded: the SOAP text first, then the DIDL-Lite inside
        // it.
        EXPECT_EQ(entries[0].title, "Caf\xc3\xa9 & Bar") << c.name;
        EXPECT_EQ(entries[1].title, "Line") << c.name;
        EXPECT_EQ(entries[1].resource, "http://127.0.0.1:9/2.flac") << c.name;
    }
}

// Only the Result's text before its first child element is the DIDL-Lite, as for any value.
TEST_F(Browse, ResultTextEndsAtItsFirstChildElement) {
    // A complete document by itself. The escaped element after the child would add a second root
    // if the reader joined all the text, and the parse would fail.
    const std::string first =
        fake::xml_escape("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item "
                         "id=\"a\"><res>r</res></item></DIDL-Lite>");
    server.set_folder_raw_answer(
        "f", "<s:Envelope "
             "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:BrowseResponse "
             "xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><Result>" +
                 first +
                 "<x/>&lt;more/&gt;</Result><TotalMatches>1</TotalMatches></u:BrowseResponse></"
                 "s:Body></s:Envelope>");
    const auto entries = upnp::browse(url(), "f");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].object_id, "a");
}

// The first two folders answer normally but with unusable content: three blanks, and an item that
// is never closed. The third id is unknown to the server. All of them must throw, so that a caller
// does not take a failure for an empty folder.
TEST_F(Browse, Failures) {
    server.set_folder_didl("blank", "   ");
    server.set_folder_didl("broken", "<DIDL-Lite><item></DIDL-Lite>");
    server.set_folder("ok", items(1));
    EXPECT_THROW(upnp::browse(url(), "blank"), upnp::Error);
    EXPECT_THROW(upnp::browse(url(), "broken"), upnp::Error);
    EXPECT_THROW(upnp::browse(url(), "no such object"), upnp::Error);
    for (auto fault : {fake::Fault::Status500, fake::Fault::Malformed, fake::Fault::InvalidUtf8,
                       fake::Fault::Truncated}) {
        // Limited to a single request, so each round meets its own fault and none is left over for
        // the final browse.
        server.set_fault("Browse", {fault, {}, 1});
        EXPECT_THROW(upnp::browse(url(), "ok"), upnp::Error) << static_cast<int>(fault);
    }
    // Shows that the same folder reads normally once the faults are used up, so the errors above
    // came from the faults and not from the folder.
    EXPECT_EQ(upnp::browse(url(), "ok").size(), 1u);
}

} // namespace
