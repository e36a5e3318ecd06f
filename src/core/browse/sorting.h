#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/browse/entries.h"
#include "upnp/content_directory.h"

namespace core {

// Sort key of a folder entry: containers first by lower-cased title, then everything else by
// track-number value and lower-cased title.
using MediaSortKey = std::tuple<int, std::int64_t, std::string>;
// Sort key of an album's track: disc number, track number, lower-cased title.
using AlbumTrackKey = std::tuple<std::int64_t, std::int64_t, std::string>;

// Unicode lower-case mapping of UTF-8 text (thread-safe).
std::string lower_text(const std::string& text);
MediaSortKey media_entry_sort_key(const upnp::MediaEntry& entry);
AlbumTrackKey album_track_sort_key(const upnp::MediaEntry& entry);
// Stable sort of a folder's entries by media_entry_sort_key.
void sort_folder_entries(EntryVector& entries);
// Stable sort of an album's tracks by album_track_sort_key.
void sort_album_tracks(EntryVector& tracks);
// The positions of tracks in the order sort_album_tracks gives them.
std::vector<std::size_t> album_track_order(const EntryVector& tracks);

} // namespace core
