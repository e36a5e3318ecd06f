// The job runner: results come back on the event loop's thread, stale tokens are told apart,
// and shutting down drops queued jobs and abandons a network wait well before its own limit.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/jobs/job_runner.h"
#include "upnp/protocol.h"

namespace {

bool wait_for(const std::function<bool()>& pred) {
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

TEST(RequestKind, OnlyTheNewestTokenIsCurrent) {
    core::RequestKind kind;
    const core::RequestKind copy = kind; // a worker's copy sees the same counter
    const auto first = kind.start();
    const auto second = kind.start();
    EXPECT_FALSE(copy.is_current(first));
    EXPECT_TRUE(copy.is_current(second));
    kind.drop();
    EXPECT_FALSE(copy.is_current(second));
}

TEST(JobRunner, ResultsArriveOnTheContextsThread) {
    core::JobRunner runner;
    QObject context;
    std::vector<int> results;
    for (int i = 0; i < 20; ++i)
        runner.run(core::JobRunner::Lane::Network, [i, &context, &results] {
            const bool on_worker = QThread::currentThread() != context.thread();
            core::JobRunner::post(&context, [i, on_worker, &context, &results] {
                EXPECT_TRUE(on_worker);
                EXPECT_EQ(QThread::currentThread(), context.thread());
                results.push_back(i);
            });
        });
    ASSERT_TRUE(wait_for([&] { return results.size() == 20; }));
    runner.shutdown();
}

// A listening socket that never answers: an HTTP request to it waits for its whole limit.
class SilentPeer {
  public:
    SilentPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t length = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    ~SilentPeer() { ::close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(JobRunner, ShutdownAbandonsWaitsAndDropsQueuedJobs) {
    SilentPeer peer;
    std::atomic<int> started{0}, failed{0}, ran_after{0};
    {
        core::JobRunner runner;
        // More jobs than the lane has threads: some stay queued.
        for (int i = 0; i < 20; ++i)
            runner.run(core::JobRunner::Lane::Network, [&] {
                ++started;
                try {
                    upnp::http_get(peer.url(), 60.0); // far beyond any test's patience
                } catch (const upnp::Error&) {
                    ++failed;
                }
            });
        while (started.load() < 8)
            std::this_thread::yield();
        runner.shutdown(); // returns only when every running job has ended
        runner.run(core::JobRunner::Lane::Network, [&] { ++ran_after; });
    }
    EXPECT_EQ(failed.load(), started.load()) << "every started wait was abandoned";
    EXPECT_LT(started.load(), 20) << "queued jobs never ran";
    EXPECT_EQ(ran_after.load(), 0);
}

TEST(JobRunner, CancelFlagAbandonsOneJob) {
    SilentPeer peer;
    core::JobRunner runner;
    QObject context;
    auto cancel = core::make_cancel_flag();
    std::string failure;
    std::atomic<bool> started{false};
    runner.run(
        core::JobRunner::Lane::Network,
        [&] {
            started = true;
            try {
                upnp::http_get(peer.url(), 60.0);
            } catch (const upnp::Error& e) {
                core::JobRunner::post(&context,
                                      [&failure, text = std::string(e.what())] { failure = text; });
            }
        },
        cancel);
    while (!started)
        std::this_thread::yield();
    cancel->store(true);
    ASSERT_TRUE(wait_for([&] { return !failure.empty(); }));
    EXPECT_NE(failure.find("cancelled"), std::string::npos) << failure;
}

} // namespace
