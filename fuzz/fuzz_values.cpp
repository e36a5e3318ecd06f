// Time texts and track numbers as servers and renderers write them.

#include "upnp/media_values.h"
#include "upnp/text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::int64_t seconds = upnp::time_to_seconds(text);
    (void)upnp::seconds_to_time(seconds);
    (void)upnp::numeric_track_number(text);
    (void)upnp::read_integer(upnp::trim_space(text));
    return 0;
}
