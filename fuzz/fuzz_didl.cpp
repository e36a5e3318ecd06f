// DIDL-Lite as a server's Browse answer carries it, read into media entries.

#include "upnp/content_directory.h"
#include "upnp/error.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto entries = upnp::parse_didl(text, "http://192.168.1.2:8200/ctl/ContentDir");
        for (const auto& e : entries)
            (void)(e.is_container() || e.is_track());
    } catch (const upnp::Error&) {
    }
    return 0;
}
