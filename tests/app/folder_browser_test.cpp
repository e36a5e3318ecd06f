// The folder browser: loading, sorting, the list's cells, folders, crumbs, album folders,
// the List/Covers preference and failures.

#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <functional>

#include "app/models/media_list_model.h"
#include "core/browse/sorting.h"
#include "window_fixture.h"

namespace {

using namespace testing_window;
using Column = app::MediaListModel::Column;

// Fixture for the folder tests: one fake media server that lives as long as the test and is the
// window's only device unless a test builds its own list. Tests script folders on the server by
// id, start the window, then drive it through rows, crumbs and buttons, and compare the list's
// cells, the crumbs, the status line and the recorded dialogs with what the server was told to
// serve.
class Browser : public WindowTest {
  protected:
    fake::FakeMediaServer server{"Music Box"};

    // Folder "0" is the root, which the window loads while starting. It has to be filled before
    // start_with, because tests read the list right after this returns. Subfolders are fetched
    // when opened, so they only need to exist by then.
    void start(const std::vector<fake::FakeObject>& root) {
        server.set_folder("0", root);
        start_with({server_record(server, "Music Box")}, {});
    }
};

// The expected order follows from three keys. Containers come before tracks, and compare by title
// without regard to case. Tracks go by number, "1/10" counting as 1, so C leads. B and d share
// number 2 and fall back to the title, and a, which has no number, comes last although its title
// would put it first.
TEST_F(Browser, SortsContainersFirstThenTracksByNumberAndTitle) {
    auto b = track("b", "B", "2");
    auto a = track("a", "a");
    auto c = track("c", "C", "1/10");
    auto d = track("d", "d", "2");
    start({b, container("z", "zeta"), a, container("al", "Alpha"), c, d});
    EXPECT_EQ(column_texts(Column::TITLE),
              (std::vector<std::string>{"Alpha", "zeta", "C", "B", "d", "a"}));
    EXPECT_EQ(column_texts(Column::TRACK),
              (std::vector<std::string>{"", "", "1/10", "2", "2", ""}));
    // The type texts show the boundary between the two groups: two containers, then four tracks.
    EXPECT_EQ(
        column_texts(Column::TYPE),
        (std::vector<std::string>{"Container", "Container", "Track", "Track", "Track", "Track"}));
    // Entries and rows describe the same entries in the same order.
    EXPECT_EQ(window->browser().entries().size(), 6u);
    // entries() is keyed by the row position written as a decimal string, so six rows give "0" to
    // "5". The lookup is by exact text: "05" is no key even though it reads as 5.
    EXPECT_EQ(window->browser().entries().at("0").title, "Alpha");
    EXPECT_EQ(window->browser().entries().at("5").title, "a");
    EXPECT_FALSE(window->browser().entries().contains("6"));
    EXPECT_FALSE(window->browser().entries().contains("05"));
    EXPECT_EQ(window->browser().current_entries()[2].title, "C");
    // After the first load the status line still carries the discovery result. An item count
    // appears only once a folder is opened later.
    EXPECT_EQ(status(), "Found 1 server(s), 0 renderer(s) via 10.213.0.1");
}

// Calls the sort directly, without a window. "rock" and "Rock" are equal once lowered, so they
// must keep their input order, which needs a stable sort. "10 Songs" precedes "9 Songs" because
// the character 1 sorts before 9; digits are not read as a number.
TEST(SortKey, TiesKeepServerOrderAndDigitsAreNotNatural) {
    core::EntryVector folder;
    for (const char* title : {"rock", "10 Songs", "Rock", "9 Songs"}) {
        upnp::MediaEntry e;
        e.entry_type = "container";
        e.title = title;
        folder.push_back(e);
    }
    upnp::MediaEntry other;
    other.entry_type = "desc";
    other.title = "Zz";
    // Put in front of the containers, so its last place in the result can only come from the sort
    // and not from the input order.
    folder.insert(folder.begin(), other);
    core::sort_folder_entries(folder);
    std::vector<std::string> titles;
    for (const auto& e : folder)
        titles.push_back(e.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"10 Songs", "9 Songs", "rock", "Rock", "Zz"}));
    // The bytes C3 89 are a capital E with acute in UTF-8 and C3 A9 the small one: lowering has to
    // work on characters beyond ASCII, not byte by byte.
    EXPECT_EQ(core::lower_text("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");
}

