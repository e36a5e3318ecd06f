// The list view's and the cover view's pop-up menus, their commands, and album enqueueing.

#include <QAction>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "app/models/media_list_model.h"
#include "app/widgets/track_drag.h"
#include "player_fixture.h"

namespace {

using namespace testing_window;
using namespace std::chrono_literals;
using Column = app::MediaListModel::Column;

// The disc and track number are text, as a server sends them, so a case can pass "1/2" or "x" as
// well as a plain "1".
fake::FakeObject disc_track(std::string id, std::string title, std::string disc,
                            std::string number) {
    auto t = track(std::move(id), std::move(title), std::move(number));
    t.disc_number = std::move(disc);
    return t;
}

// A listed item that cannot be played: it has an id and a title like any track, but the address
// that track() gave it is emptied again.
fake::FakeObject without_resource(std::string id, std::string title) {
    auto t = track(std::move(id), std::move(title));
    t.resource.clear();
    return t;
}

// Drives the menus without showing them. Each pop-up is recorded in menus, and a test then
// triggers an entry of the recorded menu and looks at the status line, the queue, the dialogs and
// the requests that reached the fake server and renderer. The folders are set before start(), so a
// test that needs other contents can replace them before it starts.
class Menus : public PlayerTest {
  protected:
    // The base sets up first, then the folders are filled. Root holds two containers and a song,
    // so one listing offers rows with and without a menu. Albums mixes three containers with a
    // playable and an unplayable item.
    void SetUp() override {
        PlayerTest::SetUp();
        server.set_folder("0", {container("albums", "Albums"), container("genres", "Genres"),
                                track("r1", "Root Song")});
        server.set_folder("genres", {container("g1", "Rock")});
        server.set_folder("albums", {container("a1", "First Album"), container("a2", "Single"),
                                     container("a3", "Box Set"), track("loose", "Loose Track"),
                                     without_resource("nores", "No Resource")});
        // Second is listed before First, so a queue in album order differs from the server's
        // order. The folder "sub" is given no contents of its own, which makes reading it fail,
        // and Booklet has no resource. Adding this album therefore yields two tracks out of four
        // entries.
        server.set_folder("a1",
                          {disc_track("x2", "Second", "1", "2"), container("sub", "Bonus"),
                           disc_track("x1", "First", "1", "1"), without_resource("x0", "Booklet")});
        server.set_folder("a2", {track("s1", "Only One", "1")});
        // This album has no track of its own, so its tracks can be reached only through the two
        // disc folders.
        server.set_folder("a3", {container("cd1", "Disc 1"), container("cd2", "Disc 2")});
        server.set_folder("cd1", {track("b1", "Deep", "1")});
        server.set_folder("cd2", {track("b2", "Deeper", "1")});
    }

    // Opens Albums from the root listing, so start() must have run. The request log is emptied
    // last, which lets a test count just the requests its own actions cause. A failed assertion
    // here leaves this helper but not the test that called it.
    void open_albums() {
        double_click_row(row_of_title("Albums"));
        ASSERT_TRUE(window->browser().album_view_available());
        server.clear_requests();
    }

