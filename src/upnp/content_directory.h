#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace upnp {

// One res of an item: a way to fetch it (a format, a transcoded copy, a picture).
struct MediaResource {
    std::string uri;
    std::string protocol_info;
    std::string duration;
    std::string size;
    std::string bitrate;
};

// Resources kept per item. Servers list a few (the file, a transcoded copy or two, covers and
// icons); a dozen is generous, and a hostile list must not multiply the memory of a folder.
inline constexpr std::size_t MAX_RESOURCES_PER_ENTRY = 16;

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
    // The parentID the server gave the object; "" when it gave none.
    std::string parent_id{};
    // Every res with a URI, in document order (at most MAX_RESOURCES_PER_ENTRY). resource,
    // duration and protocol_info are those of the first audio one (http-get, audio/*), else of
    // the first that is not an image: a cover listed first is never the track.
    std::vector<MediaResource> resources{};

    bool is_container() const { return entry_type == "container"; }
    bool is_track() const { return entry_type == "item"; }
};

// Children asked for in the first Browse request of a folder. Gerbera 1.1 spends a fixed time on
// each entry of an answer, and more the bigger the folder: for an album of 2000 tracks, 45-80 ms
// per entry on a busy 2-core machine (the whole album in one answer took 129 s, pages of 200 up
// to 11.4 s, pages of 100 up to 7.8 s, pages of 50 up to 4.7 s), so a first page must be small
// to come well within the SOAP time-out there. MiniDLNA answers a page of 50 in a few
// milliseconds. Measured with bench/lab_big_album.
inline constexpr std::size_t BROWSE_PAGE_SIZE = 50;
// Later pages are sized from how long the answer before took, aiming at this many seconds per
// answer: a fast server gets few big requests (MiniDLNA lists 20,000 tracks in 8 instead of
// 400), a slow one small pages that stay far from the time-out.
inline constexpr double BROWSE_PAGE_SECONDS = 2.0;
// Bounds of a page: never below a few entries, never above what a fast server sends in about a
// second and what MiniDLNA would cut anyway (about 4,400 of its entries fill its 2 MiB cap).
inline constexpr std::size_t BROWSE_MIN_PAGE = 10;
inline constexpr std::size_t BROWSE_MAX_PAGE = 5000;
// A page grows at most this many times over the one before, so that one quick answer (a small
// first page, a cached one) does not lead to a page that takes far too long.
inline constexpr std::size_t BROWSE_PAGE_GROWTH = 4;

// The size of the next page after one of page entries was answered in seconds.
std::size_t next_browse_page(std::size_t page, double seconds);

// Entries one browse collects across all its answers. A server may announce billions of
// children; the largest real libraries hold ~100,000 tracks, all listed in one flat "All tracks"
// folder, and at about 1 KB an entry in memory the cap keeps such a folder near 200 MB.
inline constexpr std::size_t MAX_BROWSE_ENTRIES = 200'000;

// Requests one browse may send before it gives up on a server that keeps announcing more
// children: enough for MAX_BROWSE_ENTRIES in pages of the smallest size.
inline constexpr std::size_t MAX_BROWSE_REQUESTS = MAX_BROWSE_ENTRIES / BROWSE_MIN_PAGE + 1;

// Direct children of object_id, in the server's order, asked for in pages (RequestedCount
// BROWSE_PAGE_SIZE first, then sized by next_browse_page), each from where the last answer
// ended, until TotalMatches is reached or a page comes empty (without a usable TotalMatches:
// until a page comes short). Throws upnp::Error when the folder holds more than
// MAX_BROWSE_ENTRIES.
std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id);
// Called after each answer of a browse with every entry read so far and the position of the
// first one this answer added, before the next request goes out.
using BrowsePage =
    std::function<void(const std::vector<MediaEntry>& entries, std::size_t first_new)>;
// The same browse, handing each answer to on_page as it arrives.
std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id,
                               const BrowsePage& on_page);

// How a browse sizes its pages: the size of the next page from the size of the last and the
// seconds its answer took.
using BrowsePageSizer = std::function<std::size_t(std::size_t page, double seconds)>;

// The same with another cap on the entries collected, and pages sized by next_page.
std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id,
                               std::size_t max_entries,
                               const BrowsePageSizer& next_page = next_browse_page,
                               const BrowsePage& on_page = BrowsePage());

// How far a browse has come after an answer: the entries read so far, the TotalMatches the
// server announced (0 when it gave none, or 0) and whether another request follows.
struct BrowseProgress {
    std::size_t read = 0;
    std::size_t total = 0;
    bool more = false;
};
using BrowseProgressed = std::function<void(const BrowseProgress& progress)>;

// The same with another cap on the entries collected, telling on_progress after each answer how
// far it has come (before the next request goes out).
std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id,
                               std::size_t max_entries, const BrowseProgressed& on_progress);

// Properties a server can search on: GetSearchCapabilities' SearchCaps split at its commas, each
// trimmed, empty ones dropped, in the server's order; "*" stands for every property. Empty when
// the server cannot search. Throws upnp::Error as soap_request does.
std::vector<std::string> search_capabilities(const std::string& content_dir_url);

// text as a string literal of a search criterion: in double quotes, with every '"' and '\'
// inside preceded by a backslash, as the ContentDirectory search grammar's escaping asks.
std::string search_literal(std::string_view text);

// "P1 contains "text" or P2 contains "text" ..." over the properties given, in their order.
std::string contains_criteria(const std::vector<std::string>& properties, std::string_view text);

// Objects under container_id (searched at any depth) that match criteria, in the server's order,
// asked for in pages exactly like browse (same sizes, same end, same cap), each handed to on_page
// as it arrives. Sends Search with ContainerID, SearchCriteria, Filter "*", StartingIndex,
// RequestedCount and an empty SortCriteria.
std::vector<MediaEntry> search(const std::string& content_dir_url, const std::string& container_id,
                               const std::string& criteria,
                               const BrowsePage& on_page = BrowsePage());
// The same with another cap on the entries collected, and pages sized by next_page.
std::vector<MediaEntry> search(const std::string& content_dir_url, const std::string& container_id,
                               const std::string& criteria, std::size_t max_entries,
                               const BrowsePageSizer& next_page = next_browse_page,
                               const BrowsePage& on_page = BrowsePage());

// True when a folder's children include a music album (upnp:class
// object.container.album.musicAlbum or a subclass of it): the folder lists albums, whatever its
// title. Gerbera's Artists → <artist> holds "All Songs" and "All - full name" beside them.
bool holds_music_albums(const std::vector<MediaEntry>& children);

// True for a resource a renderer fetches over HTTP as sound: protocol "http-get", MIME audio/*.
bool is_http_audio(const MediaResource& resource);

// The resource to send to a renderer whose GetProtocolInfo Sink lists sink: the first of the
// entry's resources (images never) whose protocol and MIME type a Sink entry accepts ("*"
// matching anything; when both name a DLNA.ORG_PN, the same one), else the first http-get audio
// resource; nullptr when there is neither (the entry's resource is then all there is).
const MediaResource* choose_resource(const MediaEntry& entry, const std::vector<std::string>& sink);

// The item as a DIDL-Lite document for SetAVTransportURI's CurrentURIMetaData, naming res as
// its one resource: what a renderer shows as title, artist, album and cover.
std::string didl_metadata(const MediaEntry& item, const MediaResource& res);

// Entries of a DIDL-Lite text (already decoded); art resolved against content_dir_url.
std::vector<MediaEntry> parse_didl(std::string_view didl, const std::string& content_dir_url);

} // namespace upnp