// Covers how raw metadata becomes cell text. The track numbers 1 to 6 fix the row order, so each
// expected vector can be read row by row against the entries built here.
TEST_F(Browser, CellsOfTheList) {
    auto odd = track("o", "Odd type", "4");
    auto t1 = track("t1", "With fraction", "1", "", "0:04:05.120");
    auto t2 = track("t2", "Long", "2", "", "1:02:03");
    auto t3 = track("t3", "Not implemented", "3", "", "NOT_IMPLEMENTED");
    auto t4 = track("t4", "Garbage", "5", "", "soon");
    auto t5 = track("t5", "None", "6");
    t1.artist = "Artist";
    t1.album = "Album";
    server.set_folder_didl("0", fake::didl_lite({t1, t2, t3, t5, t4}).replace(0, 0, ""));
    // One entry of another element type, with a resource.
    std::string didl = fake::didl_lite({t1, t2, t3, t4, t5});
    // Inserted just before the closing tag, which keeps the document well formed. The element
    // comes last in the document but carries number 4, so its place between the tracks numbered 3
    // and 5 shows that it is sorted with them.
    didl.insert(didl.rfind("</DIDL-Lite>"), "<desc id=\"o\"><dc:title>Odd type</dc:title>"
                                            "<upnp:originalTrackNumber>4</upnp:originalTrackNumber>"
                                            "<res>http://127.0.0.1:9/odd.mp3</res></desc>");
    server.set_folder_didl("0", didl);
    start_with({server_record(server, "Music Box")}, {});
    EXPECT_EQ(column_texts(Column::TITLE),
              (std::vector<std::string>{"With fraction", "Long", "Not implemented", "Odd type",
                                        "Garbage", "None"}));
    // "0:04:05.120" loses its zero hour and its fraction and becomes "4:05", while "1:02:03" keeps
    // the hour. A duration that is present but unreadable ("NOT_IMPLEMENTED", "soon") shows
    // "0:00"; one that is absent leaves the cell empty.
    EXPECT_EQ(column_texts(Column::DURATION),
              (std::vector<std::string>{"4:05", "1:02:03", "0:00", "", "0:00", ""}));
    // The fourth row was sorted by its number 4, yet its cell stays empty: an entry of another
    // element type shows no track number, though its type cell says "Track".
    EXPECT_EQ(column_texts(Column::TRACK), (std::vector<std::string>{"1", "2", "3", "", "5", "6"}));
    EXPECT_EQ(column_texts(Column::TYPE)[3], "Track");
    EXPECT_EQ(cell(0, Column::ARTIST), "Artist");
    EXPECT_EQ(cell(0, Column::ALBUM), "Album");
    EXPECT_EQ(window->browser_pane()
                  ->list_model()
                  .index(0, Column::DURATION)
                  .data(Qt::TextAlignmentRole)
                  .value<Qt::Alignment>(),
              Qt::AlignCenter);
    // Opening the crumb of the folder already shown loads it again, and this load replaces the
    // discovery message with the item count.
    window->browser().open_crumb(0);
    settle();
    EXPECT_EQ(status(), "6 item(s)");
    (void)odd;
}

// Walks two levels down and then jumps back to the root, checking that trail, crumbs, rows and
// status change together at each step. The last folder is empty, which is a successful load with
// zero rows and not an error.
TEST_F(Browser, FoldersCrumbsAndBack) {
    server.set_folder("music", {container("albums", "Albums"), container("artists", "Artists")});
    server.set_folder("artists", {});
    start({container("music", "Music")});
    EXPECT_EQ(crumb_texts(), std::vector<std::string>{"[Music Box]"});
    double_click_row(0);
    // A trail entry is a pair of folder id and title: the id is what gets loaded, the title is
    // what the crumb shows.
    EXPECT_EQ(window->browser().breadcrumbs().back(),
              (std::pair<std::string, std::string>{"music", "Music"}));
    EXPECT_EQ(column_texts(Column::TITLE), (std::vector<std::string>{"Albums", "Artists"}));
    EXPECT_EQ(status(), "2 item(s)");
    double_click_row(1);
    // The separators are texts of their own, so a trail of three folders gives five strings.
    EXPECT_EQ(crumb_texts(),
              (std::vector<std::string>{"[Music Box]", " > ", "[Music]", " > ", "[Artists]"}));
    EXPECT_EQ(status(), "0 item(s)");
    EXPECT_EQ(window->browser_pane()->list_model().rowCount(), 0);
    EXPECT_FALSE(window->browser_pane()->list_button()->isEnabled());

    // Going back cuts the trail behind the clicked crumb, so two entries disappear at once and the
    // root is left alone.
    click_crumb(0);
    pump(20);
    EXPECT_EQ(window->browser().breadcrumbs().size(), 1u);
    EXPECT_EQ(column_texts(Column::TITLE), std::vector<std::string>{"Music"});
    EXPECT_EQ(crumb_texts(), std::vector<std::string>{"[Music Box]"});
    window->browser().open_crumb(5); // beyond the trail: nothing
    settle();
    EXPECT_EQ(window->browser().breadcrumbs().size(), 1u);
}