    std::vector<int> selected() const {
        std::vector<int> rows;
        for (const auto& i : window->browser_pane()->list()->selectionModel()->selectedRows())
            rows.push_back(i.row());
        // Sorted so that a comparison does not depend on the order in which the rows were
        // selected.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // A separator has no text and shows up as "", so the result also tells where the separators
    // are.
    static std::vector<std::string> texts(QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            out.push_back(a->text().toStdString());
        return out;
    }

    // Chooses an entry of the menu last popped up, as the user would.
    void choose(int entry) {
        // Entries count from 0 and separators count too: in the cover menu 0 is "Add album to
        // queue", 1 the separator and 2 "Show titles". The last menu stays recorded, so a second
        // call without a new pop-up triggers the same menu again.
        ASSERT_FALSE(menus.empty());
        menus.back()->actions().at(entry)->trigger();
        settle();
    }

    // Waits for an outcome, not for success: an added album, an album without playable tracks and
    // a dialog all end the wait. Callers therefore check the status or the queue afterwards.
    // Dialogs are not cleared here, so one left from an earlier step ends the wait at once.
    bool wait_for_album(const std::string& title) {
        return wait_until([&] {
            return status().startsWith(
                       QString::fromStdString("Added album to queue: " + title + " (")) ||
                   status().startsWith("No playable") || !dialogs.empty();
        });
    }
};

// Needs no start(): the menus and their entries exist before any server is known.
TEST_F(Menus, EachMenuHasItsEntries) {
    EXPECT_EQ(texts(window->browser_pane()->track_menu()),
              (std::vector<std::string>{"Play now", "Add to queue"}));
    EXPECT_EQ(texts(window->browser_pane()->album_menu()),
              std::vector<std::string>{"Add album to queue"});
    EXPECT_EQ(texts(window->browser_pane()->cover_menu()),
              (std::vector<std::string>{"Add album to queue", "", "Show titles"}));
    EXPECT_TRUE(window->browser_pane()->show_titles_action()->isCheckable());
    EXPECT_FALSE(window->browser_pane()->show_titles_action()->isChecked()) << "off at start";
    for (QMenu* m : {window->browser_pane()->track_menu(), window->browser_pane()->album_menu(),
                     window->browser_pane()->cover_menu()})
        EXPECT_FALSE(m->isTearOffEnabled());
}

TEST_F(Menus, RightClickSelectsTheRowThenOffersTheMenuForIt) {
    start();
    const int song = row_of_title("Root Song");
    const int genres = row_of_title("Genres");
    // Another row is selected first, so that the right-click has a selection to move.
    select_row(row_of_title("Albums"));

    right_click_row(song);
    EXPECT_EQ(selected(), std::vector<int>{song});
    EXPECT_EQ(menus, std::vector<QMenu*>{window->browser_pane()->track_menu()});

    right_click_row(genres);
    EXPECT_EQ(selected(), std::vector<int>{genres}) << "selected although no menu follows";
    EXPECT_EQ(menus.size(), 1u) << "a container outside an album folder has no menu";

    // Below the last row: nothing at all.
    QTest::mousePress(window->browser_pane()->list()->viewport(), Qt::RightButton, {},
                      QPoint(40, window->browser_pane()->list()->viewport()->height() - 3));
    // The click in the empty area neither clears the selection nor adds a menu to the one recorded
    // so far.
    EXPECT_EQ(selected(), std::vector<int>{genres});
    EXPECT_EQ(menus.size(), 1u);

    open_albums();
    right_click_row(row_of_title("First Album"));
    EXPECT_EQ(menus.back(), window->browser_pane()->album_menu());
    right_click_row(row_of_title("Loose Track"));
    EXPECT_EQ(menus.back(), window->browser_pane()->track_menu())
        << "a track in an album folder offers the track menu";
    // Selecting the row and offering a menu are separate steps: the right-click moves the
    // selection here as well, although the count stays at three (track, album, track).
    const int nores = row_of_title("No Resource");
    right_click_row(nores);
    EXPECT_EQ(selected(), std::vector<int>{nores});
    EXPECT_EQ(menus.size(), 3u) << "an item without a resource has no menu";
    EXPECT_TRUE(server.soap_requests().empty());
    EXPECT_TRUE(renderer.soap_requests().empty());
}

TEST_F(Menus, PlayNowAndAddToQueue) {
    start();
    // Something is already playing from the queue, so the test can tell adding a track from
    // disturbing playback. The renderer's log is emptied after that start, which leaves only the
    // requests of the menu commands in it.
    fill_queue({item("q", "Queued")});
    window->transport().play_position(0);
    settle();
    renderer.clear_requests();

    right_click_row(row_of_title("Root Song"));
    choose(1);
    EXPECT_EQ(status(), "Added to queue: Root Song");
    // The "> " marks the queue's current entry. It stays on Queued, and the new track goes behind
    // it.
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"> Queued", "Root Song"}));
    EXPECT_TRUE(renderer.soap_requests().empty());

    right_click_row(row_of_title("Root Song"));
    choose(0);
    // The expected address is built from the second queue entry, the same song added a moment ago.
    // Play now sends the address and then the play command, adds no third entry and leaves the
    // queue without a current position.
    EXPECT_EQ(sent(renderer),
              (std::vector<std::string>{set_uri(window->transport().queue()[1]), PLAY}));
    EXPECT_EQ(window->transport().queue_index(), -1) << "Play now starts no queue position";
    EXPECT_EQ(window->now_playing_pane()->title(), "Root Song");
    EXPECT_EQ(status(), "Playing");

    // A command finds nothing suitable selected: nothing happens.
    window->browser_pane()->list()->clearSelection();
    // A marker text: a command that reported anything would replace it, so finding it unchanged
    // later shows that both rounds of triggers did nothing.
    window->status_line()->set_text("Before");
    renderer.clear_requests();
    // The actions are triggered directly because no menu would pop up in this state. The first
    // round runs with nothing selected, the second with a container selected, which is not a
    // track.
    for (QAction* a : window->browser_pane()->track_menu()->actions())
        a->trigger();
    select_row(row_of_title("Genres"));
    for (QAction* a : window->browser_pane()->track_menu()->actions())
        a->trigger();
    EXPECT_EQ(status(), "Before");
    EXPECT_EQ(window->transport().queue().size(), 2u);
    EXPECT_TRUE(renderer.soap_requests().empty());
}

TEST_F(Menus, AddAlbumQueuesItsPlayableTracksInOrder) {
    start();
    open_albums();
    // The queue has a playing entry, so the test can show that the album goes behind it and that
    // playback is left alone.
    fill_queue({item("q", "Queued")});
    window->transport().play_position(0);
    settle();
    renderer.clear_requests();

    right_click_row(row_of_title("First Album"));
    choose(0);
    // Checked before the wait, since the outcome replaces this text.
    EXPECT_EQ(status(), "Loading album: First Album");
    ASSERT_TRUE(wait_for_album("First Album"));
    EXPECT_EQ(status(), "Added album to queue: First Album (2 tracks)");
    // First has track number 1 and Second has 2, so they swap places against the server's listing.
    // Booklet is left out for want of a resource and is not in the count of 2 either.
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"> Queued", "First", "Second"}));
    EXPECT_EQ(window->transport().queue()[1].resource, "http://127.0.0.1:9/x1.mp3");
    // The tracks are appended behind the current entry, so its position stays 0.
    EXPECT_EQ(window->transport().queue_index(), 0);
    // The album, then its one child folder (which cannot be read: it is left out).
    ASSERT_EQ(server.soap_requests("Browse").size(), 2u);
    EXPECT_EQ(server.soap_requests("Browse")[0].argument("ObjectID"), "a1");
    EXPECT_EQ(server.soap_requests("Browse")[1].argument("ObjectID"), "sub");
    EXPECT_EQ(server.soap_requests("Browse")[0].argument("BrowseFlag"), "BrowseDirectChildren");
    EXPECT_TRUE(renderer.soap_requests().empty()) << "nothing is played";
    EXPECT_TRUE(dialogs.empty());
}

