// Searching a server from the window: the field beside the crumbs and when it shows, Ctrl+F,
// the criteria sent, the results as a crumb of their own, their menus, and loads that fail or
// are abandoned.

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <chrono>

#include "app/models/media_list_model.h"
#include "window_fixture.h"

namespace {

using namespace testing_window;
using namespace std::chrono_literals;
using Column = app::MediaListModel::Column;

// MiniDLNA's list: title, artist and album among properties search does not use.
const char* const MINIDLNA_CAPS = "dc:creator,dc:date,dc:title,upnp:album,upnp:actor,upnp:artist,"
                                  "upnp:class,upnp:genre,@id,@parentID,@refID";

// Gives each test a server with a small tree, root to Music to Albums, and three prepared search
// results. The fake returns those results whatever the criteria say, so a test judges the request
// through searches() and the display through the list's rows.
class SearchWindow : public WindowTest {
  protected:
    fake::FakeMediaServer server{"Music Box"};

    // The results are set out of display order: Gulls is track 2, then comes the album, then
    // Hallway as track 1. The list is expected to show Harbour Lights, Hallway, Gulls, so a window
    // that kept the server's order would fail.
    void SetUp() override {
        WindowTest::SetUp();
        server.set_folder("0", {container("m", "Music"), track("r", "Root Song", "1")});
        server.set_folder("m", {container("al", "Albums")});
        auto gulls = track("g", "Gulls", "2");
        gulls.artist = "The Lab Ensemble";
        auto hall = track("h", "Hallway", "1");
        fake::FakeObject album = container("hl", "Harbour Lights");
        album.upnp_class = "object.container.album.musicAlbum";
        server.set_search_results({gulls, album, hall});
        // The album holds a second track titled Gulls, with an id of its own, so titles alone do
        // not tell the album's tracks from the search results.
        server.set_folder("hl", {track("t1", "Tide Tables", "1"), track("t2", "Gulls", "2")});
    }

    // The capabilities must be in place before the window starts, because they are read when the
    // server is opened. With a single server in the list its root opens without a choice being
    // made.
    void start(const std::string& caps = MINIDLNA_CAPS) {
        server.set_search_capabilities(caps);
        start_with({server_record(server, "Music Box")}, {});
    }

    // Types text into the field and presses Enter there, as the user does.
    void search_for(const QString& text, bool wait = true) {
        // The user clicks into the field first: the list's own Enter must not take the key.
        window->crumb_bar()->search_field()->setFocus(Qt::MouseFocusReason);
        // QTest types into whatever text is already there, so a second search in the same test
        // would otherwise extend the first one's text.
        window->crumb_bar()->search_field()->clear();
        QTest::keyClicks(window->crumb_bar()->search_field(), text);
        QTest::keyClick(window->crumb_bar()->search_field(), Qt::Key_Return);
        // Passing false returns while the search is still running, for tests that look at the
        // loading state or abandon it.
        if (wait)
            settle();
    }

