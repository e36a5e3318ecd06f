#pragma once

// The invariants every text a device supplies keeps once the network side has read it: valid
// UTF-8, within its cap, no control character but tab and line feed, no bidirectional
// embedding, override or isolate. A fuzzer aborts on the first text that breaks one.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "upnp/text.h"

namespace fuzz_support {

inline void check_bounded(std::string_view text, std::size_t cap, const char* what) {
    if (!upnp::is_bounded_device_text(text, cap)) {
        std::fprintf(stderr, "%s breaks the bounds of device text (%zu bytes, cap %zu)\n", what,
                     text.size(), cap);
        std::abort();
    }
    // What was read once is final: the window bounds what it shows with the same function,
    // and that must neither cut nor mend it a second time.
    if (upnp::device_text(text, cap) != text) {
        std::fprintf(stderr, "%s changes when bounded again (%zu bytes, cap %zu)\n", what,
                     text.size(), cap);
        std::abort();
    }
}

// A reference is kept whole only when it is usable, or dropped: never longer than its cap.
inline void check_reference(std::string_view reference, const char* what) {
    if (!reference.empty())
        check_bounded(reference, upnp::MAX_URL_BYTES, what);
}

} // namespace fuzz_support
