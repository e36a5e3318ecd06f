#pragma once

// Saving the queue as a playlist file and opening one into entries: extended M3U (.m3u, .m3u8)
// and XSPF (.xspf). Every failure is a PlaylistError whose text names the file and says why.

#include <QString>

#include <vector>

#include "core/playlists/playlist_format.h"
#include "upnp/content_directory.h"

namespace core {

// Writes the entries to path in the format its extension names (case aside: .m3u and .m3u8 give
// extended M3U, .xspf XSPF), in their order. The file is written beside the target and renamed
// over it once complete, so a failure leaves what was there before untouched. Throws
// PlaylistError: UnknownFormat, TooManyEntries, FolderMissing, NoPermission, DiskFull, IsFolder or
// System.
void write_playlist(const QString& path, const std::vector<upnp::MediaEntry>& entries);

// The playable entries of the playlist at path, all or nothing. The format is found from the
// content (#EXTM3U first, or an XML document), the extension deciding for plain M3U; the file is
// read in pieces, after its size was checked. Throws PlaylistError: NotFound, IsFolder,
// NoPermission, TooLarge, TooManyEntries, LineTooLong, NotUtf8, NotPlaylist, Malformed, Entities
// or System.
std::vector<upnp::MediaEntry> read_playlist(const QString& path);

} // namespace core
