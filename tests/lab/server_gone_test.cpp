// MiniDLNA goes away while the window loads its bulk folder (thousands of tracks, several
// answers), and comes back. Runs with the other tests of the lab made with --big, last, and
// leaves MiniDLNA running as it found it.

#include <QSignalSpy>
#include <QTreeView>

#include <csignal>

#include "core/browse/browser.h"
#include "lab_peers.h"
#include "peer_process.h"
#include "upnp/protocol.h"
#include "window_fixture.h"

namespace {

using namespace testing_window;

class ServerGone : public WindowTest {
  protected:
    void SetUp() override {
        const auto found = lab::peers();
        if (!found || found->bulk_tracks == 0)
            GTEST_SKIP() << "needs the lab with the bulk folder: scripts/lab exec --big -- BINARY";
        peers = *found;
        WindowTest::SetUp();
        // The one server is chosen by itself, and its root listed.
        ASSERT_NO_FATAL_FAILURE(start_with({lab::server(peers)}, {}));
        ASSERT_TRUE(wait_until([&] { return window->browser().server().load() != nullptr; }));
        settle(120000);
    }

    // The bulk folder's size as MiniDLNA reports it, or -1 while it does not answer.
    long long bulk_total(const std::string& url, const std::string& object_id) {
        try {
            const auto values = upnp::xml_response_values(
                upnp::soap_request(url, upnp::CONTENT_SERVICE, "Browse",
                                   {{"ObjectID", object_id},
                                    {"BrowseFlag", "BrowseDirectChildren"},
                                    {"Filter", "*"},
                                    {"StartingIndex", "0"},
                                    {"RequestedCount", "1"},
                                    {"SortCriteria", ""}},
                                   2.0),
                {"TotalMatches"});
            return std::stoll(values[0]);
        } catch (const std::exception&) {
            return -1;
        }
    }

    lab::Peers peers;
};

TEST_F(ServerGone, AFolderLoadEndsClearlyAndOpensOnceTheServerIsBack) {
    const std::string url = lab::content_url(lab::server(peers));
    const auto folders = lab::folder_at(url, {"Browse Folders"});
    const auto bulk = lab::child_titled(upnp::browse(url, folders.object_id), "bulk");
    window->browser().open_container(folders, 0.0);
    settle();
    const auto trail = window->browser().breadcrumbs();
    const auto* list = window->browser_pane()->list();
    ASSERT_TRUE(list);
    const int rows_before = list->model()->rowCount();

    // The server stops answering as the load begins (its requests wait unanswered), then is
    // gone altogether while the load still waits.
    const pid_t pid = lab::recorded_pid("minidlnad");
    ASSERT_GT(pid, 0);
    bool frozen = false;
    const auto freeze = QObject::connect(&window->browser(), &core::Browser::load_started,
                                         [&] { frozen = ::kill(pid, SIGSTOP) == 0; });
    QSignalSpy ended(&window->browser(), &core::Browser::load_ended);
    window->browser().open_container(bulk, 0.0);
    QObject::disconnect(freeze);
    ASSERT_TRUE(frozen);
    pump(1500);
    EXPECT_TRUE(window->browser().loading());
    EXPECT_TRUE(ended.isEmpty());
    ASSERT_NO_FATAL_FAILURE(lab::kill_peer("minidlnad"));

    ASSERT_TRUE(wait_until([&] { return !ended.isEmpty(); }, 20000)) << "the load never ended";
    EXPECT_EQ(ended.at(0).at(0).value<core::LoadEnd>(), core::LoadEnd::Failed);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "MediaServer error");
    EXPECT_FALSE(dialogs[0].text.isEmpty());
    std::printf("the load ended with: %s\n", dialogs[0].text.toStdString().c_str());
    EXPECT_EQ(window->browser().breadcrumbs(), trail) << "the folder shown before stays";
    EXPECT_EQ(list->model()->rowCount(), rows_before);
    dialogs.clear();

    // Back on the same port, its database kept: the folder opens whole.
    const std::string conf = lab::state_dir() + "/minidlna/minidlna.conf";
    lab::restart_peer(
        "minidlnad",
        {"minidlnad", "-S", "-f", conf, "-P", lab::state_dir() + "/minidlna/minidlnad.pid"},
        lab::state_dir() + "/minidlna/stdout.log");
    ASSERT_TRUE(
        wait_until([&] { return bulk_total(url, bulk.object_id) == peers.bulk_tracks; }, 180000))
        << "MiniDLNA did not come back with the folder";
    window->browser().open_container(bulk, 0.0);
    settle(120000);
    EXPECT_TRUE(dialogs.empty()) << (dialogs.empty() ? "" : dialogs[0].text.toStdString());
    EXPECT_EQ(list->model()->rowCount(), peers.bulk_tracks);
    EXPECT_EQ(window->browser().breadcrumbs().size(), trail.size() + 1);
}

} // namespace
