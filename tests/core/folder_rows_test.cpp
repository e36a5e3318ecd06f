// A folder grown answer by answer ends in the order of a stable sort of the whole folder.

#include <gtest/gtest.h>

#include "core/browse/folder_rows.h"
#include "core/browse/sorting.h"

#include <string>
#include <utility>
#include <vector>

namespace {

upnp::MediaEntry entry(const std::string& title, const std::string& number, bool folder = false) {
    upnp::MediaEntry e;
    e.entry_type = folder ? "container" : "item";
    e.title = title;
    e.object_id = title + number;
    e.track_number = number;
    return e;
}

std::vector<std::string> ids(const core::EntryVector& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.object_id);
    return out;
}

TEST(FolderRows, AnyPagingEndsInTheWholeFoldersOrder) {
    // Ties (same key) must keep the server's order across answers too.
    const core::EntryVector folder = {
        entry("b", "2"),         entry("zeta", "", true), entry("a", ""),  entry("Alpha", "", true),
        entry("c", "1/10"),      entry("d", "2"),         entry("B", "2"), entry("rock", "", true),
        entry("Rock", "", true), entry("x", "1")};
    core::EntryVector whole = folder;
    core::sort_folder_entries(whole);
    for (std::size_t page = 1; page <= folder.size(); ++page) {
        core::FolderRows rows;
        core::EntryVector read;
        std::vector<std::string> previous;
        for (std::size_t start = 0; start < folder.size(); start += page) {
            const std::size_t end = std::min(folder.size(), start + page);
            read.insert(read.end(), folder.begin() + static_cast<std::ptrdiff_t>(start),
                        folder.begin() + static_cast<std::ptrdiff_t>(end));
            const auto snapshot = rows.add(read, start);
            ASSERT_EQ(snapshot.rows->size(), end);
            // Every earlier row is found where the mapping says.
            ASSERT_EQ(snapshot.old_to_new.size(), start == 0 ? 0u : previous.size());
            for (std::size_t r = 0; r < snapshot.old_to_new.size(); ++r)
                EXPECT_EQ(
                    (*snapshot.rows)[static_cast<std::size_t>(snapshot.old_to_new[r])].object_id,
                    previous[r]);
            previous = ids(*snapshot.rows);
        }
        EXPECT_EQ(ids(*rows.rows()), ids(whole)) << "pages of " << page;
    }
    EXPECT_TRUE(core::FolderRows().rows()->empty());
}

} // namespace

// Sort keys lower-case ASCII titles on a fast path and all others through Unicode; both must
// agree wherever a title switches between them.
TEST(LowerText, AsciiAndUnicodeAgree) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"Track 10 (Remastered) - A/B", "track 10 (remastered) - a/b"},
        {"@[`{ZAza", "@[`{zaza"},                         // neighbours of the letter ranges
        {"Abc\xc3\x89T\xc3\x89", "abc\xc3\xa9t\xc3\xa9"}, // non-ASCII after ASCII letters
        {"\xc3\x89TAT", "\xc3\xa9tat"},                   // ASCII letters after non-ASCII
        {"\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91", "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1"},
    };
    for (const auto& [text, lower] : cases)
        EXPECT_EQ(core::lower_text(text), lower) << text;
}
