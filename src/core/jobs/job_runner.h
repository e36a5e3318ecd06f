#pragma once

// Every network and image job of the program runs here, on a few long-lived pool threads; no
// controller or window starts a thread of its own. (Inside one job, a discovery reads the
// answering devices' descriptions on a few threads of its own, which it joins before it returns.)
// A job gets values in and hands values out by posting them to an object on the GUI thread; a
// result that belongs to a request its kind has moved past is dropped there, by its token.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

class QThreadPool;

namespace core {

// The newest request of one kind (a folder load, a poll, the now-playing art, a cover
// display): starting one makes every older token stale. Copies share the counter, so a worker
// can skip work that nobody wants any more before it begins.
class RequestKind {
  public:
    using Token = std::uint64_t;
    // GUI thread: a new request of this kind; every older token becomes stale.
    Token start() { return latest_->fetch_add(1, std::memory_order_acq_rel) + 1; }
    // No request of this kind is wanted any more.
    void drop() { latest_->fetch_add(1, std::memory_order_acq_rel); }
    Token latest() const { return latest_->load(std::memory_order_acquire); }
    bool is_current(Token token) const { return latest() == token; }

  private:
    std::shared_ptr<std::atomic<Token>> latest_ = std::make_shared<std::atomic<Token>>(0);
};

// Raised to abandon one job's network waits (see upnp::CancelScope).
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
inline CancelFlag make_cancel_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

class JobRunner {
  public:
    enum class Lane {
        // Requests somebody waits for, polls and discovery. Each wait in them is bounded
        // (10 s for SOAP), so a few hung devices cannot hold all of it for long.
        Network,
        // Art downloads: a few at once, so a grid of hundreds of albums neither floods the
        // server nor queues ahead of the requests a user waits for.
        Art,
        // Decoding and resampling: CPU work, one per core.
        Decode,
    };

    JobRunner();
    ~JobRunner(); // shutdown()
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Queues work on a thread of the lane. When cancel is given, raising it abandons the
    // job's network waits; shutdown raises it for every running job. A job that has not
    // started when shutdown begins never runs. Exceptions leaving work are swallowed.
    void run(Lane lane, std::function<void()> work, CancelFlag cancel = {});

    // Drops every queued job, abandons the network waits of the running ones and waits until
    // they have ended (about a second at most: network waits notice within that). Idempotent.
    void shutdown();
    bool stopping() const { return stopping_.load(std::memory_order_acquire); }

    // Runs f on context's thread at a later turn of its event loop; dropped when context is
    // gone by then. Callable from any thread while context lives; the runner is shut down
    // before the objects its jobs post to are destroyed.
    template <class F> static void post(QObject* context, F&& f) {
        QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
    }

  private:
    QThreadPool* pool(Lane lane) const;
    std::unique_ptr<QThreadPool> network_;
    std::unique_ptr<QThreadPool> art_;
    std::unique_ptr<QThreadPool> decode_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::set<std::shared_ptr<std::atomic<bool>>> running_; // flags of the jobs in flight
};

} // namespace core