TEST_F(Browser, DoubleClickOutsideRowsActsOnTheSelection) {
    server.set_folder("music", {track("t", "Song", "1")});
    start({container("music", "Music"), container("other", "Other")});
    // Rows are sorted by title, so row 0 is Music. It is only selected here; opening it is left to
    // the double click on the empty area below.
    select_row(0);
    // Below the last row.
    QTest::mouseDClick(window->browser_pane()->list()->viewport(), Qt::LeftButton, {},
                       QPoint(50, window->browser_pane()->list()->viewport()->height() - 5));
    settle();
    EXPECT_EQ(window->browser().breadcrumbs().back().second, "Music");
    // Nothing selected (the reload cleared it): nothing happens.
    QTest::mouseDClick(window->browser_pane()->list()->viewport(), Qt::LeftButton, {},
                       QPoint(50, window->browser_pane()->list()->viewport()->height() - 5));
    settle();
    // The trail holds the root and Music, so the second double click opened nothing. The empty
    // dialog list rules out the other outcome: activating Song without a renderer would have
    // raised the warning.
    EXPECT_EQ(window->browser().breadcrumbs().size(), 2u);
    EXPECT_TRUE(dialogs.empty());
}

// Two tracks that cannot be played for different reasons: one has no resource and is ignored
// silently, the other has one but no renderer to go to, and warns. Neither may touch the status
// line or the queue.
TEST_F(Browser, TrackDoubleClickWithoutRendererWarnsAndChangesNothing) {
    auto silent = track("s", "Silent", "2");
    // Number 2 places this track in row 1, behind Song.
    silent.resource = "";
    server.set_folder("0", {track("t", "Song", "1"), silent});
    fake::FakeObject no_res = silent;
    start_with({server_record(server, "Music Box")}, {});
    const QString before = status();
    double_click_row(1); // no resource: nothing at all
    EXPECT_TRUE(dialogs.empty());
    double_click_row(0);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs[0].title, "No renderer");
    EXPECT_EQ(dialogs[0].text, "Select a UPnP renderer first.");
    EXPECT_EQ(status(), before);
    EXPECT_TRUE(window->transport().queue().empty());
}

