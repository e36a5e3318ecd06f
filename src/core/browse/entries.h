#pragma once

// A folder's entries as the library, the list model and the cover grid share them: held once,
// read by row id or by album.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "upnp/content_directory.h"

namespace core {

// A track with something to play: what the menus play, what drags onto the queue and what an
// album adds.
inline bool playable(const upnp::MediaEntry& entry) {
    return entry.is_track() && !entry.resource.empty();
}

using EntryVector = std::vector<upnp::MediaEntry>;

// Reads a row id back: decimal digits only, no sign, no leading zeros, in range. The position
// of the row; none for an id that is not one.
std::optional<std::size_t> parse_row_id(std::string_view id, std::size_t count);

// A folder's entries in display order, shared read-only by the library and the list model, so
// a large folder is held once.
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
