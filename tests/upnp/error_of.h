#pragma once

// The text of the upnp::Error a call throws, for tests that compare the exact words.

#include <functional>
#include <string>

#include "upnp/error.h"

namespace testing_upnp {

inline std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const upnp::Error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace testing_upnp
