// CPU the whole program spends (user + system, every thread) while its window polls a renderer
// once a second, per 60 s: with the renderer STOPPED and while it is PLAYING (its position
// moving, so the window redraws its figures every second), against the goals for each; and an
// idle window without a renderer, for scale. The renderer runs in a child process, so none of
// its own work is counted. Run inside a private network namespace, best under an X server:
//   tests/lab/netns-run xvfb-run -a bench_polling [seconds per state and round] [rounds]

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/window/control_point.h"
#include "fake_devices.h"
#include "median.h"
#include "ratio_reporter.h"
#include "upnp/constants.h"
#include "upnp/protocol.h"

namespace {

using bench_support::median;

constexpr double STOPPED_GOAL_MS = 120;
constexpr double PLAYING_GOAL_MS = 150;
// The first polls open connections and warm caches; a few seconds before each measurement
// leave them out, as they would be out of any minute of a long session.
constexpr int SETTLE_MS = 3000;

// The renderer's process: reads one-letter commands from `commands` and answers on `answers`.
// 'S' and 'P' set STOPPED or PLAYING (the position then moves on by a second each second);
// 'C' answers how many GetPositionInfo requests arrived so far. Ends when the pipe closes.
[[noreturn]] void run_renderer(int commands, int answers) {
    int status = 0;
    {
        fake::FakeRenderer renderer("Bench Renderer");
        renderer.set_transport_state("STOPPED");
        const std::string url = renderer.control_url(upnp::AVT_SERVICE) + "\n";
        if (write(answers, url.data(), url.size()) != static_cast<ssize_t>(url.size()))
            std::_Exit(1);
        bool playing = false;
        long elapsed = 0;
        for (;;) {
            pollfd fd{commands, POLLIN, 0};
            const int ready = ::poll(&fd, 1, 1000);
            if (ready == 0) {
                if (playing) {
                    ++elapsed;
                    char text[32];
                    std::snprintf(text, sizeof text, "0:%02ld:%02ld", elapsed / 60 % 60,
                                  elapsed % 60);
                    renderer.set_position(text, "1:00:00");
                }
                continue;
            }
            char command = 0;
            if (ready < 0 || read(commands, &command, 1) != 1)
                break;
            if (command == 'S') {
                playing = false;
                renderer.set_transport_state("STOPPED");
                renderer.set_position("0:00:00", "0:00:00");
            } else if (command == 'P') {
                playing = true;
                renderer.set_transport_state("PLAYING");
            } else if (command == 'C') {
                const std::string count =
                    std::to_string(renderer.soap_requests("GetPositionInfo").size()) + "\n";
                if (write(answers, count.data(), count.size()) !=
                    static_cast<ssize_t>(count.size()))
                    status = 1;
            }
        }
    }
    std::_Exit(status);
}

class RendererProcess {
  public:
    RendererProcess() {
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            close(to_child[1]);
            close(from_child[0]);
            run_renderer(to_child[0], from_child[1]);
        }
        close(to_child[0]);
        close(from_child[1]);
        commands_ = to_child[1];
        answers_ = from_child[0];
        control_url_ = read_line();
    }
    ~RendererProcess() {
        close(commands_);
        close(answers_);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& control_url() const { return control_url_; }
    void send(char command) {
        if (write(commands_, &command, 1) != 1)
            throw std::runtime_error("the renderer process has gone");
    }
    long position_requests() {
        send('C');
        return std::stol(read_line());
    }

  private:
    std::string read_line() {
        std::string line;
        char c = 0;
        while (read(answers_, &c, 1) == 1 && c != '\n')
            line += c;
        if (line.empty())
            throw std::runtime_error("the renderer process did not answer");
        return line;
    }
    pid_t pid_ = -1;
    int commands_ = -1;
    int answers_ = -1;
    std::string control_url_;
};

double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void run_events_for(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Phase {
    const char* name;
    char command; // to the renderer; 0: no renderer chosen
    double goal_ms;
    std::vector<double> per_minute_ms{};
    long polls = 0;
    double seconds = 0;
};

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    // Before any thread of this process starts: the renderer's process is a plain fork.
    RendererProcess renderer_process;

    // Under an X server (xvfb-run) the window draws as on a desktop; without one, offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    upnp::initialise_network();
    int qt_argc = 1;
    QApplication application(qt_argc, argv);

    app::ControlPoint window;
    window.devices().set_discover([] { return upnp::DiscoveryResult{}; });
    window.seams().show_dialog = [](QMessageBox::Icon, const QString&, const QString& text) {
        std::fprintf(stderr, "dialog: %s\n", text.toStdString().c_str());
    };
    window.show();
    upnp::UPnPDevice device;
    device.device_type = upnp::MEDIA_RENDERER_TYPE;
    device.friendly_name = "Bench Renderer";
    device.services = {{upnp::AVT_SERVICE, renderer_process.control_url()}};
    const auto renderer = std::make_shared<const upnp::UPnPDevice>(device);

    std::vector<Phase> phases = {{"idle window, no renderer", 0, 0},
                                 {"polling a STOPPED renderer", 'S', STOPPED_GOAL_MS},
                                 {"polling a PLAYING renderer", 'P', PLAYING_GOAL_MS}};
    for (int round = 0; round < rounds; ++round)
        for (Phase& phase : phases) {
            window.transport().choose_renderer(phase.command ? renderer : nullptr);
            if (phase.command)
                renderer_process.send(phase.command);
            run_events_for(SETTLE_MS);
            const long polls_before = renderer_process.position_requests();
            const double before = cpu_ms();
            run_events_for(seconds * 1000);
            const double used = cpu_ms() - before;
            phase.polls += renderer_process.position_requests() - polls_before;
            phase.seconds += seconds;
            phase.per_minute_ms.push_back(used * 60.0 / seconds);
            std::printf("round %d, %s: %.1f ms CPU in %d s\n", round + 1, phase.name, used,
                        seconds);
            std::fflush(stdout);
        }

    std::printf("\nCPU per 60 s (user + system, all threads; median of %d round%s of %d s)\n",
                rounds, rounds == 1 ? "" : "s", seconds);
    for (const Phase& phase : phases) {
        const double ms = median(phase.per_minute_ms);
        std::printf("%s: %.1f ms, %.1f polls per 60 s\n", phase.name, ms,
                    phase.polls * 60.0 / phase.seconds);
        if (phase.goal_ms > 0) {
            bench_support::RatioReporter::print_ratio_of(std::string("CPU per 60 s ") + phase.name,
                                                         "measured ms", ms, "goal ms",
                                                         phase.goal_ms, 1.0);
        }
    }
    bench_support::RatioReporter::print_peak_memory();
    // A poll count far from one a second would make the figures meaningless.
    for (const Phase& phase : phases)
        if (phase.command && phase.polls * 60.0 / phase.seconds < 50)
            return std::fprintf(stderr, "too few polls during '%s'\n", phase.name), 1;
    return 0;
}
