// The browser's state machine: which trail, rows and view mode follow each event.

#include <gtest/gtest.h>

#include "core/library.h"

namespace {

using core::Library;
using core::Trail;
using core::COVER_VIEW;
using core::LIST_VIEW;
using core::ViewMode;

upnp::MediaEntry folder(const std::string& id, const std::string& title) {
    upnp::MediaEntry e;
    e.entry_type = "container";
    e.object_id = id;
    e.title = title;
    return e;
}

std::shared_ptr<const core::EntryVector> rows(std::initializer_list<const char*> titles) {
    core::EntryVector out;
    for (const char* t : titles)
        out.push_back(folder(t, t));
    return std::make_shared<const core::EntryVector>(std::move(out));
}

core::DevicePtr device(const std::string& name) {
    upnp::UPnPDevice d;
    d.friendly_name = name;
    return std::make_shared<const upnp::UPnPDevice>(d);
}

TEST(LibraryRules, AlbumFolderIsDecidedByTheLastCrumbsTitleOrItsAlbums) {
    const struct {
        const char* title;
        bool album;
    } cases[] = {{"Albums", true},       {"album", true},          {"  ALBUMS \t", true},
                 {"Album Artists", false}, {"All Albums", false}, {"Albums (12)", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Library::is_album_folder({{"0", "Root"}, {"x", c.title}}, {}), c.album) << c.title;
    EXPECT_FALSE(Library::is_album_folder({}, {}));
    // Whatever its title, a folder that holds music albums is one.
    upnp::MediaEntry album;
    album.entry_type = "container";
    album.upnp_class = "object.container.album.musicAlbum";
    EXPECT_TRUE(Library::is_album_folder({{"0", "Root"}, {"a", "Gamma Ray"}}, {album}));
}

// Each row: what happens, then the trail, view mode, preference and remembered position.
TEST(LibraryRules, EventsMoveTheTrailViewAndPreference) {
    Library lib;
    auto expect = [&](const char* step, Trail trail, ViewMode view, ViewMode preference,
                      double yview) {
        SCOPED_TRACE(step);
        EXPECT_EQ(lib.state.breadcrumbs, trail);
        EXPECT_EQ(lib.state.media_view, view);
        EXPECT_EQ(lib.state.album_view_preference, preference);
        EXPECT_DOUBLE_EQ(lib.state.album_list_yview, yview);
    };
    lib.choose_server(device("Box"));
    lib.folder_loaded(rows({"Music"}));
    expect("root", {{"0", "Box"}}, LIST_VIEW, LIST_VIEW, 0.0);
    EXPECT_FALSE(lib.state.album_view_available);
    EXPECT_FALSE(lib.choose_view(core::COVER_VIEW)) << "no album folder";

    lib.open_container(folder("m", "Music"), 0.7); // not an album folder: position not kept
    lib.folder_loaded(rows({"Albums"}));
    lib.open_container(folder("al", "Albums"), 0.0);
    lib.folder_loaded(rows({"A", "B"}));
    expect("albums", {{"0", "Box"}, {"m", "Music"}, {"al", "Albums"}}, LIST_VIEW, LIST_VIEW, 0.0);
    EXPECT_TRUE(lib.restores_list_position());

    lib.open_container(folder("a", "A"), 0.5); // from an album folder's list: remembered
    expect("album opened", {{"0", "Box"}, {"m", "Music"}, {"al", "Albums"}, {"a", "A"}}, LIST_VIEW, LIST_VIEW, 0.5);
    lib.folder_loaded(rows({"t"}));
    EXPECT_FALSE(lib.state.album_view_available);

    ASSERT_TRUE(lib.cut_trail(2));
    lib.folder_loaded(rows({"A", "B"}));
    ASSERT_TRUE(lib.choose_view(core::COVER_VIEW));
    expect("covers", {{"0", "Box"}, {"m", "Music"}, {"al", "Albums"}}, COVER_VIEW, COVER_VIEW, 0.5);
    lib.open_album(folder("b", "B")); // from the grid: position untouched
    expect("from a cover", {{"0", "Box"}, {"m", "Music"}, {"al", "Albums"}, {"b", "B"}}, LIST_VIEW, COVER_VIEW, 0.5);
    lib.folder_loaded(rows({"t"}));
    ASSERT_TRUE(lib.cut_trail(2));
    lib.folder_loaded(rows({"A", "B"}));
    expect("back to albums", {{"0", "Box"}, {"m", "Music"}, {"al", "Albums"}}, COVER_VIEW, COVER_VIEW, 0.5);

    EXPECT_FALSE(lib.cut_trail(3));
    EXPECT_FALSE(lib.cut_trail(-1));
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
    lib.show_rows(rows({"partial"}));
    lib.load_failed(core::LIST_VIEW);
    EXPECT_EQ(lib.state.current_entries.size(), 2u);
    EXPECT_EQ(lib.state.entries.at("1").title, "y");
    EXPECT_EQ(lib.state.breadcrumbs.size(), 1u) << "no crumb for a folder that never opened";
    EXPECT_EQ(lib.state.media_view, core::LIST_VIEW);
    EXPECT_EQ(lib.state.server.load(), first);

    // Cancelling goes back to the folder shown, server included.
    lib.cut_trail(0);
    lib.folder_loaded(rows({"x", "y"}));
    lib.choose_server(device("Second"));
    lib.show_rows(rows({"other"}));
    lib.load_cancelled(core::COVER_VIEW);
    EXPECT_EQ(lib.state.server.load(), first);
    EXPECT_EQ(lib.state.breadcrumbs, (Trail{{"0", "First"}}));
    EXPECT_EQ(lib.state.current_entries.size(), 2u);
    EXPECT_EQ(lib.state.media_view, core::COVER_VIEW);
}

} // namespace
