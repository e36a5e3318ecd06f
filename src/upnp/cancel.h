#pragma once

#include <atomic>

namespace upnp {

// While a scope lives, raising its flag (from any thread) abandons the calling thread's HTTP
// exchanges at their next progress check, about once a second at the latest, with an Error;
// an SSDP search stops listening early. Lets a caller that no longer wants an answer get its
// thread back well before the exchange's own time limit.
class CancelScope {
  public:
    explicit CancelScope(const std::atomic<bool>* flag);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

  private:
    const std::atomic<bool>* previous_;
};
// True when the calling thread's current CancelScope has been raised.
bool cancel_requested();

} // namespace upnp
