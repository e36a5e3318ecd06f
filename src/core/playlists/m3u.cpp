#include "core/playlists/m3u.h"

#include <cstring>
#include <utility>

#include "upnp/media_values.h"
#include "upnp/text.h"
#include "upnp/xml.h"

namespace core {

namespace {

constexpr std::string_view EXTM3U = "#EXTM3U";
constexpr std::string_view EXTINF = "#EXTINF:";
constexpr std::string_view EXTALB = "#EXTALB:";
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view SEPARATOR = " - ";

// A text on one line: device texts may hold line feeds (and tabs, which M3U takes as they are).
std::string one_line(std::string_view text) {
    std::string out = upnp::device_text(text, upnp::MAX_TITLE_BYTES);
    for (char& c : out)
        if (c == '\n' || c == '\r')
            c = ' ';
    return out;
}

// Bytes that no text file holds: NUL and C0 controls beyond tab, line and page breaks and the
// end-of-file mark old DOS editors left.
bool is_binary(std::string_view line) {
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' &&
            byte != '\v' && byte != 0x1A)
            return true;
    }
    return false;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// "-1", "225", "225.5" as milliseconds of whole seconds, the unit M3U counts in; -1 when not a
// positive length.
std::int64_t extinf_milliseconds(std::string_view text) {
    std::int64_t seconds = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        seconds = seconds * 10 + (text[i] - '0');
        if (seconds > upnp::MAX_TIME_SECONDS)
            return -1;
    }
    return i > 0 && seconds > 0 ? seconds * 1000 : -1;
}

// The comma that ends the length and attributes of an #EXTINF (IPTV lists put quoted attributes
// such as tvg-name="A, B" before it); npos when there is none.
std::size_t info_comma(std::string_view info) {
    bool quoted = false;
    for (std::size_t i = 0; i < info.size(); ++i) {
        if (info[i] == '"')
            quoted = !quoted;
        else if (info[i] == ',' && !quoted)
            return i;
    }
    return std::string_view::npos;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A title for a track no #EXTINF names: the URL's file name, decoded, without its extension.
std::string title_from_url(std::string_view url) {
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    path = path.substr(path.rfind('/') + 1);
    path = path.substr(0, path.rfind('.'));
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const int high = i + 2 < path.size() && path[i] == '%' ? hex_digit(path[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(path[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

} // namespace

std::string m3u_text(const std::vector<upnp::MediaEntry>& entries) {
    std::string out(EXTM3U);
    out += '\n';
    std::string album;
    for (const auto& entry : entries) {
        const std::string url = playlist_url(entry);
        if (url.empty())
            continue; // a reference that is not one line of text plays nothing
        const std::int64_t milliseconds = duration_milliseconds(entry.duration);
        out += EXTINF;
        out += std::to_string(milliseconds < 0 ? -1 : milliseconds / 1000);
        out += ',';
        if (!entry.artist.empty()) {
            out += one_line(entry.artist);
            out += SEPARATOR;
        }
        out += one_line(entry.title);
        out += '\n';
        if (entry.album != album) {
            album = entry.album;
            out += EXTALB;
            out += one_line(album);
            out += '\n';
        }
        out += url;
        out += '\n';
    }
    return out;
}

void M3uReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (pending_.size() + piece.size() > MAX_PLAYLIST_LINE_BYTES)
            throw PlaylistError(PlaylistFailure::LineTooLong,
                                "a line longer than " +
                                    std::to_string(MAX_PLAYLIST_LINE_BYTES / 1024) + " KiB",
                                line_ + 1);
        if (end == std::string_view::npos) {
            pending_.append(piece);
            return;
        }
        if (pending_.empty()) {
            read_line(piece);
        } else {
            pending_.append(piece);
            read_line(pending_);
            pending_.clear();
        }
        bytes.remove_prefix(end + 1);
    }
}

std::vector<upnp::MediaEntry> M3uReader::finish() {
    if (!pending_.empty()) {
        read_line(pending_);
        pending_.clear();
    }
    return std::move(entries_);
}

void M3uReader::read_line(std::string_view line) {
    ++line_;
    if (line_ == 1 && line.starts_with(BYTE_ORDER_MARK))
        line.remove_prefix(BYTE_ORDER_MARK.size());
    if (is_binary(line))
        throw PlaylistError(PlaylistFailure::NotPlaylist, "bytes that no text holds", line_);
    std::string decoded;
    if (!upnp::is_valid_utf8(line)) {
        if (!legacy_8bit_)
            throw PlaylistError(PlaylistFailure::NotUtf8, "text that is not UTF-8", line_);
        decoded = latin1_to_utf8(line);
        line = decoded;
    }
    line = upnp::trim_space(line);
    if (line.empty() || line == EXTM3U)
        return;
    if (line.starts_with(EXTINF))
        return read_info(line.substr(EXTINF.size()));
    if (line.starts_with(EXTALB)) {
        album_ = std::string(line.substr(EXTALB.size()));
        return;
    }
    if (line.starts_with('#'))
        return; // a comment, or a directive no queue entry holds
    read_url(line);
}

void M3uReader::read_info(std::string_view info) {
    track_ = PlaylistTrack();
    has_info_ = true;
    const auto comma = info_comma(info);
    const std::string_view length = upnp::trim_space(info.substr(0, info.find_first_of(" \t,")));
    track_.duration_ms = extinf_milliseconds(length);
    if (comma == std::string_view::npos)
        return;
    const std::string_view display = upnp::trim_space(info.substr(comma + 1));
    // Players write "Artist - Title"; a title may hold the separator again, an artist rarely.
    const auto separator = display.find(SEPARATOR);
    if (separator == std::string_view::npos) {
        track_.title = std::string(display);
        return;
    }
    track_.artist = std::string(display.substr(0, separator));
    track_.title = std::string(display.substr(separator + SEPARATOR.size()));
}

void M3uReader::read_url(std::string_view url) {
    PlaylistTrack track = has_info_ ? std::move(track_) : PlaylistTrack();
    track_ = PlaylistTrack();
    has_info_ = false;
    track.url = std::string(url);
    if (track.title.empty() && track.artist.empty())
        track.title = title_from_url(url);
    track.album = album_;
    if (auto entry = playlist_entry(std::move(track)))
        add_playlist_entry(entries_, std::move(*entry), line_);
}

} // namespace core
