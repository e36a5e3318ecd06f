#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace upnp {

inline constexpr std::int64_t NO_TRACK_NUMBER = 999999;

// "h:m:s[.f]" to whole seconds, truncated toward zero; 0 when unreadable.
std::int64_t time_to_seconds(std::string_view value);
// "m:ss", or "h:mm:ss" from one hour up; negative counts as 0.
std::string seconds_to_time(std::int64_t seconds);
// Integer before the first '/', trimmed; 999999 when empty or unreadable.
std::int64_t numeric_track_number(std::string_view value);

} // namespace upnp
