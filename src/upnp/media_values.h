#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace upnp {

inline constexpr std::int64_t NO_TRACK_NUMBER = 999999;
// The longest time taken as real: a week. Longer ones (a RelTime of 999999:59:59) read as 0,
// not known, like unreadable ones.
inline constexpr std::int64_t MAX_TIME_SECONDS = 7 * 24 * 3600;

// "h:m:s[.f]" to whole seconds, truncated toward zero; 0 when unreadable or longer than
// MAX_TIME_SECONDS either way. A minus before the hours makes the whole time negative.
std::int64_t time_to_seconds(std::string_view value);
// False for a time text that reads as negative or longer than MAX_TIME_SECONDS: a duration or
// position a device cannot mean, which readers replace by "" (not known). True otherwise,
// unreadable texts included (they read as 0 already).
bool is_honest_time(std::string_view value);
// "m:ss", or "h:mm:ss" from one hour up; negative counts as 0.
std::string seconds_to_time(std::int64_t seconds);
// Integer before the first '/', trimmed; 999999 when empty or unreadable.
std::int64_t numeric_track_number(std::string_view value);

} // namespace upnp