// Two values are told apart here: media_view() is what the current folder shows,
// album_view_preference() is what the user last chose in an album folder. The preference applies
// only in album folders, and every other folder is listed without the preference being lost.
TEST_F(Browser, AlbumFolderPreferenceIsKeptAcrossFoldersAndServers) {
    server.set_folder("albums", {container("a1", "First"), container("a2", "Second")});
    server.set_folder("a1", {track("t1", "Song", "1")});
    fake::FakeMediaServer other("Other");
    other.set_folder("0", {container("al", "Album")});
    other.set_folder("al", {container("x", "Other album")});
    start_with({server_record(server, "Music Box"), server_record(other, "Other")}, {});
    // The root is replaced after the window has started, so the server has to be chosen again
    // below for the new content to be loaded.
    server.set_folder("0", {container("albums", "Albums")});
    window->devices_pane()->server_combo()->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which Qt sends only for a choice by the user.
    // The signal is emitted by hand to stand for that choice.
    Q_EMIT window->devices_pane()->server_combo()->activated(0);
    settle();
    double_click_row(0);
    EXPECT_TRUE(window->browser().album_view_available());
    EXPECT_TRUE(window->browser_pane()->list_button()->isEnabled());
    EXPECT_TRUE(window->browser_pane()->covers_button()->isEnabled());
    EXPECT_EQ(window->browser().media_view(), core::LIST_VIEW);

    QTest::mouseClick(window->browser_pane()->covers_button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->browser().media_view(), core::COVER_VIEW);
    EXPECT_EQ(window->browser().album_view_preference(), core::COVER_VIEW);
    EXPECT_FALSE(!window->browser_pane()->showing_covers());
    EXPECT_TRUE(window->browser_pane()->showing_covers());

    window->browser_pane()->open_cover_album(0); // an album opened from its cover is listed
    settle();
    EXPECT_EQ(window->browser().media_view(), core::LIST_VIEW);
    EXPECT_FALSE(window->browser_pane()->showing_covers());
    EXPECT_FALSE(window->browser_pane()->list_button()->isEnabled());

    // Another server's album folder opens in covers too.
    window->devices_pane()->server_combo()->setCurrentIndex(1);
    Q_EMIT window->devices_pane()->server_combo()->activated(1);
    settle();
    // The new server's root is no album folder, so it is listed even though covers are still
    // preferred. The preference takes effect one level down, in "Album".
    EXPECT_EQ(window->browser().media_view(), core::LIST_VIEW);
    double_click_row(0);
    EXPECT_EQ(window->browser().breadcrumbs().back().second, "Album");
    EXPECT_EQ(window->browser().media_view(), core::COVER_VIEW);
    EXPECT_TRUE(window->browser_pane()->showing_covers());

    QTest::mouseClick(window->browser_pane()->list_button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->browser().album_view_preference(), core::LIST_VIEW);
    EXPECT_FALSE(window->browser_pane()->showing_covers());
    // Outside an album folder the buttons do nothing.
    window->browser().open_crumb(0);
    settle();
    EXPECT_FALSE(window->browser().album_view_available());
    // Asking for covers in the root must change neither the current view nor the stored
    // preference; otherwise the next album folder would open in covers after the user had picked
    // the list.
    window->browser().choose_view(core::COVER_VIEW);
    settle();
    EXPECT_EQ(window->browser().media_view(), core::LIST_VIEW);
    EXPECT_EQ(window->browser().album_view_preference(), core::LIST_VIEW);
}

TEST_F(Browser, AlbumListScrollPositionIsRestored) {
    std::vector<fake::FakeObject> albums;
    for (int i = 0; i < 200; ++i) {
        char id[16];
        // Zero padding makes the text order equal the numeric order, so row n shows album n.
        // Unpadded, "a10" would sort before "a2".
        std::snprintf(id, sizeof id, "a%03d", i);
        albums.push_back(container(id, std::string("Album ") + id));
    }
    server.set_folder("albums", albums);
    server.set_folder("a100", {track("t", "Song", "1")});
    start({container("albums", "Albums")});
    double_click_row(0);
    ASSERT_EQ(window->browser_pane()->list_model().rowCount(), 200);
    pump(20); // the album folder's own restore (to 0.0) runs first
    window->browser_pane()->set_list_yview(0.5);
    // Read back instead of taking 0.5 for granted, since the list may settle slightly beside the
    // requested place. The later comparisons use the position really reached; 0.02 of 200 rows is
    // about 4 rows.
    const double before = window->browser_pane()->list_yview();
    EXPECT_NEAR(before, 0.5, 0.02);
    const int row = window->browser_pane()->list()->indexAt(QPoint(10, 10)).row();
    ASSERT_GE(row, 90);
    // Selecting through the model leaves the current index alone, so the view has no reason to
    // scroll before activate() opens the album and its position is remembered.
    window->browser_pane()->list()->selectionModel()->select(
        window->browser_pane()->list_model().index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    window->browser_pane()->activate();
    settle();
    EXPECT_NEAR(window->browser().album_list_yview(), before, 1e-9);
    EXPECT_EQ(window->browser().breadcrumbs().size(), 3u);

    // Wherever the reload leaves the list, the 0 ms timer brings back the remembered place.
    window->browser_pane()->set_list_yview(0.9);
    click_crumb(1);
    ASSERT_TRUE(
        wait_until([&] { return std::abs(window->browser_pane()->list_yview() - before) < 0.02; }));
}

TEST_F(Browser, AFailedLoadLeavesThePreviousFolder) {
    server.set_folder("music", {container("x", "X")});
    start({container("music", "Music"), container("broken", "Broken")});
    // Set only after the start, so the root loads normally and there is a previous folder to fall
    // back to.
    server.set_fault("Browse", {fake::Fault::Status500});
    double_click_row(0);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs[0].title, "MediaServer error");
    EXPECT_NE(dialogs[0].text.indexOf("500"), -1) << dialogs[0].text.toStdString();
    // The dialog opens while the status still reads "Loading..."; "Error" is written only after it
    // has been closed.
    EXPECT_EQ(dialogs[0].status_while_shown, "Loading...");
    EXPECT_EQ(status(), "Error");
    EXPECT_EQ(column_texts(Column::TITLE), (std::vector<std::string>{"Broken", "Music"}));
    EXPECT_EQ(crumb_texts(), std::vector<std::string>{"[Music Box]"});
    EXPECT_EQ(window->browser().current_entries().size(), 2u);
    EXPECT_TRUE(window->browser().entries().contains("1"));
}

