/*
 * Holds the program's name and version, the SSDP multicast address and port, and the UPnP type
 * names as compile-time constants.
 */
#pragma once

namespace upnp {

inline constexpr const char* APP_NAME = "Tovalis";
inline constexpr const char* APP_VERSION = "1.2";
// Spells out APP_NAME and APP_VERSION again as one literal, so a version change must be made in
// both places.
inline constexpr const char* USER_AGENT = "Tovalis/1.2";

inline constexpr const char* SSDP_ADDR = "239.255.255.250";
inline constexpr int SSDP_PORT = 1900;

inline constexpr const char* CONTENT_SERVICE = "urn:schemas-upnp-org:service:ContentDirectory:1";
inline constexpr const char* AVT_SERVICE = "urn:schemas-upnp-org:service:AVTransport:1";
inline constexpr const char* RC_SERVICE = "urn:schemas-upnp-org:service:RenderingControl:1";
inline constexpr const char* CM_SERVICE = "urn:schemas-upnp-org:service:ConnectionManager:1";

inline constexpr const char* MEDIA_SERVER_TYPE = "urn:schemas-upnp-org:device:MediaServer:1";
inline constexpr const char* MEDIA_RENDERER_TYPE = "urn:schemas-upnp-org:device:MediaRenderer:1";

} // namespace upnp
