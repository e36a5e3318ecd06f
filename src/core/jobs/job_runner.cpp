#include "core/jobs/job_runner.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

#include "upnp/protocol.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace core {

namespace {

// Qt's pool hands a job to its thread, and reports the job's end to waitForDone, through
// QMutex, which on Linux waits on futexes ThreadSanitizer cannot see. Both hand-offs are
// stated here for it: queueing releases the job, running acquires it; the job's end releases
// the runner, shutdown acquires it.
#if defined(__SANITIZE_THREAD__)
void handed_over(void* address) {
    __tsan_release(address);
}
void taken_over(void* address) {
    __tsan_acquire(address);
}
#else
void handed_over(void*) {}
void taken_over(void*) {}
#endif

// Sizes of the lanes. Network: the requests one user can have in flight at once (a folder, a
// renderer command, a volume read or send, a poll, a discovery, a few album loads). Art: a few
// downloads at once keeps a server busy without queueing hundreds of connections.
constexpr int NETWORK_THREADS = 8;
constexpr int ART_THREADS = 4;
// A thread with no job ends after this long; the pool starts one again when work comes.
constexpr int IDLE_EXPIRY_MS = 30'000;

std::unique_ptr<QThreadPool> make_pool(int threads) {
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(threads);
    pool->setExpiryTimeout(IDLE_EXPIRY_MS);
    return pool;
}

} // namespace

JobRunner::JobRunner()
    : network_(make_pool(NETWORK_THREADS)), art_(make_pool(ART_THREADS)),
      decode_(make_pool(std::max(1, QThread::idealThreadCount()))) {}

JobRunner::~JobRunner() {
    shutdown();
}

QThreadPool* JobRunner::pool(Lane lane) const {
    switch (lane) {
    case Lane::Network:
        return network_.get();
    case Lane::Art:
        return art_.get();
    case Lane::Decode:
        return decode_.get();
    }
    return network_.get();
}

namespace {

// A queued job, built whole before it is handed to the pool.
class Job : public QRunnable {
  public:
    explicit Job(std::function<void()> body) : body_(std::move(body)) {}
    void run() override {
        taken_over(this);
        body_();
        body_ = nullptr; // what the job holds goes before the pool reports its end
    }

  private:
    std::function<void()> body_;
};

} // namespace

void JobRunner::run(Lane lane, std::function<void()> work, CancelFlag cancel) {
    if (stopping())
        return;
    if (!cancel)
        cancel = make_cancel_flag();
    auto* job = new Job([this, work = std::move(work), cancel = std::move(cancel)]() mutable {
        {
            const std::lock_guard lock(mutex_);
            if (stopping()) {
                work = nullptr;
                handed_over(this);
                return;
            }
            running_.insert(cancel);
        }
        {
            const upnp::CancelScope scope(cancel.get());
            try {
                work();
            } catch (...) {
                // Jobs report their own failures by posting; nothing may escape a pool thread.
            }
            work = nullptr;
        }
        const std::lock_guard lock(mutex_);
        running_.erase(cancel);
        handed_over(this);
    });
    handed_over(job);
    pool(lane)->start(job); // the pool owns and deletes it
}

void JobRunner::shutdown() {
    {
        const std::lock_guard lock(mutex_);
        stopping_.store(true, std::memory_order_release);
        for (const auto& flag : running_)
            flag->store(true, std::memory_order_release);
    }
    for (QThreadPool* p : {network_.get(), art_.get(), decode_.get()}) {
        p->clear();
    }
    for (QThreadPool* p : {network_.get(), art_.get(), decode_.get()})
        p->waitForDone();
    taken_over(this);
}

} // namespace core
