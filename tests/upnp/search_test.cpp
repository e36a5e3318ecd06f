// search and search_capabilities against the fake media server: the criteria text, the exact
// request, paging like browse, and failures.

#include "upnp/content_directory.h"
#include "upnp/protocol.h"

#include <gtest/gtest.h>

#include "fake_devices.h"

namespace {

// Tests search and search_capabilities over HTTP: numbered objects go into the fake media server,
// a call fetches them, and the tests check the returned entries along with the recorded SOAP
// requests. Criteria text is quoted for the search grammar first and escaped for XML when the body
// is written. The fake hands out the results it was given even for criteria such as "x", so the
// objects need not match. Page limits and faults are set before the call that is to meet them.
fake::FakeObject found(int n) {
    fake::FakeObject o;
    o.id = "s" + std::to_string(n);
    o.title = "Match " + std::to_string(n);
    o.resource = "http://127.0.0.1:9/" + std::to_string(n) + ".mp3";
    return o;
}

// Numbers run from 0 to count - 1, so entry i has the id "s" + i and order can be checked by
// index.
std::vector<fake::FakeObject> results(int count) {
    std::vector<fake::FakeObject> out;
    for (int i = 0; i < count; ++i)
        out.push_back(found(i));
    return out;
}

// A backslash goes before each quote and each backslash of the text, and quotes go around the
// whole. Say "hi" thus becomes "Say \"hi\"", while an empty text still gives a pair of quotes.
TEST(SearchCriteria, QuotesAndEscapesTheTextAndJoinsThePropertiesWithOr) {
    const struct {
        const char* text;
        const char* literal;
    } cases[] = {
        {"Gulls", R"("Gulls")"},
        {"", R"("")"},
        {R"(Say "hi")", R"("Say \"hi\"")"},
        {R"(AC\DC)", R"("AC\\DC")"},
        {R"(\")", R"("\\\"")"},              // a backslash before a quote stays two escapes
        {"<a & b> 'c'", R"("<a & b> 'c'")"}, // XML escaping is the SOAP body's business
        {"Ünïcode ★", "\"Ünïcode ★\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upnp::search_literal(c.text), c.literal) << c.text;

    // The text is quoted once and repeated for each property, with "or" between the terms; a
    // single property gets no "or".
    EXPECT_EQ(
        upnp::contains_criteria({"dc:title", "upnp:artist", "upnp:album"}, R"(a"b)"),
        R"(dc:title contains "a\"b" or upnp:artist contains "a\"b" or upnp:album contains "a\"b")");
    EXPECT_EQ(upnp::contains_criteria({"upnp:album"}, "x"), R"(upnp:album contains "x")");
}

class Search : public testing::Test {
  protected:
    fake::FakeMediaServer server;
    std::string url() const { return server.content_url(); }
};

TEST_F(Search, SendsExactArgumentsInOrderWithTheCriteriaEscapedTwice) {
    server.set_search_results(results(2));
    const std::string criteria =
        upnp::contains_criteria({"dc:title", "upnp:artist"}, R"(Say "hi" \ <AC&DC>)");
    const auto entries = upnp::search(url(), "0", criteria);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].title, "Match 1");
    EXPECT_EQ(entries[1].resource, "http://127.0.0.1:9/1.mp3");

    const auto requests = server.soap_requests("Search");
    ASSERT_EQ(requests.size(), 1u);
    // First the search grammar's escapes (\" and \\), then XML's (&quot; &lt; &amp; &gt;).
    const std::string literal = R"(&quot;Say \&quot;hi\&quot; \\ &lt;AC&amp;DC&gt;&quot;)";
    // Looks for the Search element inside the body, so the envelope around it is not checked here.
    // The first request starts at 0 and asks for BROWSE_PAGE_SIZE entries.
    EXPECT_NE(requests[0].body.find(
                  "    <u:Search xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">\n"
                  "      <ContainerID>0</ContainerID><SearchCriteria>dc:title contains " +
                  literal + " or upnp:artist contains " + literal +
                  "</SearchCriteria><Filter>*</Filter><StartingIndex>0</StartingIndex>"
                  "<RequestedCount>" +
                  std::to_string(upnp::BROWSE_PAGE_SIZE) +
                  "</RequestedCount><SortCriteria></SortCriteria>\n"
                  "    </u:Search>\n"),
              std::string::npos)
        << requests[0].body;
    EXPECT_EQ(requests[0].header("SOAPAction"),
              "\"urn:schemas-upnp-org:service:ContentDirectory:1#Search\"");
    // The search must not reach the server as a Browse action.
    EXPECT_TRUE(server.soap_requests("Browse").empty());
}

TEST_F(Search, PagesLikeBrowseAndHandsOverEachAnswer) {
    server.set_search_results(results(10));
    server.set_page_limit(3);
    std::vector<std::pair<std::size_t, std::size_t>> pages; // (entries so far, first new)
    // The first lambda returns the page size it is handed, so the sizes do not depend on timing
    // and the server's limit of 3 shapes the answers.
    const auto entries = upnp::search(
        url(), "0", R"(dc:title contains "M")", upnp::MAX_BROWSE_ENTRIES,
        [](std::size_t page, double) { return page; },
        [&](const std::vector<upnp::MediaEntry>& all, std::size_t first_new) {
            pages.emplace_back(all.size(), first_new);
        });
    ASSERT_EQ(entries.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(entries[static_cast<std::size_t>(i)].object_id, "s" + std::to_string(i));
    // Ten matches at three per answer come as 3, 3, 3 and 1. The callback gets the whole list so
    // far, so in the second pair entries 3 to 5 of 6 are new.
    EXPECT_EQ(pages,
              (std::vector<std::pair<std::size_t, std::size_t>>{{3, 0}, {6, 3}, {9, 6}, {10, 9}}));
    const auto requests = server.soap_requests("Search");
    // Exactly four: the search stops once it has all ten matches, without asking for an empty
    // fifth page.
    ASSERT_EQ(requests.size(), 4u);
    const char* starts[] = {"0", "3", "6", "9"};
    // The next start follows from the entries received, not from the number requested; otherwise
    // the second request would skip past index 3.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].argument("StartingIndex"), starts[i]);
        EXPECT_EQ(requests[i].argument("ContainerID"), "0");
        EXPECT_EQ(requests[i].argument("SearchCriteria"), R"(dc:title contains "M")");
    }
}

TEST_F(Search, SizesLaterPagesFromTheAnswerTimeLikeBrowse) {
    server.set_search_results(results(3000));
    const auto entries = upnp::search(url(), "0", R"(dc:title contains "M")");
    ASSERT_EQ(entries.size(), 3000u);
    const auto requests = server.soap_requests("Search");
    ASSERT_GE(requests.size(), 2u);
    // The number of requests depends on how fast the fake answers, so the test sets bounds and no
    // exact count.
    EXPECT_LT(requests.size(), 10u);
    std::size_t start = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].argument("StartingIndex"), std::to_string(start)) << i;
        // Adding up the requested counts works because no page limit is set here and the server
        // fills each page before the last. A short page would make the next StartingIndex smaller
        // than this sum.
        start += std::stoul(requests[i].argument("RequestedCount"));
    }
}

