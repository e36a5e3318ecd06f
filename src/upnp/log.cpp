#include "upnp/log.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace upnp {

namespace {

// Read on every request from any thread, replaced rarely: a shared handle behind a mutex that is
// held only to copy it, so a slow sink never blocks another thread's logging.
std::mutex sink_mutex;
std::shared_ptr<const LogSink> current_sink;
std::atomic<bool> sink_installed{false};

std::shared_ptr<const LogSink> sink() {
    const std::lock_guard<std::mutex> lock(sink_mutex);
    return current_sink;
}

} // namespace

void set_log_sink(LogSink sink) {
    auto installed = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    const std::lock_guard<std::mutex> lock(sink_mutex);
    current_sink = std::move(installed);
    sink_installed.store(current_sink != nullptr, std::memory_order_release);
}

bool log_enabled() {
    return sink_installed.load(std::memory_order_acquire);
}

void log_line(LogArea area, LogLevel level, const std::function<std::string()>& text) {
    if (!log_enabled())
        return;
    const auto to = sink();
    if (!to)
        return;
    try {
        (*to)(area, level, text());
    } catch (...) {
        // A log line is never worth the operation it describes.
    }
}

} // namespace upnp
