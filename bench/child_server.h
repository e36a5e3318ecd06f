#pragma once

// A fake media server in a process of its own, so that the bytes it serves and the threads that
// serve them take no part in what the bench measures in its own process (as bench_covers does).
// Start it before the bench starts any thread: it forks.

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "fake_devices.h"

namespace bench_support {

class ChildServer {
  public:
    // serve runs in the child: it sets up the server it is handed, which answers until the
    // parent lets go of this object.
    template <typename Serve> explicit ChildServer(Serve serve) {
        int ready[2];
        int stop[2];
        if (pipe(ready) != 0 || pipe(stop) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            close(ready[0]);
            close(stop[1]);
            auto server = std::make_unique<fake::FakeMediaServer>("Bench");
            serve(*server);
            const std::string url = server->content_url() + "\n";
            if (write(ready[1], url.data(), url.size()) != static_cast<ssize_t>(url.size()))
                _exit(1);
            char byte;
            while (read(stop[0], &byte, 1) > 0) {
            }
            _exit(0); // no destructors of what the parent set up before the fork
        }
        close(ready[1]);
        close(stop[0]);
        stop_ = stop[1];
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            url_ += c;
        close(ready[0]);
        if (url_.empty())
            throw std::runtime_error("the server process did not start");
    }
    ~ChildServer() {
        close(stop_);
        waitpid(pid_, nullptr, 0);
    }
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    // The server's ContentDirectory control URL.
    const std::string& content_url() const { return url_; }

  private:
    pid_t pid_ = -1;
    int stop_ = -1;
    std::string url_;
};

} // namespace bench_support