    // Turns each Search request the server received into "container | criteria", for example "0 |
    // dc:title contains ...". The size of the result therefore also tells how often the window
    // searched.
    std::vector<std::string> searches() const {
        std::vector<std::string> out;
        for (const auto& r : server.soap_requests("Search"))
            out.push_back(r.argument("ContainerID") + " | " + r.argument("SearchCriteria"));
        return out;
    }
};

TEST_F(SearchWindow, TheFieldShowsOnlyWhenTheServerCanSearchOnTitleArtistOrAlbum) {
    // One usable property is enough to show the field, and "*" counts as supporting them all. A
    // list that names only other properties, such as "upnp:class,@id", is treated like an empty
    // one.
    const struct {
        const char* caps;
        bool shown;
    } cases[] = {{"", false}, {"upnp:class,@id", false}, {"dc:title", true}, {"upnp:album", true},
                 {"*", true}, {MINIDLNA_CAPS, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caps);
        // Each case gets a new window, so a field left visible by the case before cannot decide
        // the result.
        make_window();
        start(c.caps);
        EXPECT_EQ(window->crumb_bar()->search_field()->isVisible(), c.shown);
        EXPECT_EQ(window->search_action()->isEnabled(), c.shown);
        EXPECT_EQ(column_texts(Column::TITLE), (std::vector<std::string>{"Music", "Root Song"}));
        EXPECT_EQ(server.soap_requests("GetSearchCapabilities").size(), 1u);
        // The server outlives the windows of this loop. Without clearing its log, the second case
        // would count two capability reads instead of one.
        server.clear_requests();
    }
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(SearchWindow, AServerFailingTheReadHasNoFieldAndNoDialog) {
    // The server answers the capability read with error 401. That has to count as "cannot search"
    // and must not disturb the listing of the root or the status line left by discovery.
    server.set_fault("GetSearchCapabilities",
                     {fake::Fault::Status500, {}, -1, 0, 0, 401, "Invalid Action"});
    start();
    EXPECT_FALSE(window->crumb_bar()->search_field()->isVisible());
    EXPECT_FALSE(window->search_action()->isEnabled());
    EXPECT_EQ(column_texts(Column::TITLE), (std::vector<std::string>{"Music", "Root Song"}));
    EXPECT_EQ(status(), "Found 1 server(s), 0 renderer(s) via 10.213.0.1");
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(SearchWindow, TheFieldFollowsTheChosenServer) {
    fake::FakeMediaServer plain("Plain");
    plain.set_folder("0", {track("p", "Plain Song", "1")});
    server.set_search_capabilities("dc:title");
    start_with({server_record(server, "Music Box"), server_record(plain, "Plain")}, {});
    EXPECT_FALSE(window->crumb_bar()->search_field()->isVisible()) << "no server chosen yet";
    // Setting the index from code does not emit the combo box's activated signal, so the selection
    // handler is called by hand, as a user's choice would lead to it.
    const auto choose = [&](int position) {
        window->devices_pane()->server_combo()->setCurrentIndex(position);
        window->server_selected();
        settle();
    };
    choose(0);
    EXPECT_TRUE(window->crumb_bar()->search_field()->isVisible());
    EXPECT_TRUE(window->crumb_bar()->search_field()->isClearButtonEnabled())
        << "a shown field can be cleared with a click";
    choose(1);
    EXPECT_FALSE(window->crumb_bar()->search_field()->isVisible());
    EXPECT_EQ(column_texts(Column::TITLE), std::vector<std::string>{"Plain Song"});
    choose(0);
    EXPECT_TRUE(window->crumb_bar()->search_field()->isVisible());
    // Music Box was chosen twice, with Plain in between, and gets one read for each choice.
    // Plain's own read goes to the other fake and is not counted here.
    EXPECT_EQ(server.soap_requests("GetSearchCapabilities").size(), 2u)
        << "read anew at each choice";
}

TEST_F(SearchWindow, CtrlFFocusesTheField) {
    start();
    // Widgets report keyboard focus, and window shortcuts fire, only in the active window, so the
    // test cannot go on until activation has happened.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->browser_pane()->list()->setFocus();
    EXPECT_EQ(window->search_action()->shortcut(), QKeySequence(QKeySequence::Find));
    QTest::keyClick(window->browser_pane()->list(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window->crumb_bar()->search_field()->hasFocus());

    // Without search there is nothing to focus.
    server.set_search_capabilities("");
    // Choosing the server again makes the window read the capabilities anew, now empty. The action
    // is then disabled, and the same key leaves the focus in the list.
    window->server_selected();
    settle();
    window->browser_pane()->list()->setFocus();
    QTest::keyClick(window->browser_pane()->list(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window->browser_pane()->list()->hasFocus());
}

TEST_F(SearchWindow, ResultsOpenAsACrumbAfterTheRootAndCutBackLikeFolders) {
    // The capabilities name artist before title and add genre, but not album. The criteria below
    // still put title first, leave genre out because search does not use it, and leave album out
    // because the server does not offer it.
    start("upnp:artist,dc:title,upnp:genre");
    double_click_row(row_of_title("Music"));
    ASSERT_EQ(crumb_texts(), (std::vector<std::string>{"[Music Box]", " > ", "[Music]"}));

    search_for(QStringLiteral(R"(  Say "hi" \ <AC&DC> )"));
    // The typed text is trimmed, and each quote and backslash gets a backslash before it, since
    // the text sits inside a quoted string of the criteria. The characters < and & must reach the
    // server as typed, through the XML of the request.
    const std::string criteria =
        R"(dc:title contains "Say \"hi\" \\ <AC&DC>" or upnp:artist contains "Say \"hi\" \\ <AC&DC>")";
    EXPECT_EQ(searches(), std::vector<std::string>{"0 | " + criteria});
    // The search was made from Music, yet it goes to container 0 and its crumb replaces Music
    // after the root. The crumb shows the trimmed text without the escapes.
    EXPECT_EQ(crumb_texts(),
              (std::vector<std::string>{"[Music Box]", " > ", R"([Search: Say "hi" \ <AC&DC>])"}));
    // Sorted like any folder: containers first, tracks by number.
    EXPECT_EQ(column_texts(Column::TITLE),
              (std::vector<std::string>{"Harbour Lights", "Hallway", "Gulls"}));
    EXPECT_EQ(status(), "3 item(s)");
    EXPECT_TRUE(window->browser().album_view_available())
        << "the albums among the results keep their album menu";
    EXPECT_FALSE(window->browser_pane()->covers_button()->isEnabled())
        << "results are always listed";

    // A container of the results opens like any folder, and its crumb follows the search's.
    double_click_row(row_of_title("Harbour Lights"));
    EXPECT_EQ(crumb_texts(),
              (std::vector<std::string>{"[Music Box]", " > ", R"([Search: Say "hi" \ <AC&DC>])",
                                        " > ", "[Harbour Lights]"}));
    EXPECT_EQ(column_texts(Column::TITLE), (std::vector<std::string>{"Tide Tables", "Gulls"}));

    // Its crumb searches again; the root's lists the root.
    click_crumb(1);
    EXPECT_EQ(searches(), (std::vector<std::string>{"0 | " + criteria, "0 | " + criteria}));
    EXPECT_EQ(column_texts(Column::TITLE),
              (std::vector<std::string>{"Harbour Lights", "Hallway", "Gulls"}));
    // Three texts are the root, one separator and the search: the Harbour Lights crumb was cut
    // off.
    EXPECT_EQ(crumb_texts().size(), 3u);
    click_crumb(0);
    EXPECT_EQ(crumb_texts(), std::vector<std::string>{"[Music Box]"});
    EXPECT_EQ(column_texts(Column::TITLE), (std::vector<std::string>{"Music", "Root Song"}));
    // Still two searches: going back to the root browses it and does not search.
    EXPECT_EQ(searches().size(), 2u);
    EXPECT_TRUE(dialogs.empty());
}

// A search from an album folder shown as covers lists its results (never the albums among them
// as covers); leaving them brings each folder's own view back.
TEST_F(SearchWindow, ResultsAreListedWhateverTheFolderSearchedFromShowed) {
    // Albums has no contents in the shared setup. It needs albums here, or there would be nothing
    // to show as covers.
    server.set_folder("al", {container("hl", "Harbour Lights"), container("qr", "Quiet Rooms")});
    start();
    double_click_row(row_of_title("Music"));
    double_click_row(row_of_title("Albums"));
    QTest::mouseClick(window->browser_pane()->covers_button(), Qt::LeftButton);
    ASSERT_TRUE(window->browser_pane()->showing_covers());

    search_for(QStringLiteral("l"));
    EXPECT_FALSE(window->browser_pane()->showing_covers());
    EXPECT_TRUE(window->browser_pane()->list()->isVisible());
    EXPECT_EQ(column_texts(Column::TITLE),
              (std::vector<std::string>{"Harbour Lights", "Hallway", "Gulls"}));
    EXPECT_EQ(status(), "3 item(s)");
    EXPECT_FALSE(window->browser_pane()->covers_button()->isEnabled());
    // Both view buttons are off while results are shown, so the user can neither switch to covers
    // nor change the choice remembered for folders.
    EXPECT_FALSE(window->browser_pane()->list_button()->isEnabled());

    click_crumb(0);
    EXPECT_FALSE(window->browser_pane()->showing_covers());
    double_click_row(row_of_title("Music"));
    double_click_row(row_of_title("Albums"));
    EXPECT_TRUE(window->browser_pane()->showing_covers()) << "the choice of covers stays";
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(SearchWindow, ABlankTextSearchesNothing) {
    start();
    search_for(QStringLiteral("   "));
    // Three spaces trim to nothing, and this is caught before a request is made: no load starts
    // and no search crumb appears.
    EXPECT_TRUE(searches().empty());
    EXPECT_FALSE(window->browser().loading());
    EXPECT_EQ(crumb_texts(), std::vector<std::string>{"[Music Box]"});
}

TEST_F(SearchWindow, ResultsHaveTheUsualMenus) {
    fake::FakeRenderer renderer;
    server.set_search_capabilities("dc:title");
    // Unlike start(), this also lists a renderer, which playing a result needs.
    start_with({server_record(server, "Music Box")}, {renderer_record(renderer, "Speaker")});
    search_for(QStringLiteral("a"));

    right_click_row(row_of_title("Gulls"));
    ASSERT_EQ(menus.back(), window->browser_pane()->track_menu());
    window->browser_pane()->add_selected();
    EXPECT_EQ(queue_texts(0), std::vector<std::string>{"Gulls"});
    window->browser_pane()->play_selected();
    settle();
    EXPECT_EQ(renderer.current_uri(), "http://127.0.0.1:9/g.mp3");

    right_click_row(row_of_title("Harbour Lights"));
    ASSERT_EQ(menus.back(), window->browser_pane()->album_menu());
    window->browser_pane()->add_selected_album();
    // The album's tracks have to be fetched from the server first, so the queue grows some time
    // after the call. One track queued before plus two from the album makes three.
    EXPECT_TRUE(wait_until([&] { return window->transport().queue().size() == 3; }));
    EXPECT_EQ(queue_texts(0), (std::vector<std::string>{"Gulls", "Tide Tables", "Gulls"}));
}

TEST_F(SearchWindow, ResultsArriveInPagesAndEscAbandonsTheSearch) {
    start();
    double_click_row(row_of_title("Music"));
    const auto crumbs_before = crumb_texts();
    const QString status_before = status();
    // Three results at two to a page take two requests.
    server.set_page_limit(2);
    // The first answer comes, the next never does.
    fake::FaultSpec silent{fake::Fault::Silence};
    // Lets the first request through and silences the one after it, so the search is held exactly
    // between its two pages.
    silent.skip = 1;
    server.set_fault("Search", silent);

    search_for(QStringLiteral("l"), false);
    ASSERT_TRUE(window->browser().loading());
    EXPECT_EQ(status(), "Loading...");
    ASSERT_TRUE(wait_until([&] { return window->browser_pane()->list_model().rowCount() == 2; }));
    EXPECT_TRUE(window->browser().loading()) << "the first page shows while the rest loads";

    QTest::keyClick(window->crumb_bar()->search_field(), Qt::Key_Escape);
    EXPECT_FALSE(window->browser().loading());
    // Abandoning a search puts back what was there before it: crumbs, rows and status line match
    // the values saved above, and the two results already shown are gone.
    EXPECT_EQ(crumb_texts(), crumbs_before);
    EXPECT_EQ(column_texts(Column::TITLE), std::vector<std::string>{"Albums"});
    EXPECT_EQ(status(), status_before);
    EXPECT_TRUE(dialogs.empty());

    // The search still works once the server answers again.
    server.clear_faults();
    // The page limit of two still applies, so this search also covers joining pages: two results
    // and then one, sorted together into the full list.
    search_for(QStringLiteral("l"));
    EXPECT_EQ(column_texts(Column::TITLE),
              (std::vector<std::string>{"Harbour Lights", "Hallway", "Gulls"}));
}

TEST_F(SearchWindow, ARefusedSearchIsReportedAndTheFolderStays) {
    start();
    double_click_row(row_of_title("Music"));
    server.set_fault(
        "Search",
        {fake::Fault::Status500, {}, 1, 0, 0, 708, "Unsupported or invalid search criteria"});
    search_for(QStringLiteral("x"));
    // Unlike a failed read of the capabilities, a search the user asked for must report its
    // failure, once, with the server's error code in the text.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "MediaServer error");
    EXPECT_NE(dialogs[0].text.indexOf("708"), -1) << dialogs[0].text.toStdString();
    EXPECT_EQ(status(), "Error");
    EXPECT_EQ(crumb_texts(), (std::vector<std::string>{"[Music Box]", " > ", "[Music]"}));
    EXPECT_EQ(column_texts(Column::TITLE), std::vector<std::string>{"Albums"});
    // The crumb of the folder shown still lists that folder.
    click_crumb(1);
    // Still the one refused search: the failed attempt left no crumb behind, so this position
    // belongs to Music and clicking it browses.
    EXPECT_EQ(server.soap_requests("Search").size(), 1u);
    EXPECT_EQ(column_texts(Column::TITLE), std::vector<std::string>{"Albums"});
}

} // namespace
