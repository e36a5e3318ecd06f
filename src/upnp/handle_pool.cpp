#include "upnp/handle_pool.h"

#include "upnp/error.h"

#include <chrono>
#include <list>
#include <mutex>
#include <utility>

namespace upnp::detail {

namespace {

using Clock = std::chrono::steady_clock;

struct IdleHandle {
    std::string origin;
    CURL* handle;
    Clock::time_point since;
};

class Pool {
  public:
    // An idle handle for origin (the one used last), or nullptr.
    CURL* take(const std::string& origin) {
        std::list<IdleHandle> expired;
        CURL* found = nullptr;
        {
            const std::lock_guard lock(mutex_);
            expired = take_expired(Clock::now());
            for (auto it = idle_.rbegin(); it != idle_.rend(); ++it)
                if (it->origin == origin) {
                    found = it->handle;
                    idle_.erase(std::next(it).base());
                    break;
                }
        }
        close(expired);
        return found;
    }

    void give_back(std::string origin, CURL* handle) {
        std::list<IdleHandle> dropped;
        {
            const std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            dropped = take_expired(now);
            idle_.push_back({std::move(origin), handle, now});
            // The longest idle go first.
            while (idle_.size() > MAX_IDLE_HANDLES)
                dropped.splice(dropped.end(), idle_, idle_.begin());
        }
        close(dropped);
    }

    std::size_t size() {
        const std::lock_guard lock(mutex_);
        return idle_.size();
    }

    void clear() {
        std::list<IdleHandle> all;
        {
            const std::lock_guard lock(mutex_);
            all.swap(idle_);
        }
        close(all);
    }

  private:
    // mutex_ held. idle_ is in the order handles came back, so the expired lead.
    std::list<IdleHandle> take_expired(Clock::time_point now) {
        std::list<IdleHandle> expired;
        while (!idle_.empty() &&
               now - idle_.front().since > std::chrono::seconds(IDLE_HANDLE_SECONDS))
            expired.splice(expired.end(), idle_, idle_.begin());
        return expired;
    }

    // Outside the lock: closing may wait on a socket's shutdown.
    static void close(std::list<IdleHandle>& handles) {
        for (const IdleHandle& idle : handles)
            curl_easy_cleanup(idle.handle);
    }

    std::mutex mutex_;
    std::list<IdleHandle> idle_;
};

// Never destroyed: a worker may still give a handle back while the process exits.
Pool& pool() {
    static Pool* const instance = new Pool;
    return *instance;
}

} // namespace

PooledHandle::PooledHandle(std::string origin) : origin_(std::move(origin)) {
    handle_ = pool().take(origin_);
    if (!handle_)
        handle_ = curl_easy_init();
    if (!handle_)
        throw Error("Cannot start an HTTP request");
}

PooledHandle::~PooledHandle() {
    if (!keep_) {
        curl_easy_cleanup(handle_);
        return;
    }
    // Options point into the finished exchange (buffers, header lists, callbacks' data): none
    // may outlive it. The connections stay.
    curl_easy_reset(handle_);
    pool().give_back(std::move(origin_), handle_);
}

std::size_t idle_handles() {
    return pool().size();
}

void close_idle_handles() {
    pool().clear();
}

} // namespace upnp::detail
