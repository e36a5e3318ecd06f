// Loading a 20,000-track folder into the window (from the call until the rows are in the view)
// against browse alone of the same folder. The load runs off the GUI thread, but sorting and
// filling the list must add little to the request itself.

#include <QApplication>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include "app/control_point.h"
#include "app/images.h"
#include "app/media_list_model.h"
#include "big_folder.h"
#include "bench_window.h"
#include "ratio_reporter.h"
#include "upnp/content_directory.h"
#include "upnp/protocol.h"

namespace {

constexpr int COUNT = 20000;

struct Setup {
    fake::FakeMediaServer server{"Bench"};
    std::unique_ptr<app::ControlPoint> window;
    Setup() {
        // The server's order is shuffled against the display order, so the sort has work to do.
        auto objects = bench_support::big_folder(COUNT);
        for (std::size_t i = 0; i < objects.size(); i += 7)
            std::swap(objects[i], objects[objects.size() - 1 - i]);
        server.set_folder_raw_answer("big", bench_support::browse_answer(fake::didl_lite(objects), COUNT));
        window = bench_support::bench_window(server.content_url(), "big", "Everything");
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_load_folder(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        bench_support::load_and_wait(*s.window, "big");
        s.window->tree->doItemsLayout(); // the rows are laid out in the view
        if (s.window->tree_model->rowCount() != COUNT)
            state.SkipWithError("wrong row count");
    }
}

void BM_browse(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        auto entries = upnp::browse(s.server.content_url(), "big");
        benchmark::DoNotOptimize(entries);
    }
}

BENCHMARK(BM_load_folder)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_browse)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    const auto application = bench_support::start_window_bench(argc, argv);
    setup();
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("load_folder vs browse", "BM_load_folder", "BM_browse", 1.1);
    bench_support::RatioReporter::print_peak_memory();
    benchmark::Shutdown();
    // The window goes while the application lives: it cancels its jobs and joins its workers.
    setup().window.reset();
    return 0;
}
