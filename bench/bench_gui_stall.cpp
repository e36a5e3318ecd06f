// How long the GUI thread stalls while a 20,000-entry folder opens from the fake server over
// loopback (sort and view fill included), measured as the longest gap between ticks of a 10 ms
// timer; and how much the whole load_folder adds to browse alone. Both from one run:
//   bench_gui_stall [runs]

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "app/models/media_list_model.h"
#include "app/panes/browser_pane.h"
#include "app/panes/cover_grid.h"
#include "app/panes/status_line.h"
#include "app/window/control_point.h"
#include "bench_window.h"
#include "big_folder.h"
#include "median.h"
#include "upnp/content_directory.h"

namespace {

using bench_support::median;

constexpr int COUNT = 20000;

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    int bench_argc = 1;
    const auto application = bench_support::start_window_bench(bench_argc, argv);

    fake::FakeMediaServer server{"Bench"};
    // The server's order is shuffled against the display order, so the sort has work to do.
    auto objects = bench_support::big_folder(COUNT);
    for (std::size_t i = 0; i < objects.size(); i += 7)
        std::swap(objects[i], objects[objects.size() - 1 - i]);
    server.set_folder_raw_answer("big",
                                 bench_support::browse_answer(fake::didl_lite(objects), COUNT));
    auto window = bench_support::bench_window(server.content_url(), "big", "Everything");
    // No polling: nothing else runs on the GUI thread (the first poll finds no renderer chosen,
    // the next tick never comes).
    window->transport().set_poll_interval(std::numeric_limits<int>::max());
    window->transport().start_polling();

    std::vector<double> browse_ms, load_ms, stall_ms;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const auto entries = upnp::browse(server.content_url(), "big");
        browse_ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (entries.size() != COUNT)
            return std::fprintf(stderr, "browse gave %zu entries\n", entries.size()), 1;

        // Ticks of a 10 ms timer; the longest gap between two is the longest stall.
        QElapsedTimer since_tick;
        double longest_gap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest_gap =
                std::max(longest_gap, static_cast<double>(since_tick.nsecsElapsed()) / 1e6);
            since_tick.restart();
        });
        ticker.start();
        since_tick.start();
        clock.restart();
        window->browser().set_trail({{"0", "Bench"}, {"big", "Everything"}});
        window->browser().load_folder("big");
        while (window->browser().loading())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        window->browser_pane()->list()->doItemsLayout(); // the rows are laid out in the view
        load_ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        // The tick that closes the last gap, and the paint that follows the load.
        QCoreApplication::processEvents();
        longest_gap = std::max(longest_gap, static_cast<double>(since_tick.nsecsElapsed()) / 1e6);
        stall_ms.push_back(longest_gap);
        std::printf("run %d: load %.1f ms, longest stall %.1f ms\n", run + 1, load_ms.back(),
                    longest_gap);
        if (window->browser_pane()->list_model().rowCount() != COUNT)
            return std::fprintf(stderr, "the list shows %d rows\n",
                                window->browser_pane()->list_model().rowCount()),
                   1;
    }
    const double browse = median(browse_ms), load = median(load_ms),
                 stall = *std::max_element(stall_ms.begin(), stall_ms.end());
    std::printf("%d entries, %d runs (medians)\n", COUNT, runs);
    std::printf("browse alone:           %8.1f ms\n", browse);
    std::printf("load_folder complete:   %8.1f ms\n", load);
    std::printf("load_folder / browse:   %8.3f   (target <= 1.1)\n", load / browse);
    std::printf("longest GUI stall:      %8.1f ms (worst run; median %.1f ms; target <= 100 ms)\n",
                stall, median(stall_ms));
    return 0;
}
