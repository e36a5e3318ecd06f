// One SSDP answer datagram, read into its headers.

#include "upnp/discovery.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses the input as one SSDP answer and reads its location header, if present. Nothing is
// caught, so an exception from the parser counts as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto headers =
        upnp::parse_ssdp_response(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto it = headers.find("location"); it != headers.end())
        (void)it->second.size();
    return 0;
}
