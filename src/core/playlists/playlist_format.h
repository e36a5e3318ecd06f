#pragma once

// What both playlist formats share: their bounds, their failure, and how a track read from a file
// becomes a queue entry. No Qt here, so the fuzzers read playlists without it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "upnp/content_directory.h"

namespace core {

// Entries one playlist may hold: the largest real libraries hold about 100,000 tracks
// (MAX_BROWSE_ENTRIES keeps room for twice that in one folder), and a queue of a whole library
// fits. Past it a file is refused rather than cut, so what is read is always the whole list.
inline constexpr std::size_t MAX_PLAYLIST_ENTRIES = 100'000;
// Bytes of one playlist file: 100,000 XSPF tracks with every field and long DLNA URLs take about
// 40 MB; a larger file is no playlist of ours, and is refused before a byte of it is read.
inline constexpr std::int64_t MAX_PLAYLIST_BYTES = std::int64_t{64} << 20;
// Bytes of one M3U line: room for an #EXTINF with an artist and a title at their cap
// (MAX_TITLE_BYTES each) or a URL at MAX_URL_BYTES; the same room an XML element's text gets.
inline constexpr std::size_t MAX_PLAYLIST_LINE_BYTES = 64 * 1024;
// A file is read in pieces of this size: memory stays flat whatever the file holds, and Expat is
// fastest fed this way.
inline constexpr std::size_t PLAYLIST_CHUNK_BYTES = 64 * 1024;

// Why a playlist could not be read or written.
enum class PlaylistFailure {
    UnknownFormat,  // the name ends in no extension of a playlist format
    FolderMissing,  // the folder to save into does not exist
    NoPermission,   // the folder or file may not be written or read
    DiskFull,       // no room left where the file goes
    NotFound,       // the file to read does not exist
    IsFolder,       // the name is a folder's
    TooLarge,       // more than MAX_PLAYLIST_BYTES
    TooManyEntries, // more than MAX_PLAYLIST_ENTRIES
    LineTooLong,    // an M3U line of more than MAX_PLAYLIST_LINE_BYTES
    NotUtf8,        // bytes that are not UTF-8 where the format asks for it
    NotPlaylist,    // neither M3U nor XSPF, or not text at all
    Malformed,      // XML that is not well-formed
    Entities,       // XML that declares entities, which no playlist needs
    System,         // any other failure of the system, in its own words
};

// The one failure of the playlist readers and writers; what() is a sentence fit for a dialog.
// The format readers give an English detail and the line; read_playlist and write_playlist
// throw it again with a translated sentence that names the file.
class PlaylistError : public std::runtime_error {
  public:
    PlaylistError(PlaylistFailure failure, const std::string& what, std::size_t line = 0)
        : std::runtime_error(what), failure_(failure), line_(line) {}
    PlaylistFailure failure() const { return failure_; }
    // The line of the file the failure was found on; 0 when it concerns no line.
    std::size_t line() const { return line_; }

  private:
    PlaylistFailure failure_;
    std::size_t line_;
};

// One track as a playlist file describes it, before it is cleaned.
struct PlaylistTrack {
    std::string url;
    std::string title;
    std::string artist;
    std::string album;
    std::string art;
    std::string track_number;
    std::int64_t duration_ms = -1; // -1: not known
};

// True for an absolute http or https URL with a host: the only ones a renderer can fetch.
bool is_fetchable_url(std::string_view url);

// The track as a playable queue entry, its texts cleaned and bounded exactly as a device's
// (upnp::device_text, upnp::bound_reference; U+FFFE and U+FFFF, which no device's XML can hold,
// replaced or refused as well): a track item with one resource, the URL, whose
// protocolInfo names the MIME type its extension implies ("http-get:*:*:*" when none does), and
// an empty object id. nullopt when the URL is not a fetchable one.
std::optional<upnp::MediaEntry> playlist_entry(PlaylistTrack track);

// Appends entry; throws PlaylistError (TooManyEntries) past MAX_PLAYLIST_ENTRIES.
void add_playlist_entry(std::vector<upnp::MediaEntry>& entries, upnp::MediaEntry entry,
                        std::size_t line);

// Milliseconds as the "H:MM:SS" text MediaEntry holds ("H:MM:SS.mmm" with a fraction); "" when
// shorter than a second or longer than upnp::MAX_TIME_SECONDS.
std::string duration_text(std::int64_t milliseconds);
// A MediaEntry's duration text in milliseconds; -1 when empty, unreadable or not positive.
std::int64_t duration_milliseconds(std::string_view text);

// The URL a playlist names for an entry: its resource, else its first resource's; "" when there
// is none fit to write (not one line of printable text, or holding a character XML forbids).
std::string playlist_url(const upnp::MediaEntry& entry);

} // namespace core
