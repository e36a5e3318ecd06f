// browse over loopback against its true floor, and how it scales.
//
// The floor is what no reader of the answer can avoid: a plain libcurl fetch of the same bytes
// plus the best bare Expat pass over the SOAP text and over the DIDL-Lite text it carries, each
// measured on its own; the ratio is browse over their sum, taken in paired rounds (below). The
// 20,000-track answer is one of 15.6 MB, served verbatim by a process of its own so the server's
// work takes no part.
//
// Then browse of 2,000, 20,000 and 100,000 tracks from a server answering in pages of at most
// 5,000, each size in a process of its own, so that its peak memory is its own:
//   bench_browse [google benchmark flags] [--scale-runs=N]

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "big_folder.h"
#include "browse_floor.h"
#include "child_server.h"
#include "paged_server.h"
#include "paired_rounds.h"
#include "ratio_reporter.h"
#include "upnp/constants.h"
#include "upnp/content_directory.h"
#include "upnp/protocol.h"

extern char** environ;

namespace {

constexpr int COUNT = 20000;

struct Setup {
    std::string didl = fake::didl_lite(bench_support::big_folder(COUNT));
    std::string answer = bench_support::browse_answer(didl, COUNT);
    bench_support::ChildServer server{
        [this](fake::FakeMediaServer& served) { served.set_folder_raw_answer("big", answer); }};
    std::string request;
    Setup() {
        request = upnp::soap_body(upnp::CONTENT_SERVICE, "Browse",
                                  {{"ObjectID", "big"},
                                   {"BrowseFlag", "BrowseDirectChildren"},
                                   {"Filter", "*"},
                                   {"StartingIndex", "0"},
                                   {"RequestedCount", "50"},
                                   {"SortCriteria", ""}});
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void browse_once() {
    if (upnp::browse(setup().server.content_url(), "big").size() != COUNT)
        throw std::runtime_error("wrong entry count");
}

void fetch_once() {
    auto& s = setup();
    static const std::string action = std::string(upnp::CONTENT_SERVICE) + "#Browse";
    if (bench_support::plain_fetch(s.server.content_url(), s.request, action, s.answer.size())
            .size() != s.answer.size())
        throw std::runtime_error("wrong answer size");
}

void BM_browse(benchmark::State& state) {
    for (auto _ : state)
        browse_once();
}

void BM_fetch_floor(benchmark::State& state) {
    for (auto _ : state)
        fetch_once();
}

// Argument: the piece size Expat is fed (0: the whole text in one call).
void BM_soap_pass(benchmark::State& state) {
    for (auto _ : state)
        bench_support::bare_expat_pass(setup().answer, static_cast<std::size_t>(state.range(0)));
}

void BM_didl_pass(benchmark::State& state) {
    for (auto _ : state)
        bench_support::bare_expat_pass(setup().didl, static_cast<std::size_t>(state.range(0)));
}

#define TIMED(b)                                                                                   \
    BENCHMARK(b)                                                                                   \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(4)                                                                            \
        ->Repetitions(7)                                                                           \
        ->ReportAggregatesOnly(true)
TIMED(BM_browse);
TIMED(BM_fetch_floor);
TIMED(BM_soap_pass)->Arg(0)->Arg(64 * 1024);
TIMED(BM_didl_pass)->Arg(0)->Arg(64 * 1024);

// Browse and each piece of its floor, the ratio taken within each round.
constexpr int PAIRED_ROUNDS = 15;

void report_paired_rounds() {
    auto& s = setup();
    enum { BROWSE, FETCH, SOAP_WHOLE, SOAP_PIECES, DIDL_WHOLE, DIDL_PIECES };
    const auto rounds = bench_support::paired_rounds(
        PAIRED_ROUNDS,
        {browse_once, fetch_once, [&] { bench_support::bare_expat_pass(s.answer, 0); },
         [&] { bench_support::bare_expat_pass(s.answer, 64 * 1024); },
         [&] { bench_support::bare_expat_pass(s.didl, 0); },
         [&] { bench_support::bare_expat_pass(s.didl, 64 * 1024); }});
    for (const bool cpu : {false, true})
        bench_support::print_paired_ratio(
            "browse vs true floor", "browse", "(fetch + SOAP pass + DIDL pass)", rounds, cpu,
            [](const std::vector<double>& ms) { return ms[BROWSE]; },
            [](const std::vector<double>& ms) {
                return ms[FETCH] + std::min(ms[SOAP_WHOLE], ms[SOAP_PIECES]) +
                       std::min(ms[DIDL_WHOLE], ms[DIDL_PIECES]);
            },
            1.3);
}

// Peak resident memory of this process image. Not getrusage: its peak survives exec, so a
// child started by posix_spawn would report its parent's.
double peak_mib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    double kib = 0;
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    return kib / 1024.0;
}

// In a process of its own: one browse to warm the server's answers, then `runs` timed ones;
// prints the median milliseconds and the peak resident memory.
int scale_child(const std::string& url, int count, int runs) {
    upnp::initialise_network();
    std::vector<double> ms;
    for (int run = 0; run <= runs; ++run) {
        const auto started = std::chrono::steady_clock::now();
        const auto entries = upnp::browse(url, "big");
        const auto ended = std::chrono::steady_clock::now();
        if (entries.size() != static_cast<std::size_t>(count)) {
            std::fprintf(stderr, "browse returned %zu entries, not %d\n", entries.size(), count);
            return 1;
        }
        if (run > 0)
            ms.push_back(std::chrono::duration<double, std::milli>(ended - started).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f %.1f\n", ms.empty() ? 0.0 : ms[ms.size() / 2], peak_mib());
    return 0;
}

struct ScalePoint {
    int count;
    double ms;
    double mib;
};

bool run_scale_child(const std::string& url, int count, int runs, ScalePoint& point) {
    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string count_text = std::to_string(count), runs_text = std::to_string(runs);
    std::vector<char*> args = {
        const_cast<char*>("bench_browse"),    const_cast<char*>("--scale-child"),
        const_cast<char*>(url.c_str()),       const_cast<char*>(count_text.c_str()),
        const_cast<char*>(runs_text.c_str()), nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, "/proc/self/exe", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return false;
    point.count = count;
    return std::sscanf(text.c_str(), "%lf %lf", &point.ms, &point.mib) == 2;
}

bool report_scale(int runs) {
    std::printf("\nbrowse at scale (pages of at most %zu, median of %d runs, each size in its own "
                "process):\n",
                bench_support::PagedServer::PAGE_CAP, runs);
    std::vector<ScalePoint> points;
    for (int count : {0, 2000, 20000, 100000}) {
        bench_support::PagedServer server(std::max(count, 1));
        ScalePoint point{};
        // A count of 0 only starts the process: the memory every size starts from.
        if (!run_scale_child(server.content_url(), count == 0 ? -1 : count, count == 0 ? 0 : runs,
                             point)) {
            std::printf("  %d entries: the measuring process failed\n", count);
            return false;
        }
        points.push_back(point);
    }
    const ScalePoint& base = points[0];
    std::printf("  %8s %10s %14s %14s %16s\n", "entries", "ms", "us per entry", "peak MiB",
                "KiB per entry");
    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto& p = points[i];
        std::printf("  %8d %10.1f %14.2f %14.1f %16.2f\n", p.count, p.ms, 1000.0 * p.ms / p.count,
                    p.mib, 1024.0 * (p.mib - base.mib) / p.count);
    }
    const double small = points[1].ms / points[1].count, large = points[3].ms / points[3].count;
    bench_support::RatioReporter::print_ratio_of("browse linearity (time per entry)", "100k",
                                                 1000 * large, "2k", 1000 * small, 1.3);
    const double small_mem = (points[1].mib - base.mib) / points[1].count;
    const double large_mem = (points[3].mib - base.mib) / points[3].count;
    bench_support::RatioReporter::print_ratio_of("browse linearity (memory per entry, KiB)", "100k",
                                                 1024 * large_mem, "2k", 1024 * small_mem, 1.3);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--scale-child") == 0) {
        const int count = std::atoi(argv[3]);
        if (count < 0) {
            upnp::initialise_network();
            std::printf("0 %.1f\n", peak_mib());
            return 0;
        }
        return scale_child(argv[2], count, std::atoi(argv[4]));
    }
    int scale_runs = 5;
    std::vector<char*> args(argv, argv + argc);
    args.erase(std::remove_if(args.begin() + 1, args.end(),
                              [&](char* a) {
                                  if (std::strncmp(a, "--scale-runs=", 13) != 0)
                                      return false;
                                  scale_runs = std::max(0, std::atoi(a + 13));
                                  return true;
                              }),
               args.end());
    // Interleaved, so that a busy moment of a shared machine falls on every benchmark alike.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int bench_argc = static_cast<int>(args.size());
    args.push_back(nullptr);

    setup(); // forks the server's process before any thread starts
    upnp::initialise_network();
    benchmark::Initialize(&bench_argc, args.data());
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("folder: %d tracks, %.1f MB of SOAP, %.1f MB of DIDL-Lite\n", COUNT,
                setup().answer.size() / 1e6, setup().didl.size() / 1e6);
    for (const bool cpu : {false, true}) {
        const auto t = [&](const char* name) { return reporter.time_of(name, cpu); };
        const double floor = t("BM_fetch_floor") +
                             std::min(t("BM_soap_pass/0"), t("BM_soap_pass/65536")) +
                             std::min(t("BM_didl_pass/0"), t("BM_didl_pass/65536"));
        if (floor > 0)
            bench_support::RatioReporter::print_comparison(
                cpu ? "browse vs true floor, medians of the table (CPU time of the calling thread, "
                      "ms)"
                    : "browse vs true floor, medians of the table (wall clock, ms)",
                "browse", t("BM_browse"), "fetch + SOAP pass + DIDL pass", floor,
                "its parts were timed seconds apart; the paired rounds below are the measure");
    }
    report_paired_rounds();
    bench_support::RatioReporter::print_peak_memory();
    benchmark::Shutdown();
    if (scale_runs > 0 && !report_scale(scale_runs))
        return 1;
    return 0;
}
