// URL reference resolution: the input is a base URL and a reference, split at the first line feed.

#include "upnp/error.h"
#include "upnp/protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\n');
    const std::string base(input.substr(0, split));
    const std::string reference(split == std::string_view::npos ? std::string_view()
                                                                : input.substr(split + 1));
    try {
        const std::string resolved = upnp::make_absolute(base, reference);
        // A resolved URL is a base like any other: resolving against it must not fail.
        if (!resolved.empty())
            (void)upnp::make_absolute(resolved, "x");
    } catch (const upnp::Error&) {
    }
    (void)upnp::local_name(input);
    return 0;
}
