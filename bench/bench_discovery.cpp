// How long a discovery takes against the 3 s that devices are given to answer: the search waits
// out its window and nothing more, so the user sees the device lists promptly. Run in a private
// network namespace (tests/lab/netns-run), where a fake renderer answers the search:
//   bench_discovery [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fake_devices.h"
#include "ratio_reporter.h"
#include "upnp/discovery.h"

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    upnp::initialise_network();
    fake::FakeRenderer renderer("Bench Renderer", "10.213.0.1");
    fake::SsdpResponder responder(
        "10.213.0.1", {{renderer.location(), "urn:schemas-upnp-org:device:MediaRenderer:1",
                        "uuid:bench::renderer", ""}});
    std::vector<double> seconds;
    std::size_t found = 0;
    for (int run = 0; run < runs; ++run) {
        const auto started = std::chrono::steady_clock::now();
        const auto discovery = upnp::discover_ssdp();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        found = discovery.responses.size();
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("discovery: %zu answers in the last run, median of %d runs\n", found, runs);
    bench_support::RatioReporter::print_ratio_of("discovery vs its answer window (ms)", "discovery",
                                                 1000 * seconds[seconds.size() / 2], "window",
                                                 3000.0, 3.1 / 3.0);
    return found > 0 ? 0 : 1;
}
