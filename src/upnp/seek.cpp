/*
 * Turns a number of seconds into a track time and sends it to the renderer as a Seek.
 */
#include "upnp/seek.h"

#include <algorithm>
#include <cstdio>

#include "upnp/constants.h"
#include "upnp/renderer_control.h"

namespace upnp {

std::string seek_target(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    char text[32];
    // 3725 gives "1:02:05": 3725 / 3600 is 1, 62 % 60 is 2 and 3725 % 60 is 5.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

void renderer_seek(const UPnPDevice& renderer, std::int64_t seconds) {
    renderer_action(renderer, AVT_SERVICE, "Seek",
                    {{"InstanceID", "0"}, {"Unit", "REL_TIME"}, {"Target", seek_target(seconds)}});
}

} // namespace upnp
