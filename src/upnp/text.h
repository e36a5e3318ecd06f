#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace upnp {

// ASCII white space at both ends removed.
std::string_view trim_space(std::string_view text);

// An optional sign and decimal digits, nothing else (no inner spaces, no fraction); nullopt
// when unreadable or outside the 64-bit range.
std::optional<std::int64_t> read_integer(std::string_view text);

} // namespace upnp
