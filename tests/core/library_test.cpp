// The browser's state machine: which trail, rows and view mode follow each event.

#include <gtest/gtest.h>

#include "core/browse/library.h"

namespace {

using core::COVER_VIEW;
using core::Library;
using core::LIST_VIEW;
using core::Trail;
using core::ViewMode;

// Feeds core::Library the events of a browsing session and checks the state after them. Choosing a
// server, opening a container, cutting the trail or starting a search begins a load; folder_loaded
// then settles it, while load_failed or load_cancelled returns to what was shown before. The tests
// play the loader's part themselves, so the order of these calls matters and later steps build on
// the state left by earlier ones. The helpers build the devices and rows those events carry.
upnp::MediaEntry folder(const std::string& id, const std::string& title) {
    upnp::MediaEntry e;
    e.entry_type = "container";
    e.object_id = id;
    e.title = title;
    return e;
}

// The ids equal the titles and no UPnP class is set, so these rows never make a folder an album
// folder by content; only the crumb's title can.
std::shared_ptr<const core::EntryVector> rows(std::initializer_list<const char*> titles) {
    core::EntryVector out;
    for (const char* t : titles)
        out.push_back(folder(t, t));
    return std::make_shared<const core::EntryVector>(std::move(out));
}

// Has no services and thus no ContentDirectory address, which the search tests use as a server
// that cannot be searched.
core::DevicePtr device(const std::string& name) {
    upnp::UPnPDevice d;
    d.friendly_name = name;
    return std::make_shared<const upnp::UPnPDevice>(d);
}

// Case and surrounding whitespace are ignored, but the rest of the title must match as a whole: "
// ALBUMS \t" counts, "Albums (12)" does not. The entry list is empty here, so the title alone
// decides.
TEST(LibraryRules, AlbumFolderIsDecidedByTheLastCrumbsTitleOrItsAlbums) {
    const struct {
        const char* title;
        bool album;
    } cases[] = {{"Albums", true},      {"album", true},        {"  ALBUMS \t", true},
                 {"Album", true},       {"\tAlbums\n", true},   {"Album Artists", false},
                 {"All Albums", false}, {"Albums (12)", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Library::is_album_folder({{"0", "Root"}, {"x", c.title}}, {}), c.album)
            << c.title;
    EXPECT_FALSE(Library::is_album_folder({}, {})) << "an empty trail";
    EXPECT_TRUE(Library::is_album_folder({{"0", "Albums"}}, {})) << "a server named Albums";
    // Whatever its title, a folder that holds music albums is one.
    upnp::MediaEntry album;
    album.entry_type = "container";
    album.upnp_class = "object.container.album.musicAlbum";
    EXPECT_TRUE(Library::is_album_folder({{"0", "Root"}, {"a", "Gamma Ray"}}, {album}));
}

// Each row: what happens, then the trail, view mode, preference and remembered position.
TEST(LibraryRules, EventsMoveTheTrailViewAndPreference) {
    Library lib;
    // Checks the four values together after a step; the trace puts the step's name in any failure,
    // since all steps share this one lambda.
    auto expect = [&](const char* step, Trail trail, ViewMode view, ViewMode preference,
                      double yview) {
        SCOPED_TRACE(step);
        EXPECT_EQ(lib.breadcrumbs(), trail);
        EXPECT_EQ(lib.media_view(), view);
        EXPECT_EQ(lib.album_view_preference(), preference);
        EXPECT_DOUBLE_EQ(lib.album_list_yview(), yview);
    };
    lib.choose_server(device("Box"));
    lib.folder_loaded(rows({"Music"}));
    expect("root", {{"0", "Box"}}, LIST_VIEW, LIST_VIEW, 0.0);
    EXPECT_FALSE(lib.album_view_available());
    EXPECT_FALSE(lib.choose_view(core::COVER_VIEW)) << "no album folder";

    // The 0.7 must not show up later: the "albums" step below still expects 0.0.
    lib.open_container(folder("m", "Music"), 0.7); // not an album folder: position not kept
    lib.folder_loaded(rows({"Albums"}));
    lib.open_container(folder("al", "Albums"), 0.0);
    lib.folder_loaded(rows({"A", "B"}));
    expect("albums", {{"0", "Box"}, {"m", "Music"}, {"al", "Albums"}}, LIST_VIEW, LIST_VIEW, 0.0);
    EXPECT_TRUE(lib.restores_list_position());

    lib.open_container(folder("a", "A"), 0.5); // from an album folder's list: remembered
    expect("album opened", {{"0", "Box"}, {"m", "Music"}, {"al", "Albums"}, {"a", "A"}}, LIST_VIEW,
           LIST_VIEW, 0.5);
    lib.folder_loaded(rows({"t"}));
    EXPECT_FALSE(lib.album_view_available());

    // The argument is the index of the crumb to end on, so 2 shortens the four-crumb trail to
    // three, with "Albums" last again.
    ASSERT_TRUE(lib.cut_trail(2));
    lib.folder_loaded(rows({"A", "B"}));
    ASSERT_TRUE(lib.choose_view(core::COVER_VIEW));
    expect("covers", {{"0", "Box"}, {"m", "Music"}, {"al", "Albums"}}, COVER_VIEW, COVER_VIEW, 0.5);
    // The album itself is shown as a list, yet the preference stays on covers. That is what brings
    // the grid back when the trail is cut to "Albums" without another choose_view.
    lib.open_album(folder("b", "B")); // from the grid: position untouched
    expect("from a cover", {{"0", "Box"}, {"m", "Music"}, {"al", "Albums"}, {"b", "B"}}, LIST_VIEW,
           COVER_VIEW, 0.5);
    lib.folder_loaded(rows({"t"}));
    ASSERT_TRUE(lib.cut_trail(2));
    lib.folder_loaded(rows({"A", "B"}));
    expect("back to albums", {{"0", "Box"}, {"m", "Music"}, {"al", "Albums"}}, COVER_VIEW,
           COVER_VIEW, 0.5);

    // The trail has three crumbs, so valid indices are 0 to 2: 3 is just past the end and -1 just
    // before the start.
    EXPECT_FALSE(lib.cut_trail(3));
    EXPECT_FALSE(lib.cut_trail(-1));
    // The root is titled "Other", so the view is a list even though covers are preferred. A row
    // named "Albums" inside it does not make it an album folder.
    lib.choose_server(device("Other")); // the preference lasts across servers
    lib.folder_loaded(rows({"Albums"}));
    expect("other server", {{"0", "Other"}}, LIST_VIEW, COVER_VIEW, 0.5);
}

TEST(LibraryRules, FailedAndCancelledLoads) {
    Library lib;
    const auto first = device("First");
    lib.choose_server(first);
    lib.folder_loaded(rows({"x", "y"}));

    // A failure puts the rows, the trail and the view on screen back; the server stays.
    lib.open_container(folder("x", "x"), 0.0);
    // Rows shown while a load is still running are provisional; the failure must replace this one
    // row with the two loaded before.
    lib.show_rows(rows({"partial"}));
    lib.load_failed(core::LIST_VIEW);
    EXPECT_EQ(lib.current_entries().size(), 2u);
    // Entries are keyed by row position written as text, so "1" is the second row, "y".
    EXPECT_EQ(lib.entries().at("1").title, "y");
    EXPECT_EQ(lib.breadcrumbs().size(), 1u) << "no crumb for a folder that never opened";
    EXPECT_EQ(lib.media_view(), core::LIST_VIEW);
    EXPECT_EQ(lib.server().load(), first);

    // Cancelling goes back to the folder shown, server included.
    lib.cut_trail(0);
    // Settles the reload begun by the cut, making the first server's root the state that the later
    // cancel must return to.
    lib.folder_loaded(rows({"x", "y"}));
    lib.choose_server(device("Second"));
    lib.show_rows(rows({"other"}));
    // The view passed in is restored as given, even covers on a root that is not an album folder.
    lib.load_cancelled(core::COVER_VIEW);
    EXPECT_EQ(lib.server().load(), first);
    EXPECT_EQ(lib.breadcrumbs(), (Trail{{"0", "First"}}));
    EXPECT_EQ(lib.current_entries().size(), 2u);
    EXPECT_EQ(lib.media_view(), core::COVER_VIEW);
}

// The content address matters beyond making the device searchable: capabilities are reported under
// it, so two devices with the same address share them.
core::DevicePtr searchable(const std::string& name, const std::string& content_url) {
    upnp::UPnPDevice d;
    d.friendly_name = name;
    d.services.emplace_back(upnp::CONTENT_SERVICE, content_url);
    return std::make_shared<const upnp::UPnPDevice>(d);
}

// The result has a fixed order whatever the server's order: artist then title comes back as title
// then artist. "*" stands for all three properties, and names in another case or without their
// prefix match nothing.
TEST(LibrarySearch, PropertiesAreTitleArtistAndAlbumAsTheServerListsThem) {
    using V = std::vector<std::string>;
    const struct {
        V capabilities;
        V properties;
    } cases[] = {
        {{}, {}},
        {{"@id", "upnp:class", "dc:date"}, {}},
        // MiniDLNA's list: its order does not matter, the others are left out.
        {{"dc:creator", "dc:date", "dc:title", "upnp:album", "upnp:actor", "upnp:artist", "@id"},
         {"dc:title", "upnp:artist", "upnp:album"}},
        {{"upnp:album"}, {"upnp:album"}},
        {{"upnp:artist", "dc:title"}, {"dc:title", "upnp:artist"}},
        {{"*"}, {"dc:title", "upnp:artist", "upnp:album"}},
        {{"DC:TITLE", "title"}, {}}, // property names are exact
    };
    for (const auto& c : cases)
        EXPECT_EQ(Library::search_properties(c.capabilities), c.properties)
            << testing::PrintToString(c.capabilities);
}

TEST(LibrarySearch, FollowsTheChosenServersCapabilities) {
    Library lib;
    const auto first = searchable("First", "http://a/cd");
    EXPECT_FALSE(lib.can_search()) << "no server";
    lib.choose_server(first);
    EXPECT_FALSE(lib.can_search()) << "capabilities not read yet";
    lib.search_capabilities_read("http://a/cd", {"dc:title", "upnp:genre"});
    EXPECT_EQ(lib.search_properties(), std::vector<std::string>{"dc:title"});
    // Kept under its own address, so it leaves the current server searchable. Once "Second" is
    // chosen, this empty list is what makes it unsearchable.
    lib.search_capabilities_read("http://b/cd", {}); // another server's, read late
    EXPECT_TRUE(lib.can_search());

    lib.choose_server(searchable("Second", "http://b/cd"));
    EXPECT_FALSE(lib.can_search());
    EXPECT_FALSE(lib.open_search("x"));
    // A refused search must not leave a crumb behind.
    EXPECT_EQ(lib.breadcrumbs(), (Trail{{"0", "Second"}}));
    lib.choose_server(device("No ContentDirectory"));
    EXPECT_FALSE(lib.can_search());
    // A new device object with the old address finds the capabilities read earlier, so they do not
    // hang on the device pointer. The empty list read next replaces them rather than adding to
    // them.
    lib.choose_server(searchable("First again", "http://a/cd"));
    EXPECT_TRUE(lib.can_search()) << "known until read anew";
    lib.search_capabilities_read("http://a/cd", {});
    EXPECT_FALSE(lib.can_search());
}

// Each step: the trail, and what its last crumb lists.
TEST(LibrarySearch, OpensACrumbAfterTheRootThatCutsBackLikeAFolder) {
    Library lib;
    lib.choose_server(searchable("Box", "http://a/cd"));
    lib.search_capabilities_read("http://a/cd", {"dc:title", "upnp:album", "upnp:artist"});
    // One clause per searchable property, joined with "or" in the order title, artist, album,
    // although the capabilities above name album before artist. The text is trimmed and its quotes
    // are escaped with backslashes, so they cannot end the quoted string early.
    const std::string criteria =
        R"(dc:title contains "Say \"hi\"" or upnp:artist contains "Say \"hi\"" or upnp:album contains "Say \"hi\"")";
    // A search crumb carries the root's id "0", so the id alone cannot tell it from the root; the
    // criteria do, and is_search must agree with them.
    auto expect = [&](const char* step, Trail trail, const std::string& object_id,
                      const std::string& listed) {
        SCOPED_TRACE(step);
        EXPECT_EQ(lib.breadcrumbs(), trail);
        EXPECT_EQ(lib.listing().object_id, object_id);
        EXPECT_EQ(lib.listing().criteria, listed);
        EXPECT_EQ(lib.listing().is_search(), !listed.empty());
    };
    lib.folder_loaded(rows({"Music"}));
    lib.open_container(folder("m", "Music"), 0.0);
    lib.folder_loaded(rows({"Albums"}));
    lib.open_container(folder("al", "Albums"), 0.0);
    lib.folder_loaded(rows({"A", "B"}));
    ASSERT_TRUE(lib.choose_view(COVER_VIEW));
    expect("albums", {{"0", "Box"}, {"m", "Music"}, {"al", "Albums"}}, "al", "");

    EXPECT_FALSE(lib.open_search(" \t "));
    expect("blank text: nothing", {{"0", "Box"}, {"m", "Music"}, {"al", "Albums"}}, "al", "");

    // The search hangs directly under the root, so the two folder crumbs are replaced and the
    // trail goes from three crumbs to two.
    ASSERT_TRUE(lib.open_search("  Say \"hi\" "));
    expect("search", {{"0", "Box"}, {"0", "Search: Say \"hi\""}}, "0", criteria);
    // Covers were chosen just before, yet results are listed, because a search is not an album
    // folder.
    EXPECT_EQ(lib.media_view(), LIST_VIEW);
    lib.folder_loaded(rows({"t1", "t2"}));
    EXPECT_FALSE(lib.album_view_available());

    lib.open_container(folder("a", "A"), 0.0);
    expect("a result opened", {{"0", "Box"}, {"0", "Search: Say \"hi\""}, {"a", "A"}}, "a", "");
    lib.folder_loaded(rows({"t"}));
    // Cutting back to the search crumb must bring its criteria back too; with only the id "0", the
    // reload would list the root instead.
    ASSERT_TRUE(lib.cut_trail(1));
    expect("back to the results", {{"0", "Box"}, {"0", "Search: Say \"hi\""}}, "0", criteria);
    lib.folder_loaded(rows({"t1", "t2"}));

    // Searching from results replaces the earlier search crumb instead of stacking a second one on
    // it.
    ASSERT_TRUE(lib.open_search("Gulls"));
    expect(
        "a search from the results", {{"0", "Box"}, {"0", "Search: Gulls"}}, "0",
        R"(dc:title contains "Gulls" or upnp:artist contains "Gulls" or upnp:album contains "Gulls")");
    lib.folder_loaded(rows({"t"}));
    ASSERT_TRUE(lib.cut_trail(0));
    expect("the root", {{"0", "Box"}}, "0", "");
    lib.folder_loaded(rows({"Music"}));
    // This folder takes index 1, where the search crumb stood. Empty criteria show that nothing of
    // the old search clings to that place in the trail.
    lib.open_container(folder("m", "Music"), 0.0);
    expect("a folder where the search was", {{"0", "Box"}, {"m", "Music"}}, "m", "");
}

TEST(LibrarySearch, AFailedOrCancelledSearchLeavesTheFolderShown) {
    Library lib;
    lib.choose_server(searchable("Box", "http://a/cd"));
    lib.search_capabilities_read("http://a/cd", {"dc:title"});
    lib.folder_loaded(rows({"Music"}));
    lib.open_container(folder("m", "Music"), 0.0);
    lib.folder_loaded(rows({"x", "y"}));

    // No folder_loaded follows, so the search is still pending when it fails; the trail and the
    // listing must both return to "Music".
    ASSERT_TRUE(lib.open_search("x"));
    lib.load_failed(LIST_VIEW);
    EXPECT_EQ(lib.breadcrumbs(), (Trail{{"0", "Box"}, {"m", "Music"}}));
    EXPECT_FALSE(lib.listing().is_search());
    EXPECT_EQ(lib.listing().object_id, "m");

    ASSERT_TRUE(lib.open_search("x"));
    lib.load_cancelled(LIST_VIEW);
    EXPECT_EQ(lib.breadcrumbs(), (Trail{{"0", "Box"}, {"m", "Music"}}));
    EXPECT_FALSE(lib.listing().is_search());

    // Results shown, a folder of them fails to open: the results' crumb still lists them.
    ASSERT_TRUE(lib.open_search("x"));
    lib.folder_loaded(rows({"r"}));
    // Here the results have been loaded, so they are the state to return to, unlike the two
    // pending searches above.
    lib.open_container(folder("r", "r"), 0.0);
    lib.load_failed(LIST_VIEW);
    // The server offers only dc:title, so the criteria are a single clause without "or".
    EXPECT_EQ(lib.listing().criteria, R"(dc:title contains "x")");
    EXPECT_EQ(lib.breadcrumbs().back().second, "Search: x");
}

} // namespace