// The order is by disc, then track number, then lower-cased title, and a missing number sorts
// behind every present one. With two discs the keys (2,1), (1,2), (1,1), (2,2) become (1,1),
// (1,2), (2,1), (2,2), which gives First, Second, Other side, Last.
TEST_F(Menus, AlbumTracksSortByDiscTrackAndTitle) {
    struct Case {
        std::string name;
        std::vector<fake::FakeObject> children; // in the server's order
        std::vector<std::string> queued;        // titles, in queue order
    };
    // "10/12" counts as 10, so Ten follows Two, where comparing the text would put it first. "x"
    // is no number, so c sorts among the numberless titles: Alpha, c, zeta. Disc "1/2" counts as
    // 1, which puts Disc one ahead of Disc two despite its track number 9. Titles compare by code
    // point after lower-casing: the accented letter becomes U+00E9, which lies past "z", so that
    // title comes after Zulu. Its literal is split because the "c" would otherwise be read as part
    // of the hex escape.
    const std::vector<Case> cases = {
        {"Two discs",
         {disc_track("1", "Other side", "2", "1"), disc_track("2", "Second", "1", "2"),
          disc_track("3", "First", "1", "1"), disc_track("4", "Last", "2", "2")},
         {"First", "Second", "Other side", "Last"}},
        {"Fractions",
         {track("1", "Ten", "10/12"), track("2", "Two", "2/12"), track("3", "Three", "3"),
          track("4", "One", "1/12")},
         {"One", "Two", "Three", "Ten"}},
        {"Missing numbers",
         {track("1", "zeta"), track("2", "B", "2"), track("3", "Alpha"), track("4", "c", "x"),
          track("5", "A", "1")},
         {"A", "B", "Alpha", "c", "zeta"}},
        {"Equal keys",
         {track("1", "Same", "1"), track("2", "same", "1"), track("3", "SAME", "1"),
          track("4", "Earlier", "1")},
         {"Earlier", "Same", "same", "SAME"}},
        {"Disc-less last",
         {track("1", "Loose", "1"), disc_track("2", "Disc two", "2", "1"),
          disc_track("3", "Disc one", "1/2", "9")},
         {"Disc one", "Disc two", "Loose"}},
        {"Lower-cased code points",
         {track("1", "\xc3\x89"
                     "clair"),
          track("2", "Zulu"), track("3", "echo"), track("4", "apple")},
         {"apple", "echo", "Zulu",
          "\xc3\x89"
          "clair"}},
    };
    start();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids are made distinct per case, as the cases reuse "1", "2" and so on: the first track
        // of the first case becomes "case0-1".
        const std::string id = "case" + std::to_string(n++);
        auto children = c.children;
        for (auto& child : children) {
            child.id = id + "-" + child.id;
            child.resource = "http://127.0.0.1:9/" + child.id + ".mp3";
        }
        server.set_folder(id, children);
        // Emptied for each case, since adding an album appends and the comparison is with the
        // whole queue.
        window->transport().clear();
        // Called directly with an entry made up for the case, so the folder need not be listed in
        // the window.
        window->browser().fetch_album(album_entry(id, c.name));
        ASSERT_TRUE(wait_for_album(c.name));
        EXPECT_EQ(queue_titles(), c.queued);
        EXPECT_EQ(status().toStdString(), "Added album to queue: " + c.name + " (" +
                                              std::to_string(c.queued.size()) + " tracks)");
    }
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Menus, EqualKeysKeepTheServersOrder) {
    start();
    // All three have equal keys once lower-cased. If case counted, "same" would move behind the
    // third track and the order would be e1, e3, e2.
    server.set_folder(
        "eq", {track("e1", "Same", "1"), track("e2", "same", "1"), track("e3", "Same", "1")});
    window->browser().fetch_album(album_entry("eq", "Ties"));
    ASSERT_TRUE(wait_for_album("Ties"));
    // Ids are compared because the first and third track have the same title, so titles could not
    // show a swap of those two.
    std::vector<std::string> ids;
    for (const auto& e : window->transport().queue())
        ids.push_back(e.object_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"e1", "e2", "e3"}));
}

