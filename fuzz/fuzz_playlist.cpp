// Playlist files as any player, or anyone, may write them: M3U and XSPF, fed in two pieces split
// where the input's first byte says, so that every boundary of a line or a character is tried.

#include "core/playlists/m3u.h"
#include "core/playlists/playlist_format.h"
#include "core/playlists/xspf.h"
#include "upnp/media_values.h"

#include "bounded.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using Entries = std::vector<upnp::MediaEntry>;

template <typename Reader> std::optional<Entries> read(Reader& reader, std::string_view text) {
    const std::size_t cut = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % text.size();
    try {
        reader.feed(text.substr(0, cut));
        reader.feed(text.substr(cut));
        return reader.finish();
    } catch (const core::PlaylistError&) {
        return std::nullopt;
    }
}

// Every entry is a playable track with one fetchable URL and texts within a device's bounds.
void check(const Entries& entries) {
    using fuzz_support::check_bounded;
    if (entries.size() > core::MAX_PLAYLIST_ENTRIES)
        std::abort();
    for (const auto& e : entries) {
        if (!e.is_track() || !e.object_id.empty() || e.resources.size() != 1 ||
            e.resources[0].uri != e.resource || !core::is_fetchable_url(e.resource))
            std::abort();
        fuzz_support::check_reference(e.resource, "URL");
        fuzz_support::check_reference(e.album_art, "art");
        check_bounded(e.title, upnp::MAX_TITLE_BYTES, "title");
        check_bounded(e.artist, upnp::MAX_TITLE_BYTES, "artist");
        check_bounded(e.album, upnp::MAX_TITLE_BYTES, "album");
        check_bounded(e.track_number, upnp::MAX_VALUE_BYTES, "track number");
        check_bounded(e.duration, upnp::MAX_VALUE_BYTES, "duration");
        if (!e.duration.empty() && upnp::time_to_seconds(e.duration) <= 0)
            std::abort();
    }
}

// What was read and written again reads the same: every text in XSPF, the URLs in M3U (whose
// "artist - title" cannot always be told apart).
void check_written_again(const Entries& entries) {
    core::XspfReader xspf;
    const auto from_xspf = read(xspf, core::xspf_text(entries));
    core::M3uReader m3u(false);
    const auto from_m3u = read(m3u, core::m3u_text(entries));
    if (!from_xspf || !from_m3u || from_xspf->size() != entries.size() ||
        from_m3u->size() != entries.size())
        std::abort();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& a = entries[i];
        const auto& b = (*from_xspf)[i];
        if (a.resource != b.resource || a.title != b.title || a.artist != b.artist ||
            a.album != b.album || a.duration != b.duration || a.album_art != b.album_art ||
            (*from_m3u)[i].resource != a.resource)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    core::M3uReader m3u(size % 2 == 0);
    core::XspfReader xspf;
    for (const auto& entries : {read(m3u, text), read(xspf, text)}) {
        if (!entries)
            continue;
        check(*entries);
        check_written_again(*entries);
    }
    return 0;
}
