// browse of a 20,000-track folder over loopback against its floor: the same HTTP fetch plus one
// bare Expat pass over the SOAP answer and one over the DIDL-Lite text.

#include <benchmark/benchmark.h>
#include <expat.h>

#include "big_folder.h"
#include "ratio_reporter.h"
#include "upnp/content_directory.h"
#include "upnp/protocol.h"

namespace {

constexpr int COUNT = 20000;

struct Setup {
    fake::FakeMediaServer server{"Bench"};
    std::string didl;
    Setup() {
        didl = fake::didl_lite(bench_support::big_folder(COUNT));
        server.set_folder_raw_answer("big", bench_support::browse_answer(didl, COUNT));
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void bare_expat_pass(const std::string& text) {
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '}');
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!ok)
        throw std::runtime_error("bench document is not well-formed");
}

void BM_browse(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        auto entries = upnp::browse(s.server.content_url(), "big");
        if (entries.size() != COUNT)
            state.SkipWithError("wrong entry count");
        benchmark::DoNotOptimize(entries);
    }
}

void BM_floor(benchmark::State& state) {
    auto& s = setup();
    const upnp::Arguments args = {{"ObjectID", "big"}, {"BrowseFlag", "BrowseDirectChildren"},
                                  {"Filter", "*"}, {"StartingIndex", "0"},
                                  {"RequestedCount", "0"}, {"SortCriteria", ""}};
    for (auto _ : state) {
        const std::string answer = upnp::soap_request(s.server.content_url(), upnp::CONTENT_SERVICE, "Browse", args);
        bare_expat_pass(answer);
        bare_expat_pass(s.didl);
    }
}

BENCHMARK(BM_browse)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_floor)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    upnp::initialise_network();
    benchmark::Initialize(&argc, argv);
    setup();
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("folder: %d tracks, %.1f MB of DIDL-Lite\n", COUNT, setup().didl.size() / 1e6);
    reporter.print_ratio("browse vs floor", "BM_browse", "BM_floor", 2.0);
    bench_support::RatioReporter::print_peak_memory();
    benchmark::Shutdown();
}
