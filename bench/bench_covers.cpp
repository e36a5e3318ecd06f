// The cover grid of a 300-album folder, each album with its own 1000 × 1000 JPEG served over
// loopback: from pressing "Covers" until every cover is in its cell, with the GUI thread
// handling events meanwhile. Its floor is libvips' own thumbnailer making the same 160 px squares
// from the same JPEG bytes on two threads, one per core: fetching, one thread per album and the
// hand-over to the GUI thread should cost little beyond decoding and resampling.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTimer>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "app/control_point.h"
#include "app/images.h"
#include "covers_floor.h"
#include "fake_devices.h"
#include "bench_window.h"
#include "ratio_reporter.h"
#include "upnp/protocol.h"

namespace {

constexpr int ALBUMS = 300;
constexpr int ART_EDGE = 1000;

// A cover-like picture: colour fields with stripes and grain, so that it compresses like a
// photo (about 300 kB at quality 85) rather than like a flat colour, which decodes much faster.
std::string cover_jpeg(int album) {
    images::Pixels p{ART_EDGE, ART_EDGE, 3, {}};
    p.data.resize(static_cast<std::size_t>(ART_EDGE) * ART_EDGE * 3);
    std::uint32_t seed = 2654435761u * static_cast<std::uint32_t>(album + 1);
    std::size_t at = 0;
    for (int y = 0; y < ART_EDGE; ++y)
        for (int x = 0; x < ART_EDGE; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 27) - 16;
            const int base[3] = {x * 255 / ART_EDGE + album * 7, y * 255 / ART_EDGE + album * 13,
                                 (x + y) * 255 / (2 * ART_EDGE) + album * 31};
            for (int b = 0; b < 3; ++b) {
                const int wave = ((x / (8 + b * 5) + y / (11 + album % 7)) % 2) * 24;
                p.data[at++] = static_cast<std::uint8_t>(std::clamp((base[b] & 255) + grain + wave, 0, 255));
            }
        }
    return images::encode_jpeg(images::from_pixels(p), 85);
}

// httplib listens with a backlog of 5, and its accepting thread shares the two cores with 300
// decoding workers here: connections beyond the backlog would be dropped and retried after
// 1 s and 3 s, past the client's 5 s limit, a cost of the in-process fake that a server on
// another machine does not impose. Listening again on the same socket raises the backlog.
void widen_backlog(int port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t flag_length = sizeof listening;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) == 0 && listening)
            ::listen(fd, SOMAXCONN);
    }
}

// The process's peak resident size can be reset (Linux 4.0 and later), so that one phase's
// peak can be told from the setup's and the warm-up's.
void reset_peak_resident() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f != nullptr) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double peak_resident_mib() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib / 1024.0;
}

double covers_peak_mib = 0; // during the measured displays alone

struct Setup {
    fake::FakeMediaServer server{"Bench"};
    std::vector<std::string> jpegs;
    std::unique_ptr<app::ControlPoint> window;
    int largest_handed_over = 0; // longest side of any cover installed, over all runs
    std::size_t covers_installed = 0;
    std::size_t not_cover_sized = 0; // covers installed that were not COVER_SIZE square

    Setup() {
        jpegs.resize(ALBUMS);
        // Two threads: making 300 pictures is setup, not the thing measured.
        std::thread other([&] {
            for (int i = 1; i < ALBUMS; i += 2)
                jpegs[static_cast<std::size_t>(i)] = cover_jpeg(i);
        });
        for (int i = 0; i < ALBUMS; i += 2)
            jpegs[static_cast<std::size_t>(i)] = cover_jpeg(i);
        other.join();

        std::vector<fake::FakeObject> albums;
        for (int i = 0; i < ALBUMS; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "a%03d", i);
            const std::string path = std::string("/art/") + id + ".jpg";
            server.serve(path, "image/jpeg", jpegs[static_cast<std::size_t>(i)]);
            fake::FakeObject album;
            album.container = true;
            album.id = id;
            album.title = std::string("Album ") + id;
            album.album_art = server.base_url() + path;
            albums.push_back(album);
        }
        server.set_folder("albums", albums);
        widen_backlog(server.port());

        window = bench_support::bench_window(server.content_url(), "albums", "Albums");
        bench_support::load_and_wait(*window, "albums");
        if (!window->album_view_available || window->current_entries.size() != ALBUMS)
            throw std::runtime_error("the album folder did not load");
    }

    // Presses "Covers" and handles events until every cell shows its cover; false on timeout.
    bool show_all_covers(int timeout_ms = 60000) {
        window->covers_button->click();
        QElapsedTimer clock;
        clock.start();
        // Wakes the loop now and then, so that a cover that never comes ends the wait.
        QTimer wake;
        wake.start(100);
        std::map<int, qint64> seen; // cell -> key of the pixmap last looked at
        qint64 placeholder = 0;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            if (clock.elapsed() > timeout_ms)
                return false;
            const auto& cells = window->cover_images;
            if (cells.size() != ALBUMS)
                continue; // before the 20 ms build
            if (placeholder == 0) {
                // All cells of a build share one placeholder: the key most of them show.
                std::map<qint64, int> votes;
                for (const auto& [i, pixmap] : cells)
                    ++votes[pixmap.cacheKey()];
                for (const auto& [key, count] : votes)
                    if (count > ALBUMS / 2)
                        placeholder = key;
                for (const auto& [i, pixmap] : cells)
                    seen[i] = placeholder;
            }
            int done = 0;
            for (const auto& [i, pixmap] : cells) {
                if (pixmap.cacheKey() == placeholder) {
                    continue;
                }
                ++done;
                if (seen[i] != pixmap.cacheKey()) {
                    // A cover installed since the last look: what the worker handed over.
                    seen[i] = pixmap.cacheKey();
                    ++covers_installed;
                    largest_handed_over = std::max({largest_handed_over, pixmap.width(), pixmap.height()});
                    not_cover_sized += pixmap.size() != QSize(app::COVER_SIZE, app::COVER_SIZE);
                }
            }
            if (done == ALBUMS)
                return true;
        }
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_covers(benchmark::State& state) {
    auto& s = setup();
    reset_peak_resident();
    for (auto _ : state)
        if (!s.show_all_covers())
            state.SkipWithError("not every cover arrived");
    covers_peak_mib = std::max(covers_peak_mib, peak_resident_mib());
}

