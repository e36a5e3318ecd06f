#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace upnp {

// One container or item of a DIDL-Lite Browse result. Never changed once built.
struct MediaEntry {
    std::string entry_type;
    std::string object_id;
    std::string title;
    std::string upnp_class;
    std::string resource;
    std::string artist;
    std::string album;
    std::string track_number;
    std::string disc_number;
    std::string duration;
    std::string album_art;
    std::string protocol_info;

    bool is_container() const { return entry_type == "container"; }
    bool is_track() const { return entry_type == "item"; }
};

// Children asked for per Browse request. Gerbera 1.1 spends a fixed time on each entry of an
// answer, and more the bigger the folder: for an album of 2000 tracks, 45-80 ms per
// entry on a busy 2-core machine (the whole album in one answer took 129 s, pages of 200 up to
// 11.4 s, pages of 100 up to 7.8 s, pages of 50 up to 4.7 s). A page must come well within the
// SOAP time-out there. MiniDLNA costs a few milliseconds per extra request. Measured with
// bench/lab_big_album.
inline constexpr std::size_t BROWSE_PAGE_SIZE = 50;

// Follow-up requests a browse may send after the first before it gives up on a server
// that keeps announcing more children.
inline constexpr int MAX_BROWSE_REQUESTS = 1000;

// Direct children of object_id, in the server's order, asked for in pages of BROWSE_PAGE_SIZE
// (RequestedCount), each from where the last answer ended, until TotalMatches is reached or a
// page comes empty (without a usable TotalMatches: until a page comes short).
std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id);

// True when a folder's children include a music album (upnp:class
// object.container.album.musicAlbum or a subclass of it): the folder lists albums, whatever its
// title. Gerbera's Artists → <artist> holds "All Songs" and "All - full name" beside them.
bool holds_music_albums(const std::vector<MediaEntry>& children);

// Entries of a DIDL-Lite text (already decoded); art resolved against content_dir_url.
std::vector<MediaEntry> parse_didl(std::string_view didl, const std::string& content_dir_url);

} // namespace upnp