TEST_F(Menus, OneTrackAlbumTwiceAndAlbumsWithoutDirectTracks) {
    start();
    window->browser().fetch_album(album_entry("a2", "Single"));
    EXPECT_EQ(status(), "Loading album: Single");
    ASSERT_TRUE(wait_for_album("Single"));
    EXPECT_EQ(status(), "Added album to queue: Single (1 tracks)");
    window->browser().fetch_album(album_entry("a2", "Single"));
    // Waits on the queue's size, because the second add ends with the same status text as the
    // first. The album is queued again in full; tracks already present are not skipped.
    ASSERT_TRUE(wait_until([&] { return window->transport().queue().size() == 2; }));
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"Only One", "Only One"}));

    // Its tracks sit in disc folders, one level down: taken disc by disc.
    window->browser().fetch_album(album_entry("a3", "Box Set"));
    // Any text other than the loading one ends this wait. That works because fetch_album sets the
    // loading text before it returns; otherwise the condition would hold at once.
    ASSERT_TRUE(wait_until([&] { return status() != "Loading album: Box Set"; }));
    EXPECT_EQ(status(), "Added album to queue: Box Set (2 tracks)");
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"Only One", "Only One", "Deep", "Deeper"}));

    // Nothing playable in it or one level down.
    server.set_folder("empty", {container("e1", "Disc 1")});
    // An existing but empty folder, unlike the unreadable one in First Album: the album is read
    // without error and yields nothing, so the result is a status text and no dialog.
    server.set_folder("e1", {});
    window->browser().fetch_album(album_entry("empty", "Nothing Here"));
    ASSERT_TRUE(wait_until([&] { return status() != "Loading album: Nothing Here"; }));
    EXPECT_EQ(status(), "No playable tracks found in album: Nothing Here");
    // Still the four entries of the earlier adds: two times Only One, then Deep and Deeper.
    EXPECT_EQ(window->transport().queue().size(), 4u);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Menus, AlbumTitleIsShownVerbatim) {
    start();
    // The title holds what QString::arg would take for placeholders. If it were put into a message
    // before the other values, "%1" or "%2" in it would be replaced by the track count or the
    // like.
    const std::string title = "Best of %1 & %2 (100%)";
    server.set_folder("pct", {track("p1", "One", "1"), track("p2", "Two", "2")});
    window->browser().fetch_album(album_entry("pct", title));
    EXPECT_EQ(status().toStdString(), "Loading album: " + title);
    ASSERT_TRUE(wait_until([&] { return window->transport().queue().size() == 2; }));
    EXPECT_EQ(status().toStdString(), "Added album to queue: " + title + " (2 tracks)");

    // Set only after the first add has finished, so that the same title can now be followed into
    // the error dialog as well.
    server.set_fault("Browse", {fake::Fault::Status500});
    window->browser().fetch_album(album_entry("pct", title));
    ASSERT_TRUE(wait_until([&] { return !dialogs.empty(); }));
    EXPECT_EQ(dialogs[0].text.toStdString(), "Could not add album '" + title + "' to the queue:\n" +
                                                 http_500(server.content_url()));
}

TEST_F(Menus, FailedAlbumBrowseShowsTheDialogThenTheStatus) {
    start();
    open_albums();
    fill_queue({item("q", "Queued")});
    server.set_fault("Browse", {fake::Fault::Status500});
    right_click_row(row_of_title("First Album"));
    choose(0);
    // The final status is the last step of a failure, so waiting for it ensures that the dialog
    // has come and gone. Waiting for the dialog alone could look at the status too early.
    ASSERT_TRUE(wait_until([&] { return status() == "Error adding album to queue"; }));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs[0].title, "MediaServer error");
    EXPECT_EQ(dialogs[0].text.toStdString(),
              "Could not add album 'First Album' to the queue:\n" + http_500(server.content_url()));
    // The status at the moment of the dialog is recorded with it, which proves the order: dialog
    // first, error text afterwards.
    EXPECT_EQ(dialogs[0].status_while_shown, "Loading album: First Album");
    // The queue is as it was before the add, and the entry has no "> " because nothing was
    // started.
    EXPECT_EQ(queue_titles(), std::vector<std::string>{"Queued"});
}

TEST_F(Menus, WithoutAServerAddAlbumDoesNothing) {
    fake::FakeMediaServer other("Other");
    // With two servers found and neither chosen, the window has no current server, so there is
    // nothing to ask for the album.
    start_with({server_record(server, "Music Box"), server_record(other, "Other")}, {});
    window->browser().fetch_album(album_entry("a2", "Single"));
    EXPECT_EQ(status(), "Found 2 server(s), 0 renderer(s) via 10.213.0.1");
    // Time for a job that was started by mistake to show itself, in the status line or in a
    // request to one of the servers.
    pump(300);
    EXPECT_EQ(status(), "Found 2 server(s), 0 renderer(s) via 10.213.0.1");
    EXPECT_TRUE(window->transport().queue().empty());
    EXPECT_TRUE(server.soap_requests().empty());
    EXPECT_TRUE(other.soap_requests().empty());
}

TEST_F(Menus, AJobKeepsTheServerItStartedWith) {
    fake::FakeMediaServer other("Other");
    other.set_folder("0", {container("z", "Elsewhere")});
    // Both servers have a folder "a2" with different tracks, so the queued title tells which of
    // them answered.
    other.set_folder("a2", {track("o1", "Other's track", "1")});
    start_with({server_record(server, "Music Box"), server_record(other, "Other")}, {});
    window->devices_pane()->server_combo()->setCurrentIndex(0);
    // Setting the index from code does not emit activated, which Qt sends for a user's choice, so
    // the test emits it itself.
    Q_EMIT window->devices_pane()->server_combo()->activated(0);
    settle();
    ASSERT_EQ(window->browser().server().load()->friendly_name, "Music Box");
    // Holds up the album's answer, which leaves time to change the server while the job is still
    // under way.
    server.set_fault("Browse", {fake::Fault::Delay, 1000ms, 1});

    window->browser().fetch_album(album_entry("a2", "Single"));
    // The server is changed only after the requests have reached Music Box. Changing it earlier
    // could test a job that had not begun.
    ASSERT_TRUE(wait_for(server, "Browse", 2));
    window->devices_pane()->server_combo()->setCurrentIndex(1);
    Q_EMIT window->devices_pane()->server_combo()->activated(1);
    settle();
    ASSERT_EQ(window->browser().server().load()->friendly_name, "Other");
    EXPECT_EQ(column_texts(Column::TITLE), std::vector<std::string>{"Elsewhere"});

    ASSERT_TRUE(wait_for_album("Single"));
    EXPECT_EQ(status(), "Added album to queue: Single (1 tracks)");
    EXPECT_EQ(queue_titles(), std::vector<std::string>{"Only One"});
    // The second server was asked for its root listing alone, never for the album "a2", although
    // the job finished while it was the current server.
    for (const auto& r : other.soap_requests("Browse"))
        EXPECT_EQ(r.argument("ObjectID"), "0");
}