void BM_thumbnail_floor(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state)
        if (bench_support::thumbnail_all(s.jpegs, app::COVER_SIZE, 2) != 0)
            state.SkipWithError("a thumbnail failed");
}

// The window's own image steps alone on the same two threads, without fetching, threads per
// album or the GUI thread: splits the distance to the floor into image work and the rest.
void BM_cover_pipeline(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        std::atomic<std::size_t> next{0};
        std::atomic<int> wrong{0};
        auto work = [&] {
            for (std::size_t i = next++; i < s.jpegs.size(); i = next++) {
                const images::Pixels pixels = images::to_pixels(
                    images::square_cover_image(images::decode_image(s.jpegs[i], app::COVER_SIZE), app::COVER_SIZE));
                if (pixels.width != app::COVER_SIZE || pixels.height != app::COVER_SIZE)
                    ++wrong;
            }
        };
        std::thread other(work);
        work();
        other.join();
        if (wrong != 0)
            state.SkipWithError("a cover came out in the wrong size");
    }
}

BENCHMARK(BM_covers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_thumbnail_floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_cover_pipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    const auto application = bench_support::start_window_bench(argc, argv);
    auto& s = setup();
    std::size_t bytes = 0;
    for (const auto& jpeg : s.jpegs)
        bytes += jpeg.size();
    std::printf("%d albums, %d x %d JPEG covers, %.0f kB on average; peak resident memory after setup: %.1f MiB\n",
                ALBUMS, ART_EDGE, ART_EDGE, bytes / 1e3 / ALBUMS, peak_resident_mib());
    // The first display also sizes the canvas on screen, which rebuilds the grid 100 ms later:
    // two builds, a thread per album each. A cover whose fetch failed stays grey for good, so
    // this runs until none is grey or long after every fetch has met its 5 s limit.
    const double setup_peak = peak_resident_mib();
    reset_peak_resident();
    s.window->covers_button->click();
    auto grey_cells = [&] {
        int grey_count = 0;
        for (const auto& [i, pixmap] : s.window->cover_images) {
            const QImage image = pixmap.toImage();
            const QRgb grey = qRgb(225, 225, 225);
            grey_count += image.pixel(0, 0) == grey && image.pixel(80, 80) == grey && image.pixel(159, 159) == grey;
        }
        return grey_count;
    };
    QElapsedTimer settle;
    settle.start();
    int missing = ALBUMS;
    while (settle.elapsed() < 40000 && (settle.elapsed() < 1000 || (missing = grey_cells()) > 0))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    const double first_peak = peak_resident_mib();
    std::printf("first display (%zu cover fetches): %d of %d covers still grey after %.1f s; peak resident memory %.1f MiB\n",
                s.server.requests().size() - 1, missing, ALBUMS, settle.elapsed() / 1000.0, first_peak);
    // The measured displays start from a laid-out canvas, with one build each.
    if (!s.show_all_covers()) {
        std::fprintf(stderr, "warm-up: not every cover arrived\n");
        s.window.reset();
        return 1;
    }
    s.covers_installed = 0;
    s.not_cover_sized = 0;

    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("cover grid vs thumbnail floor", "BM_covers", "BM_thumbnail_floor", 2.0);
    std::printf("of which image work: BM_cover_pipeline / BM_thumbnail_floor = %.3f\n",
                reporter.time_of("BM_cover_pipeline") / reporter.time_of("BM_thumbnail_floor"));
    // The worker hands over the finished square; the GUI thread only wraps it for display.
    const bool sizes_ok = s.covers_installed > 0 && s.not_cover_sized == 0 && s.largest_handed_over <= app::COVER_SIZE;
    std::printf("covers installed in the measured runs: %zu, %zu of them not %d x %d; largest image the GUI thread received: %d px: %s\n",
                s.covers_installed, s.not_cover_sized, app::COVER_SIZE, app::COVER_SIZE, s.largest_handed_over,
                sizes_ok ? "OK" : "WRONG");
    std::printf("peak resident memory during the measured displays: %.1f MiB (the bench itself holds %.0f MiB of JPEG bytes, served and kept)\n",
                covers_peak_mib, 2 * bytes / 1048576.0);
    // The kernel's own peak counter was reset between phases; this is the largest of them.
    std::printf("peak resident memory: %.1f MiB\n", std::max({setup_peak, first_peak, covers_peak_mib, peak_resident_mib()}));
    benchmark::Shutdown();
    // The window goes while the application lives: it cancels its jobs and joins its workers.
    s.window.reset();
    return sizes_ok ? 0 : 1;
}
