// The window never waits on the network: with a device that falls silent or drips its answers,
// the GUI thread goes on handling its timers through a folder load, a play command and a volume
// send. Each case counts ticks of a 10 ms timer that arrive while the job is still pending,
// rather than timing anything.

#include <QGroupBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/models/media_list_model.h"
#include "player_fixture.h"

namespace {

// A folder as the list would hand it over when opened.
upnp::MediaEntry folder(const std::string& id, const std::string& title) {
    upnp::MediaEntry entry;
    entry.entry_type = "container";
    entry.object_id = id;
    entry.title = title;
    return entry;
}

using namespace testing_window;
using namespace std::chrono_literals;
using Column = app::MediaListModel::Column;

// Ticks that keep arriving while the GUI thread is free.
class Ticker {
  public:
    Ticker() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks_; });
        timer_.start();
    }
    // True when `count` ticks arrived while pending() still held.
    bool ticks_while(const std::function<bool()>& pending, int count = 10) {
        const int start = ticks_;
        wait_until([&] { return ticks_ - start >= count || !pending(); }, 60000);
        return ticks_ - start >= count && pending();
    }

  private:
    QTimer timer_;
    int ticks_ = 0;
};

struct FaultCase {
    const char* name;
    fake::Fault fault;
};

class Responsive : public PlayerTest, public ::testing::WithParamInterface<FaultCase> {
  protected:
    // Dripping answers take a few seconds: 8 bytes every 40 ms.
    fake::FaultSpec spec() const { return {GetParam().fault, 40ms, -1, 0, 8}; }
    bool silent() const { return GetParam().fault == fake::Fault::Silence; }
};

TEST_P(Responsive, FolderLoad) {
    server.set_folder("0", {container("c", "Classics"), track("t", "Song", "1")});
    server.set_folder("c", {track("x", "Other", "1")});
    start();
    const auto crumbs_before = crumb_texts();
    const auto rows_before = column_texts(Column::TITLE);
    server.set_fault("Browse", spec());

    Ticker ticker;
    window->browser().open_container(folder("c", "Classics"), 0.0);
    ASSERT_TRUE(window->browser().loading()) << "the call returned before the answer";
    EXPECT_EQ(status(), "Loading...");
    EXPECT_EQ(window->browser_pane()->cursor().shape(), Qt::BusyCursor);
    EXPECT_TRUE(ticker.ticks_while([&] { return window->browser().loading(); }));
    EXPECT_TRUE(wait_until([&] {
        return window->status_line()->busy_indicator()->isVisible() || !window->browser().loading();
    }));
    // Input that would open another folder meanwhile is ignored.
    window->browser().open_crumb(0);
    EXPECT_EQ(window->browser().breadcrumbs().size(), 2u);

    if (silent()) {
        // Esc, pressed in the list, gives up: the previous folder, trail and status stay.
        const QString before_status = "Found 1 server(s), 1 renderer(s) via 10.213.0.1";
        QTest::keyClick(window->browser_pane()->list(), Qt::Key_Escape);
        EXPECT_FALSE(window->browser().loading());
        EXPECT_EQ(window->browser().breadcrumbs().size(), 1u);
        EXPECT_EQ(crumb_texts(), crumbs_before);
        EXPECT_EQ(column_texts(Column::TITLE), rows_before);
        EXPECT_EQ(status(), before_status);
        EXPECT_EQ(window->browser_pane()->cursor().shape(), Qt::ArrowCursor);
        EXPECT_FALSE(window->status_line()->busy_indicator()->isVisible());
    } else {
        settle();
        EXPECT_EQ(column_texts(Column::TITLE), std::vector<std::string>{"Other"});
        EXPECT_EQ(status(), "1 item(s)");
        EXPECT_FALSE(window->status_line()->busy_indicator()->isVisible());
    }
    EXPECT_TRUE(dialogs.empty());
}

