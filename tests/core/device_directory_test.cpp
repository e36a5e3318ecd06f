// Discovery on the job runner, headless: the lists, the lone device, the texts and the order of
// results when a newer search overtakes an older one.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "core/devices/device_directory.h"

namespace {

// Drives core::DeviceDirectory with canned discovery functions in place of a network search and
// checks the signals, texts and lists that follow. A test installs a function with set_discover,
// calls discover, then waits in wait_for, which pumps the Qt event loop; without that pumping,
// results posted to this thread would never be delivered. The fixture's spies count the signals,
// and the lists are read from the directory once the awaited signal has arrived.
bool wait_for(const std::function<bool()>& pred, int timeout_ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

upnp::UPnPDevice device(const std::string& type, const std::string& name) {
    upnp::UPnPDevice d;
    d.device_type = type;
    d.friendly_name = name;
    return d;
}

// Names count from 0, so found(1, 2) holds "Server 0", "Renderer 0" and "Renderer 1". The two
// interfaces are fixed because the success text joins them after "via".
upnp::DiscoveryResult found(int servers, int renderers) {
    upnp::DiscoveryResult r;
    r.interfaces = {"10.213.0.1", "192.168.7.2"};
    for (int i = 0; i < servers; ++i)
        r.servers.push_back(device(upnp::MEDIA_SERVER_TYPE, "Server " + std::to_string(i)));
    for (int i = 0; i < renderers; ++i)
        r.renderers.push_back(device(upnp::MEDIA_RENDERER_TYPE, "Renderer " + std::to_string(i)));
    return r;
}

class Directory : public ::testing::Test {
  protected:
    // Declared before the directory, which is built from a reference to it. Members are destroyed
    // in reverse order, so the spies go first and the runner outlives the directory.
    core::JobRunner jobs;
    core::DeviceDirectory directory{jobs};
    QSignalSpy discovering{&directory, &core::DeviceDirectory::discovering_changed};
    QSignalSpy discovered{&directory, &core::DeviceDirectory::discovered};
    QSignalSpy failed{&directory, &core::DeviceDirectory::failed};
    QSignalSpy status{&directory, &core::DeviceDirectory::status};

    QStringList statuses() const {
        QStringList texts;
        for (const auto& args : status)
            texts << args.at(0).toString();
        return texts;
    }
};

TEST_F(Directory, AFinishedSearchReplacesTheListsAndNamesTheLoneDevice) {
    // A lone device is given as its index, so it is 0 when there is exactly one and empty for none
    // or several: with 1 server and 2 renderers, only the server is named.
    const struct {
        int servers;
        int renderers;
        std::optional<int> lone_server;
        std::optional<int> lone_renderer;
    } cases[] = {{0, 0, {}, {}}, {1, 2, 0, {}}, {2, 1, {}, 0}, {1, 1, 0, 0}};
    for (const auto& c : cases) {
        // Only this spy is cleared for each case, so a size of 1 means the current search. The
        // others keep counting for the totals checked after the loop.
        discovered.clear();
        directory.set_discover([&] { return found(c.servers, c.renderers); });
        directory.discover();
        // No events have been processed yet, so the flag must be set by discover itself, not by a
        // later signal.
        EXPECT_TRUE(directory.discovering());
        ASSERT_TRUE(wait_for([&] { return discovered.size() == 1; }));
        EXPECT_FALSE(directory.discovering());
        EXPECT_EQ(
            discovered.at(0).at(0).toString(),
            c.servers == 0
                ? QStringLiteral("No media server found \u2014 check that it is on and on "
                                 "this network; Discover searches again")
                : QStringLiteral("Found %1 server(s), %2 renderer(s) via 10.213.0.1, 192.168.7.2")
                      .arg(c.servers)
                      .arg(c.renderers));
        EXPECT_EQ(directory.servers().size(), static_cast<std::size_t>(c.servers));
        EXPECT_EQ(directory.renderer_names().size(), c.renderers);
        EXPECT_EQ(directory.lone_server(), c.lone_server) << c.servers;
        EXPECT_EQ(directory.lone_renderer(), c.lone_renderer) << c.renderers;
    }
    // The last case had one server and the one before it two, so a single name shows that lists
    // are replaced, not appended to.
    EXPECT_EQ(directory.server_names(), QStringList{"Server 0"});
    ASSERT_TRUE(directory.server_at(0));
    EXPECT_EQ(directory.server_at(0)->friendly_name, "Server 0");
    for (int outside : {-1, 1, 99})
        EXPECT_FALSE(directory.server_at(outside)) << outside;
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(statuses().count("Discovering UPnP devices..."), 4);
    // Four searches with two changes each: true at even positions, false at odd ones.
    ASSERT_EQ(discovering.size(), 8);
    EXPECT_TRUE(discovering.at(0).at(0).toBool());
    EXPECT_FALSE(discovering.at(1).at(0).toBool());
}

TEST_F(Directory, AFailedSearchReportsItsTextAndKeepsTheLists) {
    directory.set_discover([] { return found(2, 1); });
    directory.discover();
    ASSERT_TRUE(wait_for([&] { return discovered.size() == 1; }));
    // Drops the texts of the successful search, so the comparison below covers only the failing
    // one.
    status.clear();
    directory.set_discover(
        []() -> upnp::DiscoveryResult { throw upnp::Error("No usable network interface"); });
    directory.discover();
    ASSERT_TRUE(wait_for([&] { return failed.size() == 1; }));
    const auto failure = failed.at(0).at(0).value<core::Failure>();
    EXPECT_EQ(failure.kind, core::FailureKind::DiscoveryFailed);
    EXPECT_EQ(failure.title, "Discovery error");
    EXPECT_EQ(failure.text, "No usable network interface");
    EXPECT_EQ(statuses(), (QStringList{"Discovering UPnP devices...", "Discovery failed"}));
    EXPECT_FALSE(directory.discovering());
    EXPECT_EQ(directory.servers().size(), 2u);
    EXPECT_EQ(directory.renderers().size(), 1u);
}

TEST_F(Directory, ANewerSearchOvertakesAnOlderOne) {
    // Each search keeps the seam it was asked with, so which one is slow follows the order they
    // were asked in, not the order the workers happen to start them.
    std::atomic<int> runs{0};
    directory.set_discover([&] {
        ++runs;
        QThread::msleep(400); // the first search is slow
        return found(3, 3);
    });
    directory.discover();
    directory.set_discover([&] {
        ++runs;
        return found(1, 0);
    });
    directory.discover();
    ASSERT_TRUE(wait_for([&] { return discovered.size() == 1; }));
    QElapsedTimer clock;
    clock.start();
    // The 600 ms exceed the slow function's 400 ms sleep, and wait_for keeps delivering events
    // meanwhile, so a late result that was not dropped would raise the count to 2.
    ASSERT_TRUE(wait_for([&] { return runs == 2 && clock.elapsed() > 600; }));
    EXPECT_EQ(discovered.size(), 1) << "the older result is dropped";
    EXPECT_EQ(directory.server_names(), QStringList{"Server 0"});
    EXPECT_TRUE(directory.renderers().empty());
}

} // namespace
