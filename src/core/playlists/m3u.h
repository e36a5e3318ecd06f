#pragma once

// Extended M3U: "#EXTM3U", then per track an "#EXTINF:<seconds>,<artist> - <title>" line and the
// track's URL. Plain M3U (URLs only) reads too.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/playlists/playlist_format.h"
#include "upnp/content_directory.h"

namespace core {

// The entries as extended M3U in UTF-8, in their order: per entry with a URL an #EXTINF line
// (whole seconds, -1 when not known, as players write an unknown length; the title alone when
// there is no artist), an "#EXTALB:" line when the album differs from the entry before, and the
// URL. Line breaks inside texts become spaces.
std::string m3u_text(const std::vector<upnp::MediaEntry>& entries);

// Reads M3U text fed in pieces of any size. Only http and https URLs make entries; relative paths
// and other schemes are skipped with the #EXTINF before them.
class M3uReader {
  public:
    // legacy_8bit: a line that is not UTF-8 is read as Latin-1, as a ".m3u" file of an older
    // player may be written, rather than refused.
    explicit M3uReader(bool legacy_8bit) : legacy_8bit_(legacy_8bit) {}

    // Throws PlaylistError: LineTooLong, NotUtf8, NotPlaylist (bytes no text holds),
    // TooManyEntries.
    void feed(std::string_view bytes);
    // The entries of the whole text; throws as feed does.
    std::vector<upnp::MediaEntry> finish();

  private:
    void read_line(std::string_view line);
    void read_info(std::string_view info);
    void read_url(std::string_view url);

    bool legacy_8bit_;
    std::string pending_; // the start of a line whose end has not come yet
    std::size_t line_ = 0;
    PlaylistTrack track_;
    bool has_info_ = false;
    std::string album_;
    std::vector<upnp::MediaEntry> entries_;
};

} // namespace core
