// The cover grid of a 300-album folder, each album with its own 1000 × 1000 JPEG served over
// loopback: from pressing "Covers" until every cover is in its cell, with the GUI thread
// handling events meanwhile. Its floor is libvips' own thumbnailer making the same 160 px squares
// from the same JPEG bytes on two threads, one per core: fetching, the job lanes and the
// hand-over to the GUI thread should cost little beyond decoding and resampling.
//
// In the same run, in interleaved rounds: the window's squaring alone (decode, resample, crop)
// against that floor and against Pillow (bench/pillow_covers.py, two threads) on the same JPEG
// covers and on RGBA PNG covers; and how far its pixels are from Pillow's LANCZOS squares.
// With --albums=N (N other than 300) it measures instead the cover view at the scale of a real
// collection (see measure_scale), with the server in a process of its own so that its bytes are
// not counted.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>

#include "app/models/media_list_model.h"
#include "app/panes/browser_pane.h"
#include "app/panes/cover_canvas.h"
#include "app/panes/cover_grid.h"
#include "app/panes/status_line.h"
#include "app/window/control_point.h"
#include "bench_window.h"
#include "covers_floor.h"
#include "fake_devices.h"
#include "images/images.h"
#include "median.h"
#include "ratio_reporter.h"
#include "upnp/protocol.h"

namespace {

using bench_support::median;

constexpr int ALBUMS = 300;
constexpr int ART_EDGE = 1000;
constexpr int PNG_EDGE = 600; // RGBA art is mostly logos and drawings, smaller than scans
constexpr int ROUNDS = 5;
constexpr int WORKERS = 2; // one per core, as the window's decode lane and the floor use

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
                p.data[at++] =
                    static_cast<std::uint8_t>(std::clamp((base[b] & 255) + grain + wave, 0, 255));
            }
        }
    return images::encode_jpeg(images::from_pixels(p), 85);
}

// An RGBA cover: colour fields and stripes under a round mask whose edge fades out, as logos
// and drawn art with transparent corners have.
std::string cover_png(int album) {
    images::Pixels p{PNG_EDGE, PNG_EDGE, 4, {}};
    p.data.resize(static_cast<std::size_t>(PNG_EDGE) * PNG_EDGE * 4);
    std::size_t at = 0;
    const double centre = PNG_EDGE / 2.0;
    for (int y = 0; y < PNG_EDGE; ++y)
        for (int x = 0; x < PNG_EDGE; ++x) {
            const int base[3] = {x * 255 / PNG_EDGE + album * 7, y * 255 / PNG_EDGE + album * 13,
                                 (x + y) * 255 / (2 * PNG_EDGE) + album * 31};
            for (int b = 0; b < 3; ++b) {
                const int wave = ((x / (6 + b * 3) + y / (9 + album % 5)) % 2) * 40;
                p.data[at++] =
                    static_cast<std::uint8_t>(std::clamp((base[b] & 255) + wave - 20, 0, 255));
            }
            const double r = std::hypot(x - centre, y - centre) / centre;
            p.data[at++] = static_cast<std::uint8_t>(std::clamp((1.0 - r) * 6.0, 0.0, 1.0) * 255.0);
        }
    return images::encode_png(images::from_pixels(p));
}

// count pictures made by `make`, on two threads: making them is setup, not the thing measured.
std::vector<std::string> make_pictures(int count, std::string (*make)(int)) {
    std::vector<std::string> pictures(static_cast<std::size_t>(count));
    std::thread other([&] {
        for (int i = 1; i < count; i += 2)
            pictures[static_cast<std::size_t>(i)] = make(i);
    });
    for (int i = 0; i < count; i += 2)
        pictures[static_cast<std::size_t>(i)] = make(i);
    other.join();
    return pictures;
}

// The window's own image steps for every cover on WORKERS threads: decode, square, pixels.
std::vector<images::Pixels> square_all(const std::vector<std::string>& covers) {
    std::vector<images::Pixels> out(covers.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < covers.size(); i = next++)
            out[i] = images::to_pixels(images::square_cover_image(
                images::decode_image(covers[i], app::COVER_SIZE), app::COVER_SIZE));
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < WORKERS; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    return out;
}