TEST_F(Search, Failures) {
    server.set_search_results(results(6));
    // More matches than the caller takes: refused, not cut short silently.
    EXPECT_THROW(upnp::search(url(), "0", "x", 5), upnp::Error);
    // A server refusing the criteria keeps its UPnP code.
    server.set_fault(
        "Search",
        {fake::Fault::Status500, {}, 1, 0, 0, 708, "Unsupported or invalid search criteria"});
    try {
        upnp::search(url(), "0", "x");
        ADD_FAILURE() << "no error";
    } catch (const upnp::Error& e) {
        EXPECT_EQ(e.upnp_code(), 708);
    }
    // Three kinds of damaged answer, each of which must surface as upnp::Error and not as an empty
    // or partial list.
    for (auto fault : {fake::Fault::Malformed, fake::Fault::InvalidUtf8, fake::Fault::Truncated}) {
        server.set_fault("Search", {fault, {}, 1});
        EXPECT_THROW(upnp::search(url(), "0", "x"), upnp::Error) << static_cast<int>(fault);
    }
    // A later page failing fails the whole search.
    server.set_page_limit(2);
    // Six matches at two per page need three requests. skip = 1 lets the first page through and
    // remaining = 1 fails the second, so the two entries already received must not be returned as
    // a result.
    fake::FaultSpec later{fake::Fault::Status500};
    later.skip = 1;
    later.remaining = 1;
    server.set_fault("Search", later);
    EXPECT_THROW(upnp::search(url(), "0", "x"), upnp::Error);
    // The fault is used up by now, so the same search succeeds. This shows that the failure came
    // from that one page.
    EXPECT_EQ(upnp::search(url(), "0", "x").size(), 6u);
}

// Entries are trimmed and empty ones dropped, so " dc:title , upnp:artist ,, " gives two. A lone *
// is passed on as it stands, and an empty answer is an empty list, not an error.
TEST_F(Search, CapabilitiesAreTheServersListTrimmed) {
    const struct {
        const char* caps;
        std::vector<std::string> properties;
    } cases[] = {
        {"", {}},
        {"dc:title", {"dc:title"}},
        {"dc:creator,dc:title,upnp:album,@id", {"dc:creator", "dc:title", "upnp:album", "@id"}},
        {" dc:title , upnp:artist ,, ", {"dc:title", "upnp:artist"}},
        {"*", {"*"}},
    };
    for (const auto& c : cases) {
        server.set_search_capabilities(c.caps);
        EXPECT_EQ(upnp::search_capabilities(url()), c.properties) << c.caps;
    }
    const auto requests = server.soap_requests("GetSearchCapabilities");
    ASSERT_FALSE(requests.empty());
    // The action has no arguments, but the line for them is still written, as six spaces and a
    // line break.
    EXPECT_NE(requests[0].body.find("    <u:GetSearchCapabilities "
                                    "xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">\n"
                                    "      \n"
                                    "    </u:GetSearchCapabilities>\n"),
              std::string::npos)
        << requests[0].body;

    server.set_fault("GetSearchCapabilities",
                     {fake::Fault::Status500, {}, 1, 0, 0, 401, "Invalid Action"});
    // A refusal must throw, since an empty list already means that the server names no searchable
    // properties.
    EXPECT_THROW(upnp::search_capabilities(url()), upnp::Error);
}

} // namespace
