#pragma once

// Small pieces the server-side tests build their folders of, and count their requests with.

#include <cstddef>
#include <string>
#include <utility>

#include "fake_devices.h"

namespace fake {

inline FakeObject folder_object(std::string id, std::string title) {
    FakeObject o;
    o.container = true;
    o.upnp_class = "object.container.storageFolder";
    o.id = std::move(id);
    o.title = std::move(title);
    return o;
}

// How many times the device was asked to GET this path.
inline std::size_t gets_of(const FakeDevice& device, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : device.requests())
        if (r.method == "GET" && r.path == path)
            ++n;
    return n;
}

} // namespace fake