TEST_P(Responsive, PlayCommand) {
    start();
    renderer.set_fault("SetAVTransportURI", spec());
    Ticker ticker;
    window->transport().play_entry(item("a", "A"));
    ASSERT_TRUE(window->transport().busy()) << "the call returned before the answer";
    EXPECT_EQ(status(), "Sending track to renderer...");
    EXPECT_EQ(window->transport_bar()->cursor().shape(), Qt::BusyCursor);
    EXPECT_TRUE(ticker.ticks_while([&] { return window->transport().busy(); }));
    if (!silent()) {
        settle();
        EXPECT_EQ(status(), "Playing");
        EXPECT_EQ(transport_state(), "PLAYING");
        EXPECT_TRUE(dialogs.empty());
    }
    // A silent renderer is left hanging: closing the window abandons the request.
}

TEST_P(Responsive, VolumeSend) {
    start();
    renderer.set_fault("SetVolume", spec());
    Ticker ticker;
    window->transport_bar()->volume_slider()->setValue(55);
    ASSERT_TRUE(wait_for(renderer, "SetVolume", 1));
    EXPECT_TRUE(ticker.ticks_while([&] { return window->transport().busy(); }));
    if (!silent()) {
        settle();
        EXPECT_EQ(renderer.volume(), 55);
        EXPECT_FALSE(status().startsWith("Volume error"));
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, Responsive,
                         ::testing::Values(FaultCase{"Silent", fake::Fault::Silence},
                                           FaultCase{"Dripping", fake::Fault::Drip}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder that comes in several answers is shown from its first answer on and ends in the
// order of the whole folder, with the selection on the same entry.
TEST_F(PlayerTest, FolderShownAnswerByAnswer) {
    server.set_folder("0", {track("e", "E", "5"), track("b", "B", "2"), container("z", "Zeta"),
                            track("a", "A", "1"), track("d", "D", "4"), container("y", "Ypsilon"),
                            track("c", "C", "3")});
    start();
    server.set_page_limit(3);
    // The first answer at once, each later one after a pause.
    server.set_fault("Browse", {fake::Fault::Delay, 1500ms, -1, 1});
    window->browser().open_crumb(0);
    ASSERT_TRUE(wait_until([&] {
        return window->browser_pane()->list_model().rowCount() == 3 || !window->browser().loading();
    }));
    ASSERT_TRUE(window->browser().loading()) << "the first answer was not shown before the last";
    EXPECT_EQ(column_texts(Column::TITLE), (std::vector<std::string>{"Zeta", "B", "E"}));
    select_row(row_of_title("B"));
    settle();
    EXPECT_EQ(column_texts(Column::TITLE),
              (std::vector<std::string>{"Ypsilon", "Zeta", "A", "B", "C", "D", "E"}));
    ASSERT_TRUE(window->browser_pane()->first_selected_row());
    EXPECT_EQ(cell(static_cast<int>(*window->browser_pane()->first_selected_row()), Column::TITLE),
              "B");
    EXPECT_EQ(window->browser_pane()->list()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(window->browser().entries().at("3").title, "B");
    EXPECT_EQ(status(), "7 item(s)");
}

// A failure after the first answer puts the previous folder's rows back.
TEST_F(PlayerTest, FolderFailingAfterItsFirstAnswerLeavesThePreviousRows) {
    server.set_folder("0", {track("a", "A", "1")});
    server.set_folder("c", {track("x", "X", "1"), track("y", "Y", "2"), track("z", "Z", "3")});
    start();
    server.set_page_limit(2);
    server.set_fault("Browse", {fake::Fault::Status500, 0ms, -1, 1});
    window->browser().open_container(folder("c", "C"), 0.0);
    settle();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "MediaServer error");
    EXPECT_EQ(column_texts(Column::TITLE), std::vector<std::string>{"A"});
    EXPECT_EQ(window->browser().current_entries().size(), 1u);
    EXPECT_EQ(status(), "Error");
}

} // namespace
