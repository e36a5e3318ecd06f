// Loading a 20,000-track folder into the window (from the call until the rows are in the view)
// against browse alone of the same folder. The load runs off the GUI thread, but sorting and
// filling the list must add little to the request itself. The folder is served by a process of
// its own, so that neither figure counts the server's work.

#include <QApplication>
#include <QTreeView>

#include <stdexcept>

#include <benchmark/benchmark.h>

#include "app/models/media_list_model.h"
#include "app/panes/browser_pane.h"
#include "app/panes/cover_grid.h"
#include "app/panes/status_line.h"
#include "app/window/control_point.h"
#include "bench_window.h"
#include "big_folder.h"
#include "child_server.h"
#include "images/images.h"
#include "paired_rounds.h"
#include "ratio_reporter.h"
#include "upnp/content_directory.h"
#include "upnp/protocol.h"

namespace {

constexpr int COUNT = 20000;

// Started before the application and its threads: it forks.
const bench_support::ChildServer& server() {
    static const bench_support::ChildServer served([](fake::FakeMediaServer& served) {
        // The server's order is shuffled against the display order, so the sort has work to do.
        auto objects = bench_support::big_folder(COUNT);
        for (std::size_t i = 0; i < objects.size(); i += 7)
            std::swap(objects[i], objects[objects.size() - 1 - i]);
        served.set_folder_raw_answer("big",
                                     bench_support::browse_answer(fake::didl_lite(objects), COUNT));
    });
    return served;
}

struct Setup {
    std::unique_ptr<app::ControlPoint> window =
        bench_support::bench_window(server().content_url(), "big", "Everything");
};

Setup& setup() {
    static Setup s;
    return s;
}

// Pairs of a load and a browse, the ratio taken within each pair.
constexpr int PAIRED_ROUNDS = 11;

void load_folder() {
    auto& s = setup();
    bench_support::load_and_wait(*s.window, "big");
    s.window->browser_pane()->list()->doItemsLayout(); // the rows are laid out in the view
    if (s.window->browser_pane()->list_model().rowCount() != COUNT)
        throw std::runtime_error("wrong row count");
}

void browse_once() {
    auto entries = upnp::browse(server().content_url(), "big");
    benchmark::DoNotOptimize(entries);
}

void BM_load_folder(benchmark::State& state) {
    for (auto _ : state)
        load_folder();
}

void BM_browse(benchmark::State& state) {
    for (auto _ : state)
        browse_once();
}

BENCHMARK(BM_load_folder)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_browse)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    server();
    const auto application = bench_support::start_window_bench(argc, argv);
    setup();
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The table's medians come from repetitions seconds apart; the verdict is the paired rounds'.
    bench_support::RatioReporter::print_comparison(
        "load_folder vs browse, medians of the table", "BM_load_folder",
        reporter.time_of("BM_load_folder"), "BM_browse", reporter.time_of("BM_browse"),
        "timed seconds apart; the paired rounds below are the measure");
    const auto rounds = bench_support::paired_rounds(PAIRED_ROUNDS, {load_folder, browse_once});
    bench_support::print_paired_ratio(
        "load_folder vs browse", "load_folder", "browse", rounds, false,
        [](const std::vector<double>& ms) { return ms[0]; },
        [](const std::vector<double>& ms) { return ms[1]; }, 1.1);
    bench_support::RatioReporter::print_peak_memory();
    benchmark::Shutdown();
    // The window goes while the application lives: it cancels its jobs and joins its workers.
    setup().window.reset();
    return 0;
}
