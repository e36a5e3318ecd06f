// DIDL-Lite as a server's Browse answer carries it, read into media entries.

#include "upnp/content_directory.h"
#include "upnp/error.h"

#include "bounded.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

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
        }
    } catch (const upnp::Error&) {
    }
    return 0;
}
