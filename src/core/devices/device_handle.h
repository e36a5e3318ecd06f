#pragma once

#include <memory>
#include <mutex>

#include "upnp/discovery.h"

namespace core {

using DevicePtr = std::shared_ptr<const upnp::UPnPDevice>;

// An atomically replaceable handle to an unchanging device record. Copies share one slot, so a
// worker holding a copy reads the controller's current choice even while the GUI thread
// replaces it (and even after the controller is gone). A plain lock guards the slot:
// std::atomic<shared_ptr> in g++ 12 releases its internal lock with a relaxed store, a real race on
// weaker CPUs.
class DeviceHandle {
  public:
    DeviceHandle() : slot_(std::make_shared<Slot>()) {}
    DevicePtr load() const {
        std::lock_guard lock(slot_->mutex);
        return slot_->device;
    }
    void store(DevicePtr device) {
        std::lock_guard lock(slot_->mutex);
        slot_->device.swap(device);
        // The previous record, if this held its last reference, is released outside the lock.
    }
    explicit operator bool() const { return static_cast<bool>(load()); }

  private:
    struct Slot {
        std::mutex mutex;
        DevicePtr device;
    };
    std::shared_ptr<Slot> slot_;
};

} // namespace core
