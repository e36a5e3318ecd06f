// Time texts and track numbers as servers and renderers write them.

#include "upnp/media_values.h"
#include "upnp/text.h"

#include "bounded.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::int64_t seconds = upnp::time_to_seconds(text);
    (void)upnp::seconds_to_time(seconds);
    (void)upnp::numeric_track_number(text);
    (void)upnp::read_integer(upnp::trim_space(text));
    // Times read as known are never negative nor past a week.
    if (upnp::is_honest_time(text) && (seconds < 0 || seconds > upnp::MAX_TIME_SECONDS))
        std::abort();
    // Any text, at a cap taken from its first byte, comes out within the bounds.
    const std::size_t cap = size > 0 ? data[0] : 0;
    fuzz_support::check_bounded(upnp::device_text(text, cap), cap, "device text");
    const std::string repaired = upnp::repair_xml_bytes(text);
    if (!upnp::is_clean_xml_bytes(repaired) || upnp::is_clean_xml_bytes(text) != (repaired == text))
        std::abort();
    return 0;
}
