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

// Follow-up requests a browse may send after the first before it gives up on a server
// that keeps announcing more children.
inline constexpr int MAX_BROWSE_REQUESTS = 1000;

// Entries one browse collects across all its answers. A server may announce billions of
// children; the largest real libraries hold ~100,000 tracks, all listed in one flat "All tracks"
// folder, and at about 1 KB an entry in memory the cap keeps such a folder near 200 MB.
inline constexpr std::size_t MAX_BROWSE_ENTRIES = 200'000;

// Direct children of object_id, in the server's order. A server that announces more children
// than one answer holds is asked again from where the last answer ended. Throws upnp::Error when
// the folder holds more than MAX_BROWSE_ENTRIES.
std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id);
// The same with another cap on the entries collected.
std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id,
                               std::size_t max_entries);

// Entries of a DIDL-Lite text (already decoded); art resolved against content_dir_url.
std::vector<MediaEntry> parse_didl(std::string_view didl, const std::string& content_dir_url);

} // namespace upnp