// However a folder is entered (a row, a cover, a crumb), a load that fails puts back the trail
// and the view mode the caller had already changed: the next folder gets the right crumbs.
TEST_F(Browser, AFailedOpenLeavesTrailCrumbsAndViewModeAsTheyWere) {
    server.set_folder("albums", {container("a1", "First"), container("a2", "Second")});
    server.set_folder("a1", {track("t1", "One", "1")});
    server.set_folder("a2", {track("t2", "Two", "1")});
    start({container("albums", "Albums")});
    double_click_row(0);
    QTest::mouseClick(window->browser_pane()->covers_button(), Qt::LeftButton);
    ASSERT_EQ(window->browser().media_view(), core::COVER_VIEW);
    // auto takes a copy, so the trail can be compared after the window has changed its own.
    const auto trail = window->browser().breadcrumbs();
    const std::vector<std::string> crumbs = {"[Music Box]", " > ", "[Albums]"};
    ASSERT_EQ(crumb_texts(), crumbs);

    struct Open {
        const char* how;
        core::ViewMode view; // the view mode chosen before
        std::function<void()> open;
    };
    // The cover case comes first because the setup has just switched to covers; the other two need
    // the list. Between them they would change the trail both ways: a cover or a row adds an
    // entry, the first crumb removes one.
    const Open opens[] = {
        {"a cover", core::COVER_VIEW, [&] { window->browser_pane()->open_cover_album(0); }},
        {"a row", core::LIST_VIEW, [&] { double_click_row(row_of_title("First")); }},
        {"a crumb", core::LIST_VIEW, [&] { click_crumb(0); }},
    };
    for (const auto& [how, view, open] : opens) {
        if (view == core::LIST_VIEW)
            QTest::mouseClick(window->browser_pane()->list_button(), Qt::LeftButton);
        ASSERT_EQ(window->browser().media_view(), view) << how;
        fake::FaultSpec fault{fake::Fault::Status500};
        // One Browse request fails and the fault is then used up. Each round sets it anew, and the
        // open after the loop meets a working server.
        fault.remaining = 1;
        server.set_fault("Browse", fault);
        dialogs.clear();
        open();
        settle();
        ASSERT_EQ(dialogs.size(), 1u) << how;
        EXPECT_EQ(status(), "Error") << how;
        EXPECT_EQ(window->browser().breadcrumbs(), trail) << how;
        EXPECT_EQ(crumb_texts(), crumbs) << how;
        EXPECT_EQ(window->browser().media_view(), view) << how;
    }

    // The next open shows no crumb of the folder that never opened.
    double_click_row(row_of_title("Second"));
    EXPECT_EQ(crumb_texts(),
              (std::vector<std::string>{"[Music Box]", " > ", "[Albums]", " > ", "[Second]"}));
    EXPECT_EQ(column_texts(Column::TITLE), std::vector<std::string>{"Two"});
}

// Folders are album folders by their children's class as well as by their title: Gerbera's
// Artists → <artist> holds its albums beside two folders of all the artist's songs.
TEST_F(Browser, AFolderOfMusicAlbumsIsAnAlbumFolderWhateverItsTitle) {
    // Only one of the artist's two children has the album class, and the title "Some Artist" does
    // not help either: a single album child is enough to make the covers available.
    auto album = container("al", "Album One");
    album.upnp_class = "object.container.album.musicAlbum";
    server.set_folder("artist", {container("all", "All Songs"), album});
    server.set_folder("plain", {container("sub", "Sub")});
    start({container("artist", "Some Artist"), container("plain", "Plain")});
    double_click_row(row_of_title("Some Artist"));
    EXPECT_TRUE(window->browser().album_view_available());
    EXPECT_TRUE(window->browser_pane()->covers_button()->isEnabled());
    QTest::mouseClick(window->browser_pane()->covers_button(), Qt::LeftButton);
    EXPECT_EQ(window->browser().media_view(), core::COVER_VIEW);
    click_crumb(0);
    // The counterpart: a child without the album class under a neutral title. Covers were chosen a
    // moment ago, yet this folder is listed and its button is disabled.
    double_click_row(row_of_title("Plain"));
    EXPECT_FALSE(window->browser().album_view_available());
    EXPECT_FALSE(window->browser_pane()->covers_button()->isEnabled());
    EXPECT_EQ(window->browser().media_view(), core::LIST_VIEW);
}

