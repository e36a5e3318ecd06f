// Start-up and idle memory of the program against a bare Qt window: from the fork until the
// first top-level window is mapped, for the program and for a bare Qt 6 Widgets window built
// beside this bench (bench_bare_window: a QMainWindow holding one label), in quick paired
// rounds; then, in rounds of their own, the resident memory of each once it has sat idle for a
// while: for the program, once it has found the media server and renderer this bench serves and
// chosen them (their first folder shown, the volume read). Needs an X server and a private
// network namespace, where the devices answer the program's search:
//   tests/lab/netns-run xvfb-run -a build/dev/bench/bench_startup build/dev/src/tovalis [memory
//   rounds]

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_devices.h"
#include "median.h"
#include "upnp/constants.h"

extern char** environ;

namespace {

using bench_support::median;

using Clock = std::chrono::steady_clock;

// How long a started window is left alone before its memory is read: long enough for the
// program's start-up work to be over (a device search lasts 3 s, then the devices are chosen).
constexpr auto IDLE_AFTER_MAPPED = std::chrono::milliseconds(5000);
constexpr auto MAP_TIMEOUT = std::chrono::seconds(30);
// Start-up is timed in rounds of its own, quick ones: each window is ended once mapped.
constexpr int STARTUP_ROUNDS = 15;
// The namespace's own address, where the devices serve and the program searches.
constexpr const char* LAB_ADDRESS = "10.213.0.1";

struct Sample {
    double startup_ms = 0;
    double idle_rss_mib = 0;
};

double rss_mib(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE* status = std::fopen(path.c_str(), "r");
    char line[256];
    double kib = 0;
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %lf kB", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    return kib / 1024.0;
}

class Watcher {
  public:
    Watcher() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_))
            throw std::runtime_error("cannot reach the X server (DISPLAY)");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~Watcher() { xcb_disconnect(connection_); }

    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

    // Waits for a top-level window to be mapped; false after the deadline.
    bool wait_for_map(Clock::time_point deadline) {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool mapped =
                    (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                    !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
                std::free(event);
                if (mapped)
                    return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(connection_))
                return false;
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

  private:
    xcb_connection_t* connection_;
};

// Starts the command and times it until its window is mapped; with idle, reads its memory once
// it has sat idle, otherwise ends it at once.
bool run_once(Watcher& watcher, std::vector<std::string> command, Sample& sample,
              bool idle = true) {
    std::vector<char*> args;
    for (auto& a : command)
        args.push_back(a.data());
    args.push_back(nullptr);
    watcher.drain();
    const auto started = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    const bool mapped = watcher.wait_for_map(started + MAP_TIMEOUT);
    sample.startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (mapped && idle) {
        std::this_thread::sleep_for(IDLE_AFTER_MAPPED);
        sample.idle_rss_mib = rss_mib(child);
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    return mapped;
}

// Each round pairs the two programs closely, so the verdict is the median of the rounds' ratios.
void print_ratio(const char* what, const std::vector<double>& program,
                 const std::vector<double>& bare, double target, const char* unit) {
    const double ratio = bench_support::median_ratio(program, bare);
    std::printf(
        "%s, median of %zu paired rounds: program / bare Qt window = %.3f (medians %.1f / %.1f %s) "
        "(target <= %.2f) %s\n",
        what, std::min(program.size(), bare.size()), ratio, median(program), median(bare), unit,
        target, ratio <= target ? "MET" : "NOT MET");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [memory rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // The bare window is a program of its own, beside this one, linking Qt Widgets and nothing
    // else: the devices served below must not weigh on it.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    std::string bare_program(self, static_cast<std::size_t>(n));
    bare_program = bare_program.substr(0, bare_program.rfind('/') + 1) + "bench_bare_window";
    // What the program finds, as on a home network: a server with a few folders, a renderer.
    fake::FakeMediaServer server("Bench Server", LAB_ADDRESS);
    std::vector<fake::FakeObject> folders;
    for (const char* title : {"Music", "Pictures", "Video"}) {
        fake::FakeObject folder;
        folder.container = true;
        folder.id = std::to_string(folders.size() + 1);
        folder.title = title;
        folders.push_back(folder);
    }
    server.set_folder("0", folders);
    fake::FakeRenderer renderer("Bench Renderer", LAB_ADDRESS);
    fake::SsdpResponder responder(
        LAB_ADDRESS,
        {{server.location(), "urn:schemas-upnp-org:device:MediaServer:1", "uuid:bench::server", ""},
         {renderer.location(), "urn:schemas-upnp-org:device:MediaRenderer:1",
          "uuid:bench::renderer", ""}});
    Watcher watcher;
    const auto not_mapped = [] {
        std::fprintf(stderr, "a window was not mapped within %lld s\n",
                     static_cast<long long>(MAP_TIMEOUT.count()));
        return 1;
    };
    // Start-up in rounds of their own, each program started right after the other (in turns
    // first), so that the pair is a fraction of a second apart.
    std::vector<double> bare_ms, program_ms;
    for (int round = 0; round < STARTUP_ROUNDS; ++round) {
        Sample bare, program;
        const bool bare_first = round % 2 == 0;
        if (!run_once(watcher, {bare_first ? bare_program : argv[1]}, bare_first ? bare : program,
                      false) ||
            !run_once(watcher, {bare_first ? argv[1] : bare_program}, bare_first ? program : bare,
                      false))
            return not_mapped();
        bare_ms.push_back(bare.startup_ms);
        program_ms.push_back(program.startup_ms);
    }
    std::vector<double> bare_rss, program_rss;
    for (int round = 0; round < rounds; ++round) {
        Sample bare, program;
        const std::size_t browsed = server.soap_requests("Browse").size();
        const std::size_t volume_read = renderer.soap_requests("GetVolume").size();
        if (!run_once(watcher, {bare_program}, bare) || !run_once(watcher, {argv[1]}, program))
            return not_mapped();
        // Memory read before the devices were chosen would flatter the program.
        if (server.soap_requests("Browse").size() == browsed ||
            renderer.soap_requests("GetVolume").size() == volume_read) {
            std::fprintf(
                stderr,
                "round %d: the program had not chosen the devices when its memory was read\n",
                round + 1);
            return 1;
        }
        std::printf("round %d: idle RSS %.1f MiB (bare %.1f MiB)\n", round + 1,
                    program.idle_rss_mib, bare.idle_rss_mib);
        bare_rss.push_back(bare.idle_rss_mib);
        program_rss.push_back(program.idle_rss_mib);
    }
    std::printf("\n");
    print_ratio("start-up until the window is mapped", program_ms, bare_ms, 1.5, "ms");
    print_ratio("idle resident memory", program_rss, bare_rss, 1.5, "MiB");
    return 0;
}
