// A NOTIFY body, or a LastChange value on its own: the renderer state the window would get.

#include "upnp/error.h"
#include "upnp/last_change.h"
#include "upnp/renderer_control.h"
#include "upnp/text.h"
#include "upnp/xml.h"

#include "bounded.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(const upnp::LastChange& change) {
    using fuzz_support::check_bounded;
    using fuzz_support::check_reference;
    for (const auto* value : {&change.transport_state, &change.current_track_duration,
                              &change.current_transport_actions})
        if (*value)
            check_bounded(**value, upnp::MAX_VALUE_BYTES, "value");
    for (const auto* uri : {&change.current_track_uri, &change.av_transport_uri})
        if (*uri)
            check_reference(**uri, "URI");
    // The metadata stays raw DIDL-Lite for its own reader, but whole and UTF-8.
    if (change.current_track_metadata &&
        (change.current_track_metadata->size() > upnp::MAX_ELEMENT_TEXT_BYTES ||
         !upnp::is_valid_utf8(*change.current_track_metadata)))
        std::abort();
    if (change.volume && (*change.volume < upnp::MIN_VOLUME || *change.volume > upnp::MAX_VOLUME))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    try {
        check(upnp::read_property_set(received));
    } catch (const upnp::Error&) {
    }
    try {
        check(upnp::read_last_change(received));
    } catch (const upnp::Error&) {
    }
    return 0;
}
