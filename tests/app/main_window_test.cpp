// The window's frame, start-up, discovery and device choice.

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeView>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "window_fixture.h"

namespace {

using namespace testing_window;

TEST_F(WindowTest, FrameTitleSizesAndInitialState) {
    EXPECT_EQ(window->windowTitle(), "Tovalis 1.2");
    // Nothing in this test shows the window, so the discovery that showing sets off has not
    // replaced this text yet.
    EXPECT_EQ(status(), "Starting...");
    EXPECT_TRUE(window->devices_pane()->discover_button()->isEnabled());
    EXPECT_FALSE(window->browser_pane()->list_button()->isEnabled());
    EXPECT_FALSE(window->browser_pane()->covers_button()->isEnabled());
    EXPECT_FALSE(window->devices_pane()->server_combo()->isEditable());
    EXPECT_FALSE(window->devices_pane()->renderer_combo()->isEditable());
    EXPECT_EQ(window->devices_pane()->server_combo()->count(), 0);
    EXPECT_EQ(window->devices_pane()->server_combo()->currentText(), "");
    EXPECT_EQ(window->now_playing_pane()->title(), "\u2014");
    EXPECT_EQ(window->now_playing_pane()->title_label()->font().pointSize(), 11);
    EXPECT_TRUE(window->now_playing_pane()->title_label()->font().bold());
    EXPECT_EQ(window->now_playing_pane()->art_text(), "No cover");
    EXPECT_EQ(window->now_playing_pane()->elapsed_text(), "0:00");
    EXPECT_EQ(window->now_playing_pane()->duration_text(), "0:00");
    EXPECT_EQ(window->now_playing_pane()->progress(), 0);
    EXPECT_EQ(window->transport_bar()->volume_slider()->value(), 20);
    // The slider already stands at 20, but the label keeps its dash until a renderer's volume has
    // been read.
    EXPECT_EQ(window->transport_bar()->volume_text(), "\u2014");
    // State fields.
    EXPECT_TRUE(window->devices().servers().empty());
    EXPECT_FALSE(window->browser().server());
    EXPECT_FALSE(window->transport().renderer());
    EXPECT_TRUE(window->browser().entries().empty());
    EXPECT_TRUE(window->browser().breadcrumbs().empty());
    EXPECT_EQ(window->browser().media_view(), core::LIST_VIEW);
    EXPECT_EQ(window->browser().album_view_preference(), core::LIST_VIEW);
    EXPECT_FALSE(window->browser().album_view_available());
    EXPECT_EQ(window->browser().album_list_yview(), 0.0);
    EXPECT_EQ(window->cover_fetcher().generation(), 0);
    // -1 means no queue entry is current; 0 would be the first one.
    EXPECT_EQ(window->transport().queue_index(), -1);
    EXPECT_FALSE(window->transport().current_track());
    EXPECT_EQ(transport_state(), "");
    EXPECT_FALSE(window->transport().manual_stop());
    EXPECT_FALSE(window->transport().polling());
    EXPECT_FALSE(window->transport().poll_in_flight());
    EXPECT_FALSE(window->art_loader().url());
    EXPECT_FALSE(window->browser_pane()->cover_menu_position());
    EXPECT_EQ(window->transport().volume(), 20);
    EXPECT_TRUE(!window->browser_pane()->showing_covers());
    EXPECT_FALSE(window->browser_pane()->showing_covers());
}

TEST_F(WindowTest, PanesStackedInOrderAndOnlyTheMediaPaneGrows) {
    window->show();
    // Positions and sizes are settled by the event loop after show, so it has to run before any
    // geometry is read.
    pump(50);
    std::vector<std::pair<int, QString>> boxes;
    for (auto* box : window->findChildren<QGroupBox*>())
        boxes.emplace_back(box->mapTo(window.get(), QPoint(0, 0)).y(), box->title());
    // findChildren follows the object tree, not the screen. Pairs compare by y first, so sorting
    // puts the titles in order from top to bottom.
    std::sort(boxes.begin(), boxes.end());
    std::vector<QString> titles;
    for (auto& b : boxes)
        titles.push_back(b.second);
    EXPECT_EQ(titles, (std::vector<QString>{"UPnP devices", "Media", "Now playing", "Queue"}));
    // The point at the line's own height is its lower edge. Mapped into the window, it equals the
    // window's height only if nothing, not even a margin, lies below the status line.
    const int status_bottom =
        window->status_line()->mapTo(window.get(), QPoint(0, window->status_line()->height())).y();
    EXPECT_EQ(status_bottom, window->height());

    // Heights are keyed by title so that the two snapshots can be matched. The status line is not
    // a group box and is added by hand.
    auto heights = [&] {
        std::map<QString, int> h;
        for (auto* box : window->findChildren<QGroupBox*>())
            h[box->title()] = box->height();
        h["status"] = window->status_line()->height();
        return h;
    };
    const auto before = heights();
    window->resize(1000, 1100);
    pump(50);
    const auto after = heights();
    // 150 is the whole growth of a window that starts 950 high and is resized to 1100. A different
    // starting height needs a different number here.
    EXPECT_EQ(after.at("Media") - before.at("Media"), 150);
    for (const auto& name : {"UPnP devices", "Now playing", "Queue", "status"})
        EXPECT_EQ(after.at(name), before.at(name)) << name;
    // Both device lists share the spare width; the button spans both rows.
    EXPECT_GT(window->devices_pane()->server_combo()->width(), 400);
    EXPECT_EQ(window->devices_pane()->server_combo()->width(),
              window->devices_pane()->renderer_combo()->width());
    // A button centred over two rows has its top edge below the top of the first row's combo box.
    EXPECT_GT(window->devices_pane()->discover_button()->mapTo(window.get(), QPoint(0, 0)).y(),
              window->devices_pane()->server_combo()->mapTo(window.get(), QPoint(0, 0)).y());
}

TEST_F(WindowTest, ListColumnsAndQueueColumns) {
    auto* header = window->browser_pane()->list()->header();
    const QStringList expected = {"Track", "Title", "Artist", "Album", "Duration", "Type"};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(window->browser_pane()->list()->model()->headerData(i, Qt::Horizontal).toString(),
                  expected[i]);
    // QHeaderView reports no section clicks while this is off, so pressing a column title cannot
    // start a sort.
    EXPECT_FALSE(header->sectionsClickable());
    // The sum is 915: 875 for the six columns and 40 to spare, so the title column has no need to
    // go below its 280.
    window->browser_pane()->list()->resize(55 + 280 + 170 + 220 + 70 + 80 + 40, 300);
    window->show();
    pump(50);
    EXPECT_EQ(header->sectionSize(0), 55) << "the leading column keeps its width";
    // Only a lower bound, since this column may take up spare width.
    EXPECT_GE(header->sectionSize(1), 280);
    const QAbstractItemModel* queue_rows = window->queue_pane()->view()->model();
    EXPECT_EQ(queue_rows->headerData(0, Qt::Horizontal).toString(), "Title");
    EXPECT_EQ(queue_rows->headerData(1, Qt::Horizontal).toString(), "Artist");
    EXPECT_EQ(queue_rows->headerData(2, Qt::Horizontal).toString(), "Album");
    EXPECT_EQ(queue_rows->headerData(3, Qt::Horizontal).toString(), "Duration");
}

// The fakes are members, so they exist before SetUp runs and outlive TearDown. Folder "0" is the
// root that is listed when a server is chosen.
class Discovery : public WindowTest {
  protected:
    fake::FakeMediaServer server{"Music Box"};
    fake::FakeRenderer renderer{"Kitchen"};
    void SetUp() override {
        WindowTest::SetUp();
        server.set_folder("0", {container("1", "Music"), container("2", "Photos")});
        // 35 differs from the slider's initial 20, so a test can tell a volume that was read from
        // the starting value.
        renderer.set_volume(35);
    }
};

TEST_F(Discovery, StatusWhileSearchingAndButtonDisabled) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Holds the search open until the test releases it, so the searching state can be checked
    // without racing against the result.
    next_discovery = [&] {
        std::unique_lock lock(m);
        // The predicate covers a spurious wake-up and also a release that comes before the wait
        // begins.
        cv.wait(lock, [&] { return release; });
        // One interface but no devices: this leads to the advice about the media server, not the
        // one about the network.
        return upnp::DiscoveryResult{{"10.213.0.1"}, {}, {}};
    };
    window->show();
    ASSERT_TRUE(wait_until([&] { return status() == "Discovering UPnP devices..."; }));
    EXPECT_FALSE(window->devices_pane()->discover_button()->isEnabled());
    {
        // The flag changes under the mutex, so the worker cannot miss it between testing it and
        // going to sleep. The inner braces unlock before the notify.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // The button coming back marks the end of the search, so the status is compared only after
    // that.
    ASSERT_TRUE(wait_until([&] { return window->devices_pane()->discover_button()->isEnabled(); }));
    EXPECT_EQ(status(), "No media server found \u2014 check that it is on and on this network; "
                        "Discover searches again");
}

TEST_F(Discovery, NoInterfacesSaysToCheckTheNetwork) {
    // A default result has no interfaces, which is what selects the network message; a single
    // address in the list would give the "No media server found" text.
    next_discovery = [] { return upnp::DiscoveryResult{}; };
    window->show();
    // Waiting for the prefix and then comparing the whole text makes a changed wording show up as
    // a difference between strings, not as a timeout.
    ASSERT_TRUE(wait_until([&] { return status().startsWith("No network"); }));
    EXPECT_EQ(status(), "No network to search on \u2014 check that this computer is connected to "
                        "the network of your media devices; Discover searches again");
}

TEST_F(Discovery, LoneServerAndRendererAreChosenByThemselves) {
    start_with({server_record(server, "Music Box")}, {renderer_record(renderer, "Kitchen")});
    EXPECT_EQ(status(), "Found 1 server(s), 1 renderer(s) via 10.213.0.1");
    // Stops here if no server was chosen, since the next line dereferences it.
    ASSERT_TRUE(window->browser().server());
    EXPECT_EQ(window->browser().server().load()->friendly_name, "Music Box");
    EXPECT_EQ(window->transport().renderer()->friendly_name, "Kitchen");
    EXPECT_EQ(window->devices_pane()->server_combo()->currentText(), "Music Box");
    EXPECT_EQ(window->devices_pane()->renderer_combo()->currentText(), "Kitchen");
    EXPECT_EQ(column_texts(1), (std::vector<std::string>{"Music", "Photos"}));
    EXPECT_EQ(window->browser_pane()->hint(), "");
    // The root crumb pairs the folder id "0" with the server's name.
    EXPECT_EQ(window->browser().breadcrumbs(),
              (std::vector<std::pair<std::string, std::string>>{{"0", "Music Box"}}));
    // The volume is read 100 ms after the renderer was chosen; nothing is sent back.
    ASSERT_TRUE(wait_until([&] { return window->transport_bar()->volume_text() == "35"; }));
    EXPECT_EQ(window->transport_bar()->volume_slider()->value(), 35);
    // Moving the slider from 20 to 35 must not count as the user's move, or each reading would be
    // sent back as a command.
    EXPECT_TRUE(renderer.soap_requests("SetVolume").empty());
    // Loading the root folder and reading the volume leave the discovery summary in place, unlike
    // a choice made by hand, which ends in its own status.
    EXPECT_EQ(status(), "Found 1 server(s), 1 renderer(s) via 10.213.0.1");
}

TEST_F(Discovery, SeveralDevicesAreListedAndNoneChosen) {
    fake::FakeMediaServer second("Music Box");
    // The two servers share a name, so only their position in the list tells them apart. Both
    // renderer records point to the same fake and differ in name alone.
    start_with({server_record(server, "Music Box"), server_record(second, "Music Box")},
               {renderer_record(renderer, "Kitchen"), renderer_record(renderer, "Hall")});
    EXPECT_EQ(status(), "Found 2 server(s), 2 renderer(s) via 10.213.0.1");
    EXPECT_FALSE(window->browser().server());
    EXPECT_FALSE(window->transport().renderer());
    EXPECT_EQ(window->devices_pane()->server_combo()->count(), 2);
    EXPECT_EQ(window->devices_pane()->server_combo()->itemText(1), "Music Box");
    EXPECT_TRUE(server.soap_requests("Browse").empty());
    // The empty list says where to start.
    EXPECT_EQ(window->browser_pane()->hint(), "Choose a server above");

    // Choosing goes by position: the second entry of the same name is the second record.
    second.set_folder("0", {container("9", "Second's folder")});
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test emits
    // it. The index is set first so that the box already shows the entry when the signal is
    // handled.
    window->devices_pane()->server_combo()->setCurrentIndex(1);
    Q_EMIT window->devices_pane()->server_combo()->activated(1);
    settle();
    // The location is compared because the name would match either server.
    EXPECT_EQ(window->browser().server().load()->location, second.location());
    EXPECT_EQ(column_texts(1), std::vector<std::string>{"Second's folder"});
    EXPECT_EQ(status(), "1 item(s)");
    EXPECT_EQ(window->browser_pane()->hint(), "");

    window->devices_pane()->renderer_combo()->setCurrentIndex(1);
    Q_EMIT window->devices_pane()->renderer_combo()->activated(1);
    settle();
    EXPECT_EQ(window->transport().renderer()->friendly_name, "Hall");
    EXPECT_EQ(status(), "Renderer: Hall");
}

TEST_F(Discovery, FailedDiscoveryShowsTheDialogThenTheStatus) {
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which cannot stand in for a function returning a result.
    next_discovery = []() -> upnp::DiscoveryResult { throw upnp::Error("no sockets today"); };
    window->show();
    ASSERT_TRUE(wait_until([&] { return status() == "Discovery failed"; }));
    // The status changes only after the dialog, so the dialog is already recorded here. The
    // assertion also guards the indexing below.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs[0].title, "Discovery error");
    EXPECT_EQ(dialogs[0].text, "no sockets today");
    // Shows the order: the searching text still stood while the dialog was open.
    EXPECT_EQ(dialogs[0].status_while_shown, "Discovering UPnP devices...");
    EXPECT_TRUE(window->devices_pane()->discover_button()->isEnabled());
}

TEST_F(Discovery, ANewDiscoveryKeepsTheChoiceUnlessItFindsALoneServer) {
    server.set_folder("1", {container("11", "Deep")});
    start_with({server_record(server, "Music Box")}, {renderer_record(renderer, "Kitchen")});
    // Row 0 is "Music" with id "1", so this opens the folder holding "Deep" and makes the trail
    // two crumbs long.
    double_click_row(0);
    ASSERT_EQ(window->browser().breadcrumbs().size(), 2u);

    fake::FakeMediaServer other("Other");
    // With two servers in the answer neither is alone, so none is chosen and the browser stays in
    // its folder.
    next_discovery = [&] {
        return upnp::DiscoveryResult{
            {"10.213.0.1"},
            {server_record(server, "Music Box"), server_record(other, "Other")},
            {}};
    };
    QTest::mouseClick(window->devices_pane()->discover_button(), Qt::LeftButton);
    settle();
    // The first discovery found one server, so its old status cannot satisfy this wait. The later
    // wait for "Found 1" works the same way after "Found 2".
    ASSERT_TRUE(wait_until([&] { return status().startsWith("Found 2"); }));
    EXPECT_EQ(window->browser().breadcrumbs().size(), 2u);
    EXPECT_EQ(column_texts(1), std::vector<std::string>{"Deep"});
    // A renderer the discovery no longer found is no longer the one in use, nor shown as chosen.
    EXPECT_EQ(window->transport().renderer(), nullptr);
    // A combo box draws its placeholder only while its index is -1. An empty one shows no
    // renderer, while the server's name stays readable with no entry selected.
    EXPECT_EQ(window->devices_pane()->renderer_combo()->placeholderText(), "");
    EXPECT_EQ(window->devices_pane()->server_combo()->currentIndex(), -1);
    EXPECT_EQ(window->devices_pane()->server_combo()->placeholderText(), "Music Box")
        << "the list still shows the server in use";

    // The same server, now alone in the answer, is chosen afresh as at start-up, so the trail
    // shrinks from two crumbs to one.
    next_discovery = [&] {
        return upnp::DiscoveryResult{{"10.213.0.1"}, {server_record(server, "Music Box")}, {}};
    };
    QTest::mouseClick(window->devices_pane()->discover_button(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(wait_until([&] { return status().startsWith("Found 1"); }));
    EXPECT_EQ(window->browser().breadcrumbs().size(), 1u)
        << "a lone server sends the browser back to its root";
    EXPECT_EQ(column_texts(1), (std::vector<std::string>{"Music", "Photos"}));
}

TEST_F(WindowTest, ClosingWithWorkersInFlightIsSafe) {
    // Written by the worker and read by the test's thread, hence atomic.
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    next_discovery = [&] {
        started = true;
        // Keeps the job running long enough for the window to be destroyed in the middle of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finished = true;
        return upnp::DiscoveryResult{};
    };
    window->show();
    ASSERT_TRUE(wait_until([&] { return status() == "Discovering UPnP devices..."; }));
    // Running, not still waiting for a worker: a job that never started is dropped instead.
    ASSERT_TRUE(wait_until([&] { return started.load(); }));
    window.reset(); // the worker's result arrives for a window that is gone
    // The job refers to this test's locals, so they must live until it is done. The flag is set
    // just before the result is returned, and the pump after it gives that result time to arrive.
    ASSERT_TRUE(wait_until([&] { return finished.load(); }));
    pump(50);
    make_window(); // for TearDown
}

} // namespace