TEST_F(Menus, CoverMenuQueuesTheRightClickedAlbum) {
    start();
    open_albums();
    window->browser().choose_view(core::COVER_VIEW); // Box Set, First Album, Single
    ASSERT_EQ(window->browser_pane()->cover_grid()->count(), 3);
    window->status_line()->set_text("Before");

    // No position is remembered yet, so the command has no album to add. The unchanged status
    // below covers this call too.
    window->browser_pane()->add_cover_album(); // no cover right-clicked yet
    // With three covers the valid positions are 0 to 2, so 3 is the first one past the end; -1 and
    // 99 lie well outside. None of them may be remembered or open a menu.
    for (int outside : {3, -1, 99}) {
        Q_EMIT window->browser_pane()->cover_grid()->album_menu_requested(QPoint(10, 10), outside);
        EXPECT_FALSE(window->browser_pane()->cover_menu_position()) << outside;
    }
    EXPECT_TRUE(menus.empty());
    EXPECT_EQ(status(), "Before");

    // Position 2 is the third cover, Single. It is remembered when the menu opens, because the
    // command itself runs later and receives no position.
    Q_EMIT window->browser_pane()->cover_grid()->album_menu_requested(QPoint(10, 10), 2);
    EXPECT_EQ(window->browser_pane()->cover_menu_position(), 2);
    EXPECT_EQ(menus, std::vector<QMenu*>{window->browser_pane()->cover_menu()});
    choose(0);
    EXPECT_EQ(status(), "Loading album: Single");
    ASSERT_TRUE(wait_for_album("Single"));
    EXPECT_EQ(queue_titles(), std::vector<std::string>{"Only One"});

    // The remembered position no longer names a cover (the list shows no covers): nothing.
    window->browser().choose_view(core::LIST_VIEW);
    window->status_line()->set_text("Before");
    // Triggers the cover menu recorded earlier; no new menu has been opened since.
    choose(0);
    pump(200);
    EXPECT_EQ(status(), "Before");
    EXPECT_EQ(window->transport().queue().size(), 1u);
    // The position is not reset by the change of view, so the command has to check it against the
    // covers shown at the time it runs.
    EXPECT_EQ(window->browser_pane()->cover_menu_position(), 2);
}

// ---- the keyboard, selections and drags -------------------------------------------------------

class SelectionMenus : public Menus {
  protected:
    QTreeView* list() const { return window->browser_pane()->list(); }

