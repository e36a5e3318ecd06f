#include "core/job_runner.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

#include "upnp/protocol.h"

namespace core {

namespace {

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

JobRunner::~JobRunner() { shutdown(); }

QThreadPool* JobRunner::pool(Lane lane) const {
    switch (lane) {
    case Lane::Network: return network_.get();
    case Lane::Art: return art_.get();
    case Lane::Decode: return decode_.get();
    }
    return network_.get();
}

void JobRunner::run(Lane lane, std::function<void()> work, CancelFlag cancel) {
    if (stopping())
        return;
    if (!cancel)
        cancel = make_cancel_flag();
    pool(lane)->start([this, work = std::move(work), cancel = std::move(cancel)] {
        {
            const std::lock_guard lock(mutex_);
            if (stopping())
                return;
            running_.insert(cancel);
        }
        const upnp::CancelScope scope(cancel.get());
        try {
            work();
        } catch (...) {
            // Jobs report their own failures by posting; nothing may escape a pool thread.
        }
        const std::lock_guard lock(mutex_);
        running_.erase(cancel);
    });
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
}

} // namespace core
