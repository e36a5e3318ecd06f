#pragma once

// The tracks the queue and renderer-rule tests build their queues of.

#include <string>

#include "upnp/content_directory.h"

namespace queue_testing {

// A track named and identified by `id`, fetched from http://127.0.0.1:9/<id>.
inline upnp::MediaEntry track(const std::string& id, const std::string& duration = "") {
    upnp::MediaEntry e;
    e.entry_type = "item";
    e.object_id = id;
    e.title = id;
    e.resource = "http://127.0.0.1:9/" + id;
    e.duration = duration;
    return e;
}

} // namespace queue_testing
