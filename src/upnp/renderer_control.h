#pragma once

#include <cstdint>
#include <string>

#include "upnp/discovery.h"
#include "upnp/protocol.h"

namespace upnp {

struct TransportInfo {
    std::string state;
    std::string status;
};

struct PositionInfo {
    std::string track;
    std::string duration;
    std::string uri;
    std::string rel_time;
    std::string abs_time;
};

// Sends one action to the renderer's control URL for service; the answer text unparsed.
std::string renderer_action(const UPnPDevice& renderer, const std::string& service,
                            const std::string& action, const Arguments& arguments);

void set_transport_uri(const UPnPDevice& renderer, const std::string& uri);
void renderer_play(const UPnPDevice& renderer);
void renderer_pause(const UPnPDevice& renderer);
void renderer_stop(const UPnPDevice& renderer);
TransportInfo renderer_get_transport_info(const UPnPDevice& renderer);
PositionInfo renderer_get_position_info(const UPnPDevice& renderer);
// The range of RenderingControl's Volume that UPnP defines and every renderer met so far uses.
// A renderer may declare another in its service description, which is not read: a volume
// outside this range is taken as the nearest end of it.
inline constexpr int MIN_VOLUME = 0;
inline constexpr int MAX_VOLUME = 100;

void renderer_set_volume(const UPnPDevice& renderer, int volume);
// CurrentVolume, clamped to MIN_VOLUME..MAX_VOLUME.
int renderer_get_volume(const UPnPDevice& renderer);

// AVTransport Seek to a point of the current track (Unit REL_TIME); negative seconds seek to 0.
void renderer_seek(const UPnPDevice& renderer, std::int64_t seconds);
// Seek's Target: hours unpadded, minutes and seconds two digits ("0:03:07", "12:00:00").
std::string seek_target(std::int64_t seconds);
// RenderingControl GetMute/SetMute of the Master channel.
bool renderer_get_mute(const UPnPDevice& renderer);
void renderer_set_mute(const UPnPDevice& renderer, bool mute);

} // namespace upnp
