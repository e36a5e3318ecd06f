#pragma once

#include <cstddef>
#include <functional>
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

// Follow-up requests a browse may send after the first before it gives up on a server
// that keeps announcing more children.
inline constexpr int MAX_BROWSE_REQUESTS = 1000;

// Direct children of object_id, in the server's order. A server that announces more children
// than one answer holds is asked again from where the last answer ended.
std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id);

// Called after each answer of a browse with every entry read so far and the position of the
// first one this answer added, before the next request goes out.
using BrowsePage = std::function<void(const std::vector<MediaEntry>& entries, std::size_t first_new)>;
// The same browse, handing each answer to on_page as it arrives.
std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id,
                               const BrowsePage& on_page);

// Entries of a DIDL-Lite text (already decoded); art resolved against content_dir_url.
std::vector<MediaEntry> parse_didl(std::string_view didl, const std::string& content_dir_url);

} // namespace upnp
