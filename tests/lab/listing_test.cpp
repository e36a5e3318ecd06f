// Complete listings of a folder larger than one answer: MiniDLNA cuts a Browse answer short at
// about 2 MiB and says so only through TotalMatches. Runs in the lab with the bulk folder
// (scripts/lab exec --big).

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "lab_peers.h"
#include "upnp/protocol.h"

namespace {

class BulkFolder : public testing::Test {
  protected:
    void SetUp() override {
        const auto found = lab::peers();
        if (!found || found->bulk_tracks == 0)
            GTEST_SKIP() << "needs the lab with the bulk folder: scripts/lab exec --big -- BINARY";
        peers = *found;
        upnp::initialise_network();
        url = lab::content_url(lab::server(peers));
        // MiniDLNA lists each media directory under "Browse Folders" by its name.
        folder = lab::folder_at(url, {"Browse Folders", "bulk"});
    }

    lab::Peers peers;
    std::string url;
    upnp::MediaEntry folder;
};

// One test, not two: each test process starts a lab of its own, and this one scans thousands
// of files.
TEST_F(BulkFolder, BrowseCollectsTheWholeFolderThatOneAnswerCannotHold) {
    // First one request for everything: MiniDLNA answers with part of the folder only.
    const std::string answer = upnp::soap_request(url, upnp::CONTENT_SERVICE, "Browse",
                                                  {{"ObjectID", folder.object_id},
                                                   {"BrowseFlag", "BrowseDirectChildren"},
                                                   {"Filter", "*"},
                                                   {"StartingIndex", "0"},
                                                   {"RequestedCount", "0"},
                                                   {"SortCriteria", ""}});
    const auto values =
        upnp::xml_response_values(answer, {"Result", "NumberReturned", "TotalMatches"});
    const auto part = upnp::parse_didl(values[0], url);
    EXPECT_EQ(values[2], std::to_string(peers.bulk_tracks));
    EXPECT_EQ(values[1], std::to_string(part.size()));
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), static_cast<std::size_t>(peers.bulk_tracks))
        << "the answer was not cut short";
    // The measured cut, for whoever tunes the folder's size.
    std::printf("MiniDLNA answered %zu of %d entries: %zu bytes of SOAP, %zu of DIDL-Lite\n",
                part.size(), peers.bulk_tracks, answer.size(), values[0].size());
    RecordProperty("entries_in_one_answer", static_cast<int>(part.size()));
    RecordProperty("bytes_in_one_answer", static_cast<int>(answer.size()));

    // Then browse, which asks in pages, each from where the last answer ended.
    const auto entries = upnp::browse(url, folder.object_id);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(peers.bulk_tracks));
    for (std::size_t i = 0; i < part.size(); ++i)
        ASSERT_EQ(entries[i].object_id, part[i].object_id)
            << "the first answer's entries come first, in order";
    std::set<std::string> ids;
    std::set<std::string> titles;
    for (const auto& e : entries) {
        ids.insert(e.object_id);
        titles.insert(e.title);
        EXPECT_TRUE(e.is_track()) << e.title;
    }
    EXPECT_EQ(ids.size(), entries.size()) << "no entry twice";
    // MiniDLNA titles an untagged file after its name: bulk-00001 ... bulk-NNNNN, all present.
    char first[32];
    char last[32];
    std::snprintf(first, sizeof first, "bulk-%05d", 1);
    std::snprintf(last, sizeof last, "bulk-%05d", peers.bulk_tracks);
    EXPECT_EQ(titles.size(), entries.size());
    EXPECT_EQ(*titles.begin(), first);
    EXPECT_EQ(*titles.rbegin(), last);
}

} // namespace
