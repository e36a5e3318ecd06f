/*
 * Keeps one flag pointer per thread; each scope restores the pointer it replaced, so nested scopes
 * must end innermost first.
 */
#include "upnp/cancel.h"

namespace upnp {

namespace {
thread_local const std::atomic<bool>* t_cancel = nullptr;
} // namespace

CancelScope::CancelScope(const std::atomic<bool>* flag) : previous_(t_cancel) {
    t_cancel = flag;
}
CancelScope::~CancelScope() {
    t_cancel = previous_;
}
bool cancel_requested() {
    return t_cancel && t_cancel->load(std::memory_order_acquire);
}

} // namespace upnp