    // A click that adds the row to the selection (Ctrl held).
    void add_row(int row) const {
        const QModelIndex index = list()->model()->index(row, Column::TITLE);
        // The click goes to a point in the viewport, so a row that is scrolled out of view has to
        // be brought in before its rectangle is taken.
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list()->visualRect(index).center());
    }
    // The rectangle of a row's title cell on the screen.
    QRect row_on_screen(int row) const {
        // visualRect is relative to the viewport while menus pop up at screen positions, so the
        // corner is mapped before the two are compared.
        const QRect cell = list()->visualRect(list()->model()->index(row, Column::TITLE));
        return QRect(list()->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    void activate() {
        // Keyboard focus takes effect only in the active window, so tests that send keys call this
        // before setFocus.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Menus with the screen position they were popped up at.
    std::vector<std::pair<QMenu*, QPoint>> popped;
    void record_positions() {
        // Takes the place of the fixture's own recorder, so it has to fill menus as well: choose()
        // and the checks on menus.back() read from there.
        window->seams().popup_menu = [this](QMenu* menu, const QPoint& at) {
            menus.push_back(menu);
            popped.emplace_back(menu, at);
        };
    }
};

// The Menu key and Shift+F10 open the menu a right-click opens, for the row or cover the
// keyboard is on, at that row or cover.
TEST_F(SelectionMenus, MenuKeysOpenTheMenuOfTheRowOrCoverTheKeyboardIsOn) {
    start();
    open_albums(); // Box Set, First Album, Single, Loose Track, No Resource
    activate();
    record_positions();
    app::BrowserPane* pane = window->browser_pane();
    app::CoverCanvas* canvas = pane->cover_canvas();
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Menu", Qt::Key_Menu, Qt::NoModifier},
                {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        // Emptied for each key, so the counts 1 to 4 below start afresh in both rounds.
        popped.clear();
        // The round before ended in the cover view, so the list has to be brought back before it
        // can take the focus.
        window->browser().choose_view(core::LIST_VIEW);
        list()->setFocus();
        const int loose = row_of_title("Loose Track");
        select_row(loose);
        QTest::keyClick(list(), k.key, k.modifiers);
        ASSERT_EQ(popped.size(), 1u);
        EXPECT_EQ(popped[0].first, pane->track_menu());
        EXPECT_TRUE(row_on_screen(loose).contains(popped[0].second));

        // Up to an album's row: its menu, there.
        QTest::keyClick(list(), Qt::Key_Up);
        // Single stands directly above Loose Track in this listing, so one step up moves from a
        // track to an album and the key has to offer a different menu.
        const int single = row_of_title("Single");
        ASSERT_EQ(selected(), std::vector<int>{single});
        QTest::keyClick(list(), k.key, k.modifiers);
        ASSERT_EQ(popped.size(), 2u);
        EXPECT_EQ(popped[1].first, pane->album_menu());
        EXPECT_TRUE(row_on_screen(single).contains(popped[1].second));

        // Nothing selected: the row the keyboard is on becomes the selection, as a right-click
        // makes it.
        list()->clearSelection();
        // Clearing the selection leaves the view's current index where it was, on Single. The key
        // goes by that index, so it still finds the row and selects it again.
        QTest::keyClick(list(), k.key, k.modifiers);
        ASSERT_EQ(popped.size(), 3u);
        EXPECT_EQ(popped[2].first, pane->album_menu());
        EXPECT_EQ(selected(), std::vector<int>{single});

        // The cover grid: the cover the keyboard is on.
        window->browser().choose_view(core::COVER_VIEW);
        ASSERT_EQ(canvas->count(), 3);
        canvas->setFocus();
        // The third and last cover, Single. The menu has to remember this position just as it does
        // after a right-click.
        canvas->set_focus_position(2);
        QTest::keyClick(canvas, k.key, k.modifiers);
        ASSERT_EQ(popped.size(), 4u);
        EXPECT_EQ(popped[3].first, pane->cover_menu());
        EXPECT_EQ(pane->cover_menu_position(), 2);
        // For a cover the position is compared exactly, while for a row any point inside the title
        // cell will do.
        EXPECT_EQ(popped[3].second, canvas->viewport()->mapToGlobal(canvas->viewport_point(2)));
    }
    EXPECT_TRUE(renderer.soap_requests().empty());
    EXPECT_TRUE(window->transport().queue().empty()) << "a menu only opens";
}

// A right-click on a row of a selection keeps the selection, and the menu's entries add all of
// it; a right-click beside the selection makes its row the only one.
TEST_F(SelectionMenus, RightClickInASelectionKeepsItAndTheMenuAddsAllOfIt) {
    start();
    open_albums();
    double_click_row(row_of_title("First Album")); // Bonus, First, Second, Booklet
    const int first = row_of_title("First"), second = row_of_title("Second");
    select_row(first);
    // Added with Ctrl held, so First stays selected; the right-click that follows lands on a row
    // that is part of the selection.
    add_row(second);
    right_click_row(second);
    EXPECT_EQ(selected(), (std::vector<int>{first, second}));
    ASSERT_EQ(menus.back(), window->browser_pane()->track_menu());
    choose(1);
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"First", "Second"}));
    // Several tracks are reported by their number; a single one is reported by its title.
    EXPECT_EQ(status(), "Added 2 tracks to queue");
    EXPECT_TRUE(renderer.soap_requests().empty());

    // Play now plays the row right-clicked.
    right_click_row(second);
    choose(0);
    EXPECT_EQ(window->now_playing_pane()->title(), "Second");
    // Still the two entries added before: playing a track right away does not queue it.
    EXPECT_EQ(window->transport().queue().size(), 2u);

    const int booklet = row_of_title("Booklet");
    // Booklet lies outside the selection, so it becomes the only selected row, even though it has
    // no resource and offers no menu.
    right_click_row(booklet);
    EXPECT_EQ(selected(), std::vector<int>{booklet});

    // Albums: every selected album, in list order.
    click_crumb(1);
    window->transport().clear();
    select_row(row_of_title("First Album"));
    add_row(row_of_title("Single"));
    right_click_row(row_of_title("Single"));
    EXPECT_EQ(selected().size(), 2u);
    ASSERT_EQ(menus.back(), window->browser_pane()->album_menu());
    choose(0);
    // Both albums are read from the server one after the other, so the wait is for their sum: two
    // tracks of First Album and one of Single.
    ASSERT_TRUE(wait_until([&] { return window->transport().queue().size() == 3; }));
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"First", "Second", "Only One"}));
    // Each album reports for itself, so the text left at the end is that of the last one.
    EXPECT_EQ(status(), "Added album to queue: Single (1 tracks)");
    EXPECT_TRUE(dialogs.empty());
}