double seconds_of(const std::function<void()>& run) {
    QElapsedTimer clock;
    clock.start();
    run();
    return clock.nsecsElapsed() / 1e9;
}

// bench/pillow_covers.py in a process of its own, spoken to through its standard input and output.
class Pillow {
  public:
    Pillow(const std::string& folder, int edge) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            const std::string edge_text = std::to_string(edge);
            execl("/usr/bin/python3", "python3", TOVALIS_PILLOW_SCRIPT, folder.c_str(),
                  edge_text.c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~Pillow() {
        std::fputs("quit\n", to_);
        std::fclose(to_);
        std::fclose(from_);
        waitpid(pid_, nullptr, 0);
    }
    std::string ask(const std::string& command) {
        std::fputs((command + "\n").c_str(), to_);
        std::fflush(to_);
        char line[256];
        if (std::fgets(line, sizeof line, from_) == nullptr)
            throw std::runtime_error("pillow_covers.py ended (is python3-pil installed?)");
        return std::string(line, std::strcspn(line, "\n"));
    }
    double seconds(const std::string& kind, const std::string& way) {
        return std::stod(ask("time " + kind + " " + way));
    }

  private:
    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

// Mean absolute difference per byte, in 1/255 units, between the window's squares and Pillow's.
double mean_difference(const std::vector<images::Pixels>& ours, const std::string& folder,
                       const std::string& kind) {
    double total = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%03zu.%s.raw", i, kind.c_str());
        std::ifstream file(folder + name, std::ios::binary);
        const std::string theirs((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
        if (theirs.size() != ours[i].data.size())
            throw std::runtime_error("Pillow's square " + std::string(name) + " has another size");
        for (std::size_t b = 0; b < theirs.size(); ++b)
            total +=
                std::abs(static_cast<int>(static_cast<std::uint8_t>(theirs[b])) - ours[i].data[b]);
        bytes += theirs.size();
    }
    return bytes ? total / static_cast<double>(bytes) : 0.0;
}

void print_figure(const std::string& what, double value, const std::string& unit, double target,
                  bool below = false) {
    const bool met = below ? value < target : value <= target;
    std::printf("\n%s: %.3f%s (target %s %.2f%s) %s\n", what.c_str(), value, unit.c_str(),
                below ? "<" : "<=", target, unit.c_str(), met ? "MET" : "NOT MET");
}

// The squaring comparisons, in interleaved rounds so that a busy moment of the machine falls
// on every contender alike.
void compare_squaring(const std::vector<std::string>& jpegs, const std::function<bool()>& display) {
    const std::vector<std::string> pngs = make_pictures(ALBUMS, cover_png);
    char folder_template[] = "/tmp/bench_covers.XXXXXX";
    const std::string folder = mkdtemp(folder_template);
    for (int i = 0; i < ALBUMS; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%03d", i);
        std::ofstream(folder + name + ".jpg", std::ios::binary)
            << jpegs[static_cast<std::size_t>(i)];
        std::ofstream(folder + name + ".png", std::ios::binary)
            << pngs[static_cast<std::size_t>(i)];
    }
    {
        Pillow pillow(folder, app::COVER_SIZE);
        std::map<std::string, std::vector<double>> times;
        for (int round = 0; round < ROUNDS; ++round) {
            times["window display"].push_back(seconds_of([&] {
                if (!display())
                    throw std::runtime_error("not every cover arrived");
            }));
            times["ours jpg"].push_back(seconds_of([&] { square_all(jpegs); }));
            times["floor jpg"].push_back(
                seconds_of([&] { bench_support::thumbnail_all(jpegs, app::COVER_SIZE, WORKERS); }));
            times["pillow jpg plain"].push_back(pillow.seconds("jpg", "plain"));
            times["pillow jpg draft"].push_back(pillow.seconds("jpg", "draft"));
            times["ours png"].push_back(seconds_of([&] { square_all(pngs); }));
            times["pillow png plain"].push_back(pillow.seconds("png", "plain"));
        }
        std::map<std::string, double> m;
        std::printf("\nsquaring %d covers on %d workers, median of %d interleaved rounds (ms):\n",
                    ALBUMS, WORKERS, ROUNDS);
        for (const auto& [name, values] : times) {
            m[name] = median(values) * 1000;
            std::printf("  %-18s %8.1f\n", name.c_str(), m[name]);
        }
        bench_support::RatioReporter::print_ratio_of(
            "cover grid's full display vs libvips thumbnail floor", "window display",
            m["window display"], "floor jpg", m["floor jpg"], 1.3);
        bench_support::RatioReporter::print_ratio_of(
            "cover squaring vs libvips thumbnail floor (1000² JPEG)", "ours jpg", m["ours jpg"],
            "floor jpg", m["floor jpg"], 1.3);
        // Pillow is timed both ways. The plain way (LANCZOS from the full decode, then the centre
        // crop) makes the squares the pixel goal is measured against, and it is the Pillow whose
        // speed the goal was set from: 1.1-1.3 x the libvips floor, where the draft way is about
        // 0.65 x. The draft way (libjpeg's 1/2 scale first, as Image.thumbnail does) is faster,
        // but its own squares are over the pixel goal (printed last), so it is shown for
        // comparison only.
        bench_support::RatioReporter::print_comparison(
            "Pillow's plain way vs libvips thumbnail floor (1000² JPEG)", "pillow jpg plain",
            m["pillow jpg plain"], "floor jpg", m["floor jpg"], "where Pillow itself stands");
        bench_support::RatioReporter::print_ratio_of(
            "cover squaring vs Pillow, same squares (1000² JPEG, plain LANCZOS)", "ours jpg",
            m["ours jpg"], "pillow jpg plain", m["pillow jpg plain"], 1.0);
        bench_support::RatioReporter::print_comparison(
            "cover squaring vs Pillow's draft way (1000² JPEG, 1/2-scale decode first)", "ours jpg",
            m["ours jpg"], "pillow jpg draft", m["pillow jpg draft"],
            "the draft way's squares are themselves over the pixel goal");
        bench_support::RatioReporter::print_ratio_of("cover squaring vs Pillow (600² RGBA PNG)",
                                                     "ours png", m["ours png"], "pillow png plain",
                                                     m["pillow png plain"], 1.0);

        if (pillow.ask("ref jpg " + folder) != "ok" || pillow.ask("ref png " + folder) != "ok")
            throw std::runtime_error("Pillow's squares were not written");
        print_figure("pixels vs Pillow LANCZOS + centre crop, 300 JPEG covers, mean difference",
                     mean_difference(square_all(jpegs), folder, "jpg"), "/255", 0.5);
        print_figure("pixels vs Pillow LANCZOS + centre crop, 300 RGBA PNG covers, mean difference",
                     mean_difference(square_all(pngs), folder, "png"), "/255", 0.5);
        std::printf("\nPillow's draft way vs its plain way, 300 JPEG covers, mean difference: "
                    "%.3f/255 (for "
                    "comparison with the pixel goal above)\n",
                    std::stod(pillow.ask("drift jpg")));
    }
    std::filesystem::remove_all(folder);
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

// A folder "albums" of `count` albums, each with its own cover URL serving jpeg_for(i).
void serve_albums(fake::FakeMediaServer& server, int count,
                  const std::function<const std::string&(int)>& jpeg_for,
                  const std::string& folder = "albums") {
    std::vector<fake::FakeObject> albums;
    for (int i = 0; i < count; ++i) {
        char id[24];
        std::snprintf(id, sizeof id, "%c%05d", folder[0], i);
        const std::string path = std::string("/art/") + id + ".jpg";
        server.serve(path, "image/jpeg", jpeg_for(i));
        fake::FakeObject album;
        album.container = true;
        album.id = id;
        album.title = std::string("Album ") + id;
        album.album_art = server.base_url() + path;
        albums.push_back(album);
    }
    server.set_folder(folder, albums);
    widen_backlog(server.port());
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

// CPU time of the calling thread: the GUI thread's share of a display, whatever the workers do.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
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
        jpegs = make_pictures(ALBUMS, cover_jpeg);

        serve_albums(server, ALBUMS, [&](int i) -> const std::string& {
            return jpegs[static_cast<std::size_t>(i)];
        });

        window = bench_support::bench_window(server.content_url(), "albums", "Albums");
        bench_support::load_and_wait(*window, "albums");
        // Tall enough that every cell is in view: this bench measures a full display of them all.
        const int rows = (ALBUMS + 4) / 5;
        window->resize(1000, 950 + rows * app::COVER_CELL);
        if (!window->browser().album_view_available() ||
            window->browser().current_entries().size() != ALBUMS)
            throw std::runtime_error("the album folder did not load");
    }

    // Presses "Covers" and handles events until every cell shows its cover; false on timeout.
    bool show_all_covers(int timeout_ms = 60000) {
        window->browser_pane()->covers_button()->click();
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
            const app::CoverGrid* grid = window->browser_pane()->cover_grid();
            if (window->cover_fetcher().cells() != ALBUMS)
                continue; // before the 20 ms build
            std::map<int, QPixmap> cells;
            for (int i = 0; i < ALBUMS; ++i)
                cells[i] = grid->picture(i);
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
                    largest_handed_over =
                        std::max({largest_handed_over, pixmap.width(), pixmap.height()});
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

// Handles events until every cell in view shows its cover, or the time is up; true when they do.
bool wait_for_screen(app::ControlPoint& window, int timeout_ms) {
    const app::CoverGrid* grid = window.browser_pane()->cover_grid();
    const app::CoverCanvas* canvas = window.browser_pane()->cover_canvas();
    QElapsedTimer clock;
    clock.start();
    QTimer wake; // a cover that never comes still ends the wait
    wake.start(20);
    for (;;) {
        if (window.cover_fetcher().cells() > 0 && canvas->count() > 0) {
            const auto [first, last] = canvas->visible_cells();
            bool complete = last > first;
            for (int i = first; complete && i < last; ++i)
                complete = grid->has_cover(i);
            if (complete)
                return true;
        }
        if (clock.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// The List view of a folder, then Covers pressed: seconds until the first screen is complete,
// and the GUI thread's CPU meanwhile.
struct FirstScreen {
    double seconds = 0;
    double gui_cpu_ms = 0;
    bool complete = false;
};

FirstScreen first_screen(app::ControlPoint& window, const std::string& folder) {
    window.browser_pane()->list_button()->click();
    window.browser().set_trail({{"0", "Bench"}, {folder, folder}});
    bench_support::load_and_wait(window, folder);
    if (window.browser().media_view() != core::LIST_VIEW)
        window.browser_pane()->list_button()->click();
    FirstScreen out;
    const double cpu_before = thread_cpu_ms();
    QElapsedTimer clock;
    clock.start();
    window.browser_pane()->covers_button()->click();
    out.complete = wait_for_screen(window, 120000);
    out.seconds = clock.nsecsElapsed() / 1e9;
    out.gui_cpu_ms = thread_cpu_ms() - cpu_before;
    return out;
}

// The cover view at the scale of a real collection: `albums` albums (and a folder of 30 to
// compare with), each with its own art URL (50 different pictures, so that making them stays
// quick), served by a child process so that its bytes are not counted. In one run: the first
// screen's time against the small folder's, the art requests sent without scrolling, the GUI
// thread's CPU until the first screen, a jump to the end, and the peak resident memory over a
// scroll from top to bottom and back in 20 steps.
int measure_scale(int argc, char** argv, int albums) {
    constexpr int FEW = 30;
    constexpr int STEPS = 20;
    int ready[2];
    int stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0)
        return 1;
    // Forked before this process starts any thread.
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(stop[1]);
        images::initialise();
        constexpr int PICTURES = 50;
        std::vector<std::string> jpegs(PICTURES);
        for (int i = 0; i < PICTURES; ++i)
            jpegs[static_cast<std::size_t>(i)] = cover_jpeg(i);
        fake::FakeMediaServer server{"Bench"};
        const auto picture = [&](int i) -> const std::string& {
            return jpegs[static_cast<std::size_t>(i % PICTURES)];
        };
        serve_albums(server, FEW, picture, "few");
        serve_albums(server, albums, picture, "albums");
        const std::string url = server.content_url() + "\n";
        if (write(ready[1], url.data(), url.size()) != static_cast<ssize_t>(url.size()))
            _exit(1);
        char byte;
        while (read(stop[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    std::string url;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n')
        url += c;
    bool all_met = false;
    {
        const auto application = bench_support::start_window_bench(argc, argv);
        auto window = bench_support::bench_window(url, "few", "few");
        app::CoverCanvas* canvas = window->browser_pane()->cover_canvas();
        // Once to warm up: the first image loads the image library, which is no part of a display.
        first_screen(*window, "few");
        const FirstScreen few = first_screen(*window, "few");
        const double before = peak_resident_mib();
        reset_peak_resident();
        const FirstScreen many = first_screen(*window, "albums");
        const int started = window->cover_fetcher().fetches_started();
        const auto [first, last] = canvas->visible_cells();
        const int screen = last - first;
        std::printf(
            "cover view of %d albums (%d in view at %dx%d): first screen complete after %.2f s "
            "(%d albums: %.2f s); the GUI thread's CPU meanwhile %.0f ms; art requests without "
            "scrolling: %d; peak resident memory before: %.1f MiB\n",
            albums, screen, window->width(), window->height(), many.seconds, FEW, few.seconds,
            many.gui_cpu_ms, started, before);
        // Jump to the end, as the scroll bar dragged there, End or Ctrl+End do.
        QElapsedTimer clock;
        clock.start();
        canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->maximum());
        const bool end_complete = wait_for_screen(*window, 120000);
        const double end_seconds = clock.nsecsElapsed() / 1e9;
        std::printf("after a jump to the end, the covers in view complete after %.2f s%s\n",
                    end_seconds, end_complete ? "" : " (NOT ALL)");
        // Top to bottom and back, in steps, each waited out.
        QScrollBar* bar = canvas->verticalScrollBar();
        bool scroll_complete = true;
        for (int step = 0; step <= 2 * STEPS; ++step) {
            const int k = step <= STEPS ? step : 2 * STEPS - step;
            bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * k / STEPS));
            scroll_complete = wait_for_screen(*window, 60000) && scroll_complete;
        }
        const double peak = std::max(before, peak_resident_mib());
        std::printf("scrolled top to bottom and back in %d steps: %s; covers in the cache %zu "
                    "(%.1f MiB of %zu MiB); "
                    "art requests in all %d\n",
                    STEPS, scroll_complete ? "every screen complete" : "SOME SCREEN INCOMPLETE",
                    window->browser_pane()->cover_grid()->cached_covers(),
                    window->browser_pane()->cover_grid()->cache_bytes() / 1048576.0,
                    app::COVER_CACHE_BYTES >> 20, window->cover_fetcher().fetches_started());
        const double first_ratio = few.seconds > 0 ? many.seconds / few.seconds : 0;
        const double end_ratio = many.seconds > 0 ? end_seconds / many.seconds : 0;
        print_figure("peak resident memory, cover view of " + std::to_string(albums) +
                         " albums scrolled",
                     peak, " MiB", 250);
        print_figure("first screen complete, " + std::to_string(albums) + " albums / " +
                         std::to_string(FEW) + " albums",
                     first_ratio, "", 1.5);
        print_figure("art requests without scrolling, in screens of cells",
                     static_cast<double>(started) / std::max(1, screen), "", 2);
        print_figure("GUI thread's CPU from Covers to the first screen complete", many.gui_cpu_ms,
                     " ms", 300);
        print_figure("after a jump to the end, covers in view complete / first screen time",
                     end_ratio, "", 2);
        all_met = few.complete && many.complete && end_complete && scroll_complete && peak <= 250 &&
                  first_ratio <= 1.5 && started <= 2 * screen && many.gui_cpu_ms <= 300 &&
                  end_ratio <= 2;
        window.reset();
    }
    close(stop[1]);
    waitpid(child, nullptr, 0);
    return all_met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--albums=", 9) == 0) {
            const int albums = std::atoi(argv[i] + 9);
            if (albums != ALBUMS)
                return measure_scale(argc, argv, albums);
        }
    const auto application = bench_support::start_window_bench(argc, argv);
    auto& s = setup();
    std::size_t bytes = 0;
    for (const auto& jpeg : s.jpegs)
        bytes += jpeg.size();
    std::printf("%d albums, %d x %d JPEG covers, %.0f kB on average; peak resident memory after "
                "setup: %.1f MiB\n",
                ALBUMS, ART_EDGE, ART_EDGE, bytes / 1e3 / ALBUMS, peak_resident_mib());
    // The first display also sizes the canvas on screen, which builds the grid again 100 ms
    // later; that build must fetch nothing again. This runs until no cover is grey or long
    // after every fetch has met its 5 s limit.
    const double setup_peak = peak_resident_mib();
    reset_peak_resident();
    s.server.clear_requests();
    s.window->browser_pane()->covers_button()->click();
    auto grey_cells = [&] {
        int grey_count = 0;
        const app::CoverGrid* grid = s.window->browser_pane()->cover_grid();
        for (int i = 0; i < s.window->browser_pane()->cover_canvas()->count(); ++i) {
            const QImage image = grid->picture(i).toImage();
            const QRgb grey = qRgb(225, 225, 225);
            grey_count += image.pixel(0, 0) == grey && image.pixel(80, 80) == grey &&
                          image.pixel(159, 159) == grey;
        }
        return grey_count;
    };
    QElapsedTimer settle;
    settle.start();
    int missing = ALBUMS;
    while (settle.elapsed() < 40000 && (settle.elapsed() < 1000 || (missing = grey_cells()) > 0))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    const double first_peak = peak_resident_mib();
    std::map<std::string, int> fetches;
    for (const auto& request : s.server.requests())
        if (request.method == "GET" && request.path.rfind("/art/", 0) == 0)
            ++fetches[request.path];
    const bool each_once =
        fetches.size() == ALBUMS &&
        std::all_of(fetches.begin(), fetches.end(), [](const auto& f) { return f.second == 1; });
    std::printf("first display (%d builds, %zu cover fetches of %zu URLs): %d of %d covers still "
                "grey after %.1f s; "
                "peak resident memory %.1f MiB\n",
                s.window->cover_fetcher().builds(), s.server.requests().size(), fetches.size(),
                missing, ALBUMS, settle.elapsed() / 1000.0, first_peak);
    std::printf("\neach cover fetched once on the first display: %s\n",
                each_once ? "MET" : "NOT MET");
    // The measured displays start from a laid-out canvas, with one build each.
    if (!s.show_all_covers()) {
        std::fprintf(stderr, "warm-up: not every cover arrived\n");
        s.window.reset();
        return 1;
    }
    s.covers_installed = 0;
    s.not_cover_sized = 0;

    compare_squaring(s.jpegs, [&] {
        reset_peak_resident();
        const bool all = s.show_all_covers();
        covers_peak_mib = std::max(covers_peak_mib, peak_resident_mib());
        return all;
    });
    // The worker hands over the finished square; the GUI thread only wraps it for display.
    const bool sizes_ok = s.covers_installed > 0 && s.not_cover_sized == 0 &&
                          s.largest_handed_over <= app::COVER_SIZE;
    std::printf("covers installed in the measured runs: %zu, %zu of them not %d x %d; largest "
                "image the GUI thread received: %d px: %s\n",
                s.covers_installed, s.not_cover_sized, app::COVER_SIZE, app::COVER_SIZE,
                s.largest_handed_over, sizes_ok ? "OK" : "WRONG");
    std::printf("peak resident memory during the measured displays: %.1f MiB (the bench itself "
                "holds %.0f MiB of JPEG bytes, served and kept)\n",
                covers_peak_mib, 2 * bytes / 1048576.0);
    // The kernel's own peak counter was reset between phases; this is the largest of them.
    std::printf("peak resident memory: %.1f MiB\n",
                std::max({setup_peak, first_peak, covers_peak_mib, peak_resident_mib()}));
    benchmark::Shutdown();
    // The window goes while the application lives: it cancels its jobs and joins its workers.
    s.window.reset();
    return sizes_ok ? 0 : 1;
}
