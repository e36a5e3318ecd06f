#include "core/playlists/playlist_format.h"

#include <array>
#include <cstdio>
#include <utility>

#include "upnp/media_values.h"
#include "upnp/text.h"

namespace core {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != prefix[i])
            return false;
    return true;
}

// The extension of a URL's path, lower case, without the dot: "" when it has none.
std::string url_extension(std::string_view url) {
    const auto end = url.find_first_of("?#");
    const std::string_view path = url.substr(0, end);
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string out;
    for (char c : path.substr(dot + 1))
        out += lower(c);
    return out;
}

// The MIME types renderers know by the extensions a music library uses.
std::string mime_of(std::string_view url) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> TYPES = {{
        {"mp3", "audio/mpeg"},
        {"flac", "audio/flac"},
        {"ogg", "audio/ogg"},
        {"oga", "audio/ogg"},
        {"opus", "audio/ogg"},
        {"m4a", "audio/mp4"},
        {"aac", "audio/aac"},
        {"wav", "audio/wav"},
        {"aif", "audio/aiff"},
        {"aiff", "audio/aiff"},
        {"wma", "audio/x-ms-wma"},
        {"dsf", "audio/dsf"},
    }};
    const std::string extension = url_extension(url);
    for (const auto& [name, mime] : TYPES)
        if (extension == name)
            return std::string(mime);
    return "*";
}

// A reference as the rest of the program keeps one: trimmed, whole and printable, and holding no
// character XML forbids (a device's never can), else "".
std::string reference(std::string text) {
    text = std::string(upnp::trim_space(text));
    if (!upnp::bound_reference(text) && !upnp::is_clean_xml_bytes(text))
        text.clear();
    return text;
}

// A text cleaned exactly as a device's is once its document was read: the characters XML forbids
// (U+FFFE, U+FFFF), which no device text can hold, become U+FFFD first.
std::string text(std::string_view raw, std::size_t max_bytes) {
    raw = upnp::trim_space(raw);
    if (upnp::is_clean_xml_bytes(raw))
        return upnp::device_text(raw, max_bytes);
    return upnp::device_text(upnp::repair_xml_bytes(raw), max_bytes);
}

} // namespace

bool is_fetchable_url(std::string_view url) {
    std::string_view rest;
    if (starts_with_nocase(url, "http://"))
        rest = url.substr(7);
    else if (starts_with_nocase(url, "https://"))
        rest = url.substr(8);
    else
        return false;
    return !rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#';
}

std::optional<upnp::MediaEntry> playlist_entry(PlaylistTrack track) {
    std::string url = reference(std::move(track.url));
    if (!is_fetchable_url(url))
        return std::nullopt;
    upnp::MediaEntry entry;
    entry.entry_type = "item";
    entry.upnp_class = "object.item.audioItem.musicTrack";
    entry.title = text(track.title, upnp::MAX_TITLE_BYTES);
    entry.artist = text(track.artist, upnp::MAX_TITLE_BYTES);
    entry.album = text(track.album, upnp::MAX_TITLE_BYTES);
    entry.track_number = text(track.track_number, upnp::MAX_VALUE_BYTES);
    entry.duration = duration_text(track.duration_ms);
    // Art is fetched like any device's art: over http or https only.
    entry.album_art = reference(std::move(track.art));
    if (!is_fetchable_url(entry.album_art))
        entry.album_art.clear();
    entry.protocol_info = "http-get:*:" + mime_of(url) + ":*";
    entry.resource = url;
    entry.resources.push_back({std::move(url), entry.protocol_info, entry.duration, {}, {}});
    return entry;
}

void add_playlist_entry(std::vector<upnp::MediaEntry>& entries, upnp::MediaEntry entry,
                        std::size_t line) {
    if (entries.size() >= MAX_PLAYLIST_ENTRIES)
        throw PlaylistError(PlaylistFailure::TooManyEntries,
                            "more than " + std::to_string(MAX_PLAYLIST_ENTRIES) + " tracks", line);
    entries.push_back(std::move(entry));
}

std::string duration_text(std::int64_t milliseconds) {
    // No track lasts less than a second; time_to_seconds would read such a time as not known.
    if (milliseconds < 1000 || milliseconds > upnp::MAX_TIME_SECONDS * 1000)
        return {};
    const std::int64_t seconds = milliseconds / 1000;
    const std::int64_t fraction = milliseconds % 1000;
    char buffer[48];
    if (fraction != 0)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld.%03lld",
                      static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds % 3600 / 60),
                      static_cast<long long>(seconds % 60), static_cast<long long>(fraction));
    else
        std::snprintf(
            buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
    return buffer;
}

std::int64_t duration_milliseconds(std::string_view text) {
    const std::int64_t seconds = upnp::time_to_seconds(text);
    if (seconds <= 0)
        return -1;
    // time_to_seconds keeps whole seconds; XSPF counts milliseconds, so the fraction is read too.
    std::int64_t fraction = 0;
    const auto colon = text.rfind(':');
    const auto point = text.find('.', colon == std::string_view::npos ? 0 : colon);
    if (point != std::string_view::npos) {
        std::int64_t scale = 100;
        for (std::size_t i = point + 1; i < text.size() && scale > 0; ++i, scale /= 10) {
            if (text[i] < '0' || text[i] > '9')
                break;
            fraction += (text[i] - '0') * scale;
        }
    }
    return seconds * 1000 + fraction;
}

std::string playlist_url(const upnp::MediaEntry& entry) {
    if (!entry.resource.empty())
        return reference(entry.resource);
    return entry.resources.empty() ? std::string() : reference(entry.resources.front().uri);
}

} // namespace core