// Ctrl+Enter adds the selection: its tracks in list order, then its albums as "Add album to
// queue" would; in the cover grid, the album the keyboard is on. Nothing plays or opens.
TEST_F(SelectionMenus, CtrlEnterAddsTheSelectionToTheQueue) {
    start();
    open_albums(); // Box Set, First Album, Single, Loose Track, No Resource
    activate();
    // Kept for comparison: had Ctrl+Enter opened an album as a plain Enter might, the path would
    // have grown.
    const auto crumbs = crumb_texts();
    // The rows are selected in an order other than the list's, with Single before First Album, so
    // the queue shows whether list order is used.
    select_row(row_of_title("Single"));
    for (const char* title : {"No Resource", "Loose Track", "First Album"})
        add_row(row_of_title(title));
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Return, Qt::ControlModifier);
    // One for Loose Track, two from First Album and one from Single make four; No Resource adds
    // nothing.
    ASSERT_TRUE(wait_until([&] { return window->transport().queue().size() == 4; }));
    // Allows a surplus entry to arrive before the whole queue is compared.
    pump(100);
    EXPECT_EQ(queue_titles(),
              (std::vector<std::string>{"Loose Track", "First", "Second", "Only One"}));
    EXPECT_EQ(crumb_texts(), crumbs) << "nothing opened";

    // The keypad's Enter too, for one track.
    select_row(row_of_title("Loose Track"));
    // Qt reports the keypad's Enter as a key of its own, with the keypad modifier set, so it needs
    // handling besides Key_Return.
    QTest::keyClick(list(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    // Checked without a wait: a track is added at once, whereas an album has to be read from the
    // server first.
    EXPECT_EQ(window->transport().queue().size(), 5u);
    EXPECT_EQ(status(), "Added to queue: Loose Track");

    // The cover grid: the album the keyboard is on.
    window->browser().choose_view(core::COVER_VIEW);
    app::CoverCanvas* canvas = window->browser_pane()->cover_canvas();
    canvas->setFocus();
    canvas->set_focus_position(0); // Box Set
    QTest::keyClick(canvas, Qt::Key_Return, Qt::ControlModifier);
    // The five entries so far and the two tracks from Box Set's disc folders.
    ASSERT_TRUE(wait_until([&] { return window->transport().queue().size() == 7; }));
    EXPECT_EQ(queue_titles().back(), "Deeper");
    EXPECT_EQ(crumb_texts(), crumbs);
    EXPECT_TRUE(window->browser_pane()->showing_covers());
    EXPECT_TRUE(renderer.soap_requests().empty()) << "nothing plays";
    EXPECT_TRUE(dialogs.empty());
}

// The selected tracks drag, as copies for the queue, in list order; containers and items that
// cannot play stay behind.
TEST_F(SelectionMenus, SelectedTracksDragInListOrder) {
    start();
    open_albums();
    double_click_row(row_of_title("First Album")); // Bonus, First, Second, Booklet
    const auto& model = window->browser_pane()->list_model();
    EXPECT_TRUE(list()->dragEnabled());
    EXPECT_EQ(list()->dragDropMode(), QAbstractItemView::DragOnly);
    EXPECT_EQ(list()->defaultDropAction(), Qt::CopyAction);
    EXPECT_EQ(model.supportedDragActions(), Qt::CopyAction);
    // First Album holds all the kinds that matter here: a container, two playable tracks and an
    // item without a resource.
    const std::vector<std::pair<std::string, bool>> draggable = {
        {"Bonus", false}, {"First", true}, {"Second", true}, {"Booklet", false}};
    for (const auto& [title, drags] : draggable)
        EXPECT_EQ(model.flags(model.index(row_of_title(title), Column::TITLE))
                      .testFlag(Qt::ItemIsDragEnabled),
                  drags)
            << title;

    // Selected bottom up: the drag still carries them in list order.
    select_row(row_of_title("Booklet"));
    // With Booklet these make all four rows selected, from the bottom up except for Bonus, so the
    // drag has both to restore list order and to leave out two rows.
    for (const char* title : {"Second", "Bonus", "First"})
        add_row(row_of_title(title));
    // The caller owns what mimeData returns, and in a real drag Qt would take it over; here the
    // pointer frees it.
    const std::unique_ptr<QMimeData> data(
        model.mimeData(list()->selectionModel()->selectedIndexes()));
    const app::TrackDrag* drag = app::TrackDrag::of(data.get());
    ASSERT_NE(drag, nullptr);
    EXPECT_TRUE(data->hasFormat(app::tracks_mime_type()));
    std::vector<std::string> carried;
    for (const auto& t : drag->tracks())
        carried.push_back(t.object_id + " " + t.title + " " + t.resource);
    EXPECT_EQ(carried, (std::vector<std::string>{"x1 First http://127.0.0.1:9/x1.mp3",
                                                 "x2 Second http://127.0.0.1:9/x2.mp3"}));

    // Nothing that plays: no drag.
    select_row(row_of_title("Bonus"));
    // A null result makes the view start no drag at all, so dragging a container alone does
    // nothing.
    EXPECT_EQ(model.mimeData(list()->selectionModel()->selectedIndexes()), nullptr);
}

// Esc gives up an album being added: nothing of it comes into the queue, and the status line
// says so.
TEST_F(SelectionMenus, EscGivesUpAnAlbumBeingAdded) {
    std::vector<fake::FakeObject> tones;
    // Enough tracks that the server's first answer cannot hold the album, so the add needs further
    // requests and can be interrupted between two of them.
    for (int i = 1; i <= 2000; ++i)
        tones.push_back(
            track("tone" + std::to_string(i), "Tone " + std::to_string(i), std::to_string(i)));
    server.set_folder("big", tones);
    // Replaces the folder of the fixture, before start() so that the first listing already has it.
    server.set_folder("albums",
                      {container("big", "Two Thousand Tones"), container("a2", "Single")});
    start();
    open_albums();
    // The album's first answer comes at once, the next after a while.
    fake::FaultSpec slow{fake::Fault::Delay, 3000ms};
    slow.skip = 1;
    // Set after Albums has been opened. Otherwise the one answer let through would be that of the
    // listing, and the album's first answer would be the delayed one.
    server.set_fault("Browse", slow);
    right_click_row(row_of_title("Two Thousand Tones"));
    choose(0);
    // The first answer has brought 50 tracks and the total, and the next answer is being held
    // back, so the job is known to be in the middle.
    ASSERT_TRUE(wait_until([&] { return status() == "Adding Two Thousand Tones: 50 of 2,000"; }));
    ASSERT_TRUE(window->browser().fetching_album());

    QTest::keyClick(list(), Qt::Key_Escape);
    EXPECT_FALSE(window->browser().fetching_album());
    EXPECT_EQ(status(), "Adding Two Thousand Tones cancelled");
    // Longer than the 3000 ms delay, so the answer that was on its way when Esc was pressed has
    // time to arrive. It must change neither the queue nor the status.
    pump(3500);
    EXPECT_TRUE(window->transport().queue().empty());
    EXPECT_EQ(status(), "Adding Two Thousand Tones cancelled");
    EXPECT_TRUE(dialogs.empty());

    // A later add works as ever.
    server.clear_faults();
    right_click_row(row_of_title("Single"));
    choose(0);
    ASSERT_TRUE(wait_for_album("Single"));
    EXPECT_EQ(queue_titles(), std::vector<std::string>{"Only One"});
}

// ---- playing an album from one of its tracks ---------------------------------------------------

fake::FakeObject of_album(fake::FakeObject track, std::string album) {
    // Wraps any of the builders above. The parameter hides the helper function track() inside this
    // body.
    track.album = std::move(album);
    return track;
}

TEST_F(Menus, PlayAlbumFromHereQueuesTheRestOfTheAlbumInAlbumOrderAndPlaysIt) {
    // Listed by track number (Encore, Opening, Middle); the album's order is by disc first.
    server.set_folder("0", {container("live", "Live"), container("mixed", "Mixed")});
    // Extras has no contents set, so the look into it for further discs finds nothing, and the
    // album is played all the same. Booklet names no album, which does not stop the folder from
    // counting as one album.
    server.set_folder("live", {container("extras", "Extras"),
                               of_album(disc_track("l3", "Encore", "2", "1"), "Live"),
                               of_album(disc_track("l2", "Middle", "1", "2"), "Live"),
                               of_album(disc_track("l1", "Opening", "1", "1"), "Live"),
                               of_album(without_resource("l0", "Booklet"), "")});
    server.set_folder("mixed", {of_album(track("m1", "One", "1"), "First"),
                                of_album(track("m2", "Two", "2"), "Second")});
    start();
    // An entry is playing from the queue beforehand, to show that playing an album replaces the
    // queue instead of adding to it.
    fill_queue({item("q", "Queued")});
    window->transport().play_position(0);
    settle();
    renderer.clear_requests();

    double_click_row(row_of_title("Live"));
    EXPECT_EQ(column_texts(Column::TITLE),
              (std::vector<std::string>{"Extras", "Encore", "Opening", "Middle", "Booklet"}));
    right_click_row(row_of_title("Opening"));
    ASSERT_EQ(menus, std::vector<QMenu*>{window->browser_pane()->album_track_menu()});
    EXPECT_EQ(texts(window->browser_pane()->album_track_menu()),
              (std::vector<std::string>{"Play now", "Add to queue", "Play album from here"}));
    choose(2);
    // The album's other discs are looked for first, on a worker.
    const std::vector<std::string> from_opening{"> Opening", "Middle", "Encore"};
    ASSERT_TRUE(wait_until([&] { return queue_titles() == from_opening; }));
    settle();
    EXPECT_EQ(window->transport().queue_index(), 0);
    // One address and one play command: the new queue is started once, at its first entry.
    EXPECT_EQ(sent(renderer),
              (std::vector<std::string>{set_uri(window->transport().queue()[0]), PLAY}));
    EXPECT_EQ(status(), "Playing");

    // From a later track: the tracks before it are left out. Next follows the album.
    renderer.clear_requests();
    right_click_row(row_of_title("Middle"));
    choose(2);
    // Opening (1,1) comes before the chosen track in album order and is dropped, so Middle takes
    // position 0.
    const std::vector<std::string> from_middle{"> Middle", "Encore"};
    ASSERT_TRUE(wait_until([&] { return queue_titles() == from_middle; }));
    settle();
    // Next moves within the new queue, from Middle at 0 to Encore at 1.
    QTest::mouseClick(window->transport_bar()->next_button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->now_playing_pane()->title(), "Encore");
    EXPECT_EQ(window->transport().queue_index(), 1);

    // The other entries act as ever.
    right_click_row(row_of_title("Encore"));
    // The first two entries are in the same places as in the plain track menu, so 1 is again "Add
    // to queue". It appends a second Encore and leaves the current entry marked.
    choose(1);
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"Middle", "> Encore", "Encore"}));

    // Tracks of several albums are no album: the plain track menu.
    click_crumb(0);
    double_click_row(row_of_title("Mixed"));
    // The two tracks here name different albums, First and Second, so the menu without "Play album
    // from here" is offered.
    right_click_row(row_of_title("One"));
    EXPECT_EQ(menus.back(), window->browser_pane()->track_menu());
    EXPECT_TRUE(dialogs.empty());
}

} // namespace
