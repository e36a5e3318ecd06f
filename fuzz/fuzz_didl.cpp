// DIDL-Lite as a server's Browse answer carries it, read into media entries.

#include "upnp/content_directory.h"
#include "upnp/error.h"

#include "bounded.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {
// The sink list handed to choose_resource. It mixes an entry with a DLNA profile, entries open in
// their last field and one with wildcards throughout but for the audio type, so exact and loose
// matches both come into play.
const std::vector<std::string> SINK = {"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3",
                                       "http-get:*:audio/flac:*", "http-get:*:image/jpeg:*",
                                       "*:*:audio/*:*"};
} // namespace

// Parses the input as DIDL-Lite, checks the texts and resources of each entry, then takes the
// chosen resource through a write and read round trip. An upnp::Error ends the run normally
// wherever it is thrown in the block, including while the written metadata is read back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto entries = upnp::parse_didl(text, "http://192.168.1.2:8200/ctl/ContentDir");
        using fuzz_support::check_bounded;
        for (const auto& e : entries) {
            (void)(e.is_container() || e.is_track());
            check_bounded(e.title, upnp::MAX_TITLE_BYTES, "title");
            check_bounded(e.artist, upnp::MAX_TITLE_BYTES, "artist");
            check_bounded(e.album, upnp::MAX_TITLE_BYTES, "album");
            check_bounded(e.entry_type, upnp::MAX_VALUE_BYTES, "entry type");
            check_bounded(e.upnp_class, upnp::MAX_VALUE_BYTES, "class");
            check_bounded(e.track_number, upnp::MAX_VALUE_BYTES, "track number");
            check_bounded(e.disc_number, upnp::MAX_VALUE_BYTES, "disc number");
            check_bounded(e.duration, upnp::MAX_VALUE_BYTES, "duration");
            fuzz_support::check_reference(e.resource, "resource");
            fuzz_support::check_reference(e.album_art, "album art");
            fuzz_support::check_reference(e.protocol_info, "protocol info");
            check_bounded(e.parent_id, upnp::MAX_VALUE_BYTES, "parent id");
            if (e.resources.size() > upnp::MAX_RESOURCES_PER_ENTRY)
                std::abort();
            for (const auto& r : e.resources) {
                if (r.uri.empty())
                    std::abort(); // a res without a usable URI is not kept
                fuzz_support::check_reference(r.uri, "res URI");
                fuzz_support::check_reference(r.protocol_info, "res protocol info");
                check_bounded(r.duration, upnp::MAX_VALUE_BYTES, "res duration");
                check_bounded(r.size, upnp::MAX_VALUE_BYTES, "res size");
                check_bounded(r.bitrate, upnp::MAX_VALUE_BYTES, "res bitrate");
            }
            // What goes to a renderer: one of the item's own resources, which its metadata
            // carries back unchanged.
            const upnp::MediaResource* chosen = upnp::choose_resource(e, SINK);
            // Null means no resource was chosen, so this entry has nothing to carry back, while
            // the entries after it still get their checks.
            if (!chosen)
                continue;
            // The result must point into e.resources itself, not at a copy: with two resources,
            // only the addresses of elements 0 and 1 pass.
            if (chosen < e.resources.data() || chosen >= e.resources.data() + e.resources.size())
                std::abort();
            const auto back =
                upnp::parse_didl(upnp::didl_metadata(e, *chosen), "http://192.168.1.2:8200/");
            // The size is tested first because back[0] does not exist in an empty result. One
            // entry written must come back as exactly one, with its URI and title unchanged.
            if (back.size() != 1 || back[0].resource != chosen->uri || back[0].title != e.title)
                std::abort();
        }
    } catch (const upnp::Error&) {
    }
    return 0;
}
