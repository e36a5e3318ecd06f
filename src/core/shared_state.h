#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upnp/content_directory.h"
#include "upnp/discovery.h"

namespace core {

using DevicePtr = std::shared_ptr<const upnp::UPnPDevice>;

// How a device that moved (restarted on other ports, got another address) is found again: its
// record at the new place, or nothing. Controllers search for its UDN; tests give their own.
using Relocate = std::function<std::optional<upnp::UPnPDevice>(const upnp::UPnPDevice&)>;
// Searches for the device's UDN on every usable interface (upnp::relocate_device).
std::optional<upnp::UPnPDevice> relocate_by_udn(const upnp::UPnPDevice& device);
// The same device in two records: by UDN where both have one, else by description location.
bool same_device(const upnp::UPnPDevice& a, const upnp::UPnPDevice& b);
// "10.0.0.5:1581" of "http://10.0.0.5:1581/description.xml": where a device is, as texts say it.
std::string host_and_port(const std::string& url);
using EntryVector = std::vector<upnp::MediaEntry>;

// An atomically replaceable handle to an unchanging device record. Copies share one slot, so a
// worker holding a copy reads the window's current choice even while the GUI thread replaces it
// (and even after the window is gone). A plain lock guards the slot: std::atomic<shared_ptr>
// in g++ 12 releases its internal lock with a relaxed store, a real race on weaker CPUs.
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

// Reads a row id back: decimal digits only, no sign, no leading zeros, in range.
bool parse_row_id(std::string_view id, std::size_t count, std::size_t& position);

// A folder's entries in display order, shared read-only by the window's fields and the list
// model, so a large folder is held once.
class EntryList {
  public:
    EntryList() : entries_(std::make_shared<const EntryVector>()) {}
    explicit EntryList(std::shared_ptr<const EntryVector> entries) : entries_(std::move(entries)) {}
    std::size_t size() const { return entries_->size(); }
    bool empty() const { return entries_->empty(); }
    const upnp::MediaEntry& operator[](std::size_t i) const { return (*entries_)[i]; }
    const upnp::MediaEntry& at(std::size_t i) const { return entries_->at(i); }
    EntryVector::const_iterator begin() const { return entries_->begin(); }
    EntryVector::const_iterator end() const { return entries_->end(); }
    const std::shared_ptr<const EntryVector>& shared() const { return entries_; }

  private:
    std::shared_ptr<const EntryVector> entries_;
};

// The map from list-view row id ("0", "1", ...) to the entry behind the row.
class RowEntries {
  public:
    void assign(std::shared_ptr<const EntryVector> entries) { entries_ = std::move(entries); }
    void clear() { entries_.reset(); }
    std::size_t size() const { return entries_ ? entries_->size() : 0; }
    bool empty() const { return size() == 0; }
    // The entry of a row id, or nullptr when the id is not a row of the list.
    const upnp::MediaEntry* find(std::string_view row_id) const;
    bool contains(std::string_view row_id) const { return find(row_id) != nullptr; }
    const upnp::MediaEntry& at(std::string_view row_id) const;

  private:
    std::shared_ptr<const EntryVector> entries_;
};

// The albums of a folder for the cover grid: its container rows, read from the folder's own
// shared entries rather than copied (a folder of 50,000 albums would take a quarter of a second
// of the GUI thread to copy).
class AlbumList {
  public:
    AlbumList() = default;
    AlbumList(std::shared_ptr<const EntryVector> rows, std::vector<int> albums)
        : rows_(std::move(rows)), albums_(std::move(albums)) {}

    std::size_t size() const { return albums_.size(); }
    bool empty() const { return albums_.empty(); }
    const upnp::MediaEntry& operator[](std::size_t position) const {
        return (*rows_)[static_cast<std::size_t>(albums_[position])];
    }

    class const_iterator {
      public:
        const_iterator(const AlbumList* list, std::size_t at) : list_(list), at_(at) {}
        const upnp::MediaEntry& operator*() const { return (*list_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

      private:
        const AlbumList* list_;
        std::size_t at_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, albums_.size()}; }

  private:
    std::shared_ptr<const EntryVector> rows_;
    std::vector<int> albums_; // row of each album
};

} // namespace core
