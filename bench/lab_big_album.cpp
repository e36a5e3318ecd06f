// Measures, in the lab made with --big, how fast both servers hand out the 2000-track album:
// one Browse for all of it against pages of several sizes (the slowest single answer matters:
// each must come within the SOAP time-out), and the window's open of the album with browse's
// own page size. Prints a table; run it as
//   scripts/lab exec --big -- build/dev/bench/lab_big_album [--window-runs=N] [PAGE_SIZE...]
// (page sizes 0 50 100 200 500 1000 by default, 0 meaning all in one request; 3 window runs).

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/models/media_list_model.h"
#include "app/panes/browser_pane.h"
#include "app/panes/cover_grid.h"
#include "app/panes/status_line.h"
#include "app/window/control_point.h"
#include "bench_window.h"
#include "images/images.h"
#include "lab_peers.h"
#include "upnp/content_directory.h"
#include "upnp/protocol.h"

namespace {

// Generous: the point is to see how long one answer for everything takes.
constexpr double MEASURE_TIMEOUT = 180.0;

struct Server {
    std::string name;
    std::string url;
    std::string album_id;
};

struct PagedRun {
    double total_ms = 0;
    double slowest_ms = 0;
    int requests = 0;
    std::size_t entries = 0;
};

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The whole album in pages of page entries (0: all in one request).
PagedRun fetch(const Server& s, std::size_t page, std::size_t expected) {
    PagedRun run;
    const auto start = std::chrono::steady_clock::now();
    while (run.entries < expected) {
        const auto one = std::chrono::steady_clock::now();
        const std::string answer =
            upnp::soap_request(s.url, upnp::CONTENT_SERVICE, "Browse",
                               {{"ObjectID", s.album_id},
                                {"BrowseFlag", "BrowseDirectChildren"},
                                {"Filter", "*"},
                                {"StartingIndex", std::to_string(run.entries)},
                                {"RequestedCount", std::to_string(page)},
                                {"SortCriteria", ""}},
                               MEASURE_TIMEOUT);
        const auto values = upnp::xml_response_values(answer, {"Result"});
        const std::size_t got = upnp::parse_didl(values[0], s.url).size();
        run.slowest_ms = std::max(run.slowest_ms, ms_since(one));
        ++run.requests;
        if (got == 0)
            break;
        run.entries += got;
    }
    run.total_ms = ms_since(start);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const auto peers = lab::peers();
    if (!peers || peers->big_album_tracks == 0) {
        std::fprintf(stderr, "needs the lab with the big album: scripts/lab exec --big -- %s\n",
                     argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    upnp::initialise_network();
    images::initialise();
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    std::vector<std::size_t> pages;
    int window_runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--window-runs=", 0) == 0)
            window_runs = std::max(1, std::stoi(arg.substr(14)));
        else
            pages.push_back(static_cast<std::size_t>(std::stoul(arg)));
    }
    if (pages.empty())
        pages = {0, 50, 100, 200, 500, 1000};

    const auto expected = static_cast<std::size_t>(peers->big_album_tracks);
    std::vector<Server> servers;
    for (const auto& [name, device, path] :
         {std::tuple{std::string("MiniDLNA"), lab::server(*peers),
                     std::vector<std::string>{"Music", "Album"}},
          std::tuple{std::string("Gerbera"), lab::gerbera(*peers),
                     std::vector<std::string>{"Audio", "Albums"}}}) {
        Server s{name, lab::content_url(device), ""};
        auto folder = lab::folder_at(s.url, path);
        s.album_id =
            lab::child_titled(upnp::browse(s.url, folder.object_id), peers->big_album).object_id;
        servers.push_back(s);
    }

    std::printf("%zu-track album: one Browse answer for all of it against pages\n", expected);
    std::printf("%-9s %6s %9s %12s %12s\n", "server", "page", "requests", "total ms", "slowest ms");
    for (const auto& s : servers) {
        for (std::size_t page : pages) {
            try {
                const PagedRun run = fetch(s, page, expected);
                std::printf("%-9s %6zu %9d %12.0f %12.0f%s\n", s.name.c_str(), page, run.requests,
                            run.total_ms, run.slowest_ms,
                            run.entries == expected ? "" : "  (incomplete)");
            } catch (const std::exception& e) {
                std::printf("%-9s %6zu failed: %s\n", s.name.c_str(), page, e.what());
            }
            std::fflush(stdout);
        }
    }

    // The window, with browse's own page size: from the call until all rows are laid out.
    std::printf(
        "\nwindow: load_folder of the album until all %zu rows are laid out (page size %zu), "
        "median of %d\n",
        expected, upnp::BROWSE_PAGE_SIZE, window_runs);
    for (const auto& s : servers) {
        auto window = bench_support::bench_window(s.url, s.album_id, peers->big_album);
        std::vector<double> times;
        std::string runs;
        for (int i = 0; i < window_runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            try {
                window->browser().load_folder(
                    s.album_id); // the bench window throws on an error dialog
            } catch (const std::exception& e) {
                std::printf("%s: the window's load failed: %s\n", s.name.c_str(), e.what());
                continue;
            }
            window->browser_pane()->list()->doItemsLayout();
            times.push_back(static_cast<double>(timer.elapsed()));
            runs += (runs.empty() ? "" : ", ") + std::to_string(timer.elapsed());
            if (static_cast<std::size_t>(window->browser_pane()->list_model().rowCount()) !=
                expected)
                std::printf("%s: %d rows\n", s.name.c_str(),
                            window->browser_pane()->list_model().rowCount());
        }
        if (!times.empty())
            std::printf("%-9s %8.0f ms  (runs: %s)\n", s.name.c_str(), median(times), runs.c_str());
    }
    return 0;
}
