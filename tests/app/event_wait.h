#pragma once

// Waiting on the GUI thread while posted results and timers run.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace testing_window {

// Processes events until pred holds or timeout_ms passes.
inline bool wait_until(const std::function<bool()>& pred, int timeout_ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Processes events for a while (to show that something does not happen).
inline void pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// A burst of steps meant to come closer together than a debounce interval. On a busy machine
// one step can come so late that the interval ran out before it: then the burst never happened
// and a test judges nothing from it, but tries it again (see tries_of_a_burst).
class BurstClock {
  public:
    explicit BurstClock(qint64 interval_ms) : interval_ms_(interval_ms) { clock_.start(); }
    // Call right after the step that restarted the debounce.
    void step() { last_ = clock_.elapsed(); }
    // Whether the debounce started by the last step can still be pending; a margin below the
    // interval leaves room for the few milliseconds between the step and this reading.
    bool still_within() const { return clock_.elapsed() - last_ < interval_ms_ * 9 / 10; }
    qint64 since_step() const { return clock_.elapsed() - last_; }

  private:
    QElapsedTimer clock_;
    qint64 interval_ms_;
    qint64 last_ = 0;
};

// How often a test tries a burst before it gives up on a machine too busy to make one.
inline constexpr int tries_of_a_burst = 5;
// The debounce interval a burst test gives the window: long enough that steps a few tens of
// milliseconds apart stay one burst on a loaded two-core machine.
inline constexpr int BURST_DEBOUNCE_MS = 1000;

} // namespace testing_window