// A compilation's track as Gerbera sends it: the list shows the track's own artist.
TEST_F(Browser, CompilationTracksShowTheirOwnArtist) {
    // The item has two artist elements, and the one with the AlbumArtist role comes last. A parser
    // that simply kept the last value would show "Various Artists".
    server.set_folder_didl(
        "va", "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
              "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
              "<item id=\"5\" parentID=\"4\"><dc:title>Heading Home</dc:title>"
              "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
              "<upnp:artist>Gamma Ray</upnp:artist><upnp:album>Sampler</upnp:album>"
              "<upnp:originalTrackNumber>1</upnp:originalTrackNumber>"
              "<upnp:artist role=\"AlbumArtist\">Various Artists</upnp:artist>"
              "<res protocolInfo=\"http-get:*:audio/mpeg:*\">http://127.0.0.1:9/5.mp3</res></item>"
              "</DIDL-Lite>");
    start({container("va", "Sampler")});
    double_click_row(0);
    EXPECT_EQ(column_texts(Column::ARTIST), std::vector<std::string>{"Gamma Ray"});
}

// The window has not been given any server, so the load must end before it touches the status
// line, which keeps its initial text, and without a dialog.
TEST_F(Browser, NoServerNoLoad) {
    window->browser().load_folder("0");
    settle();
    EXPECT_EQ(status(), "Starting...");
    EXPECT_TRUE(dialogs.empty());
}

} // namespace

namespace {

// Runs the album sort over (track number, title) pairs and returns the titles in the resulting
// order. The disc number applies to every track; left empty, it stands for a server that sends
// none.
std::vector<std::string>
sorted_album(const std::vector<std::pair<std::string, std::string>>& numbers_and_titles,
             const std::string& disc = "") {
    core::EntryVector tracks;
    for (const auto& [number, title] : numbers_and_titles) {
        upnp::MediaEntry t;
        t.entry_type = "item";
        t.track_number = number;
        t.title = title;
        t.disc_number = disc;
        tracks.push_back(t);
    }
    core::sort_album_tracks(tracks);
    std::vector<std::string> out;
    for (const auto& t : tracks)
        out.push_back(t.title);
    return out;
}

// Without disc numbers, a track number that falls back marks a new disc: 1 2 3 1 2 splits after
// Anchor and keeps the server's order. In 1 1 1 each disc would hold a single track, so the titles
// decide instead.
TEST(AlbumOrder, DiscsThatTheServerDoesNotNumberStayApart) {
    // Listed disc after disc, as MiniDLNA does, without disc numbers.
    EXPECT_EQ(sorted_album(
                  {{"1", "Tide"}, {"2", "Gulls"}, {"3", "Anchor"}, {"1", "Light"}, {"2", "Break"}}),
              (std::vector<std::string>{"Tide", "Gulls", "Anchor", "Light", "Break"}));
    // Anything else sorts by track number and title: lone tracks are no discs.
    EXPECT_EQ(sorted_album({{"1", "b"}, {"1", "a"}, {"1", "c"}}),
              (std::vector<std::string>{"a", "b", "c"}));
    // Here the numbers run 2 1 2 1, which does not read as discs listed one after another. Sorting
    // by number gives Light and Tide, then Break and Gulls, each pair ordered by title.
    EXPECT_EQ(sorted_album({{"2", "Gulls"}, {"1", "Tide"}, {"2", "Break"}, {"1", "Light"}}),
              (std::vector<std::string>{"Light", "Tide", "Break", "Gulls"}));
    // One disc without numbers: track order, as always.
    EXPECT_EQ(sorted_album({{"3", "c"}, {"1", "a"}, {"", "z"}, {"2", "b"}}),
              (std::vector<std::string>{"a", "b", "c", "z"}));
    // With disc numbers the numbers decide.
    EXPECT_EQ(sorted_album({{"1", "x"}, {"1", "y"}}, "1"), (std::vector<std::string>{"x", "y"}));
}

} // namespace
