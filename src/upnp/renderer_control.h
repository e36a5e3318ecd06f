#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    // TrackMetaData as the renderer sent it (DIDL-Lite, at most MAX_ELEMENT_TEXT_BYTES): what it
    // knows of a track another controller may have sent.
    std::string metadata{};
};

// A request that never reached the renderer, said in words: "Kitchen refused the connection at
// 10.0.0.5:1581", "Kitchen did not answer at 10.0.0.5:1581", "Kitchen could not be reached at
// 10.0.0.5:1581". "" for ConnectionFailure::None.
std::string connection_failure_text(const std::string& device_name, ConnectionFailure failure,
                                    const std::string& address);

// Sends one action to the renderer's control URL for service; the answer text unparsed. A
// request that does not reach the renderer fails with connection_failure_text as its text.
std::string renderer_action(const UPnPDevice& renderer, const std::string& service,
                            const std::string& action, const Arguments& arguments);
// The same under given bounds.
std::string renderer_action(const UPnPDevice& renderer, const std::string& service,
                            const std::string& action, const Arguments& arguments,
                            const RequestLimits& limits);

void set_transport_uri(const UPnPDevice& renderer, const std::string& uri);
// The same with the item's DIDL-Lite (didl_metadata) as CurrentURIMetaData; "" sends it empty.
void set_transport_uri(const UPnPDevice& renderer, const std::string& uri,
                       const std::string& metadata);
// SetNextAVTransportURI: what the renderer plays when the current track ends, without a gap.
void renderer_set_next_uri(const UPnPDevice& renderer, const std::string& uri,
                           const std::string& metadata = "");
// True when a failure of SetAVTransportURI or SetNextAVTransportURI is a renderer refusing the
// metadata sent with the URI: fault 402 (invalid args: a DIDL-Lite it cannot parse), 714
// (illegal MIME type) or 716 (resource not found), which renderers answer to metadata they do
// not take. The same URI may then be sent again with empty metadata.
bool refused_for_metadata(const Error& error);

// Most Sink entries one GetProtocolInfo answer is read for; renderers list a few dozen.
inline constexpr std::size_t MAX_SINK_ENTRIES = 1024;
// ConnectionManager GetProtocolInfo: the Sink list (protocolInfo entries the renderer plays),
// split at its commas, trimmed, in the renderer's order; empty entries, entries longer than
// MAX_VALUE_BYTES and ones with anything but printable ASCII are left out.
std::vector<std::string> renderer_get_protocol_info(const UPnPDevice& renderer);
// The splitting step of renderer_get_protocol_info, on a given Sink text.
std::vector<std::string> split_protocol_info(std::string_view sink);

// Most actions read from one service description; a real AVTransport has about twenty.
inline constexpr std::size_t MAX_SERVICE_ACTIONS = 256;
// Names of the actions a service description (SCPD document) lists, in its order. Throws
// upnp::Error when the document is not well-formed XML.
std::vector<std::string> service_actions(std::string_view scpd);
// The actions the renderer's AVTransport service description lists (whether it offers
// SetNextAVTransportURI, for one). Throws upnp::Error when the description names no SCPD for
// it or that cannot be fetched or read.
std::vector<std::string> renderer_actions(const UPnPDevice& renderer);
// Whether the renderer's AVTransport lists SetNextAVTransportURI: false when it does not or
// when its service description cannot be read.
bool renderer_supports_next_uri(const UPnPDevice& renderer);
void renderer_play(const UPnPDevice& renderer);
void renderer_pause(const UPnPDevice& renderer);
void renderer_stop(const UPnPDevice& renderer);
// Each wait and the whole exchange of one poll request (GetTransportInfo, GetPositionInfo). A
// working renderer answers these in milliseconds; one silent for seconds tells nothing a display
// refreshed every second can use, and a poll waiting out a command's 10 s would keep the window
// showing "Playing" over a frozen time for that long. Not shorter: a renderer on a dozing Wi-Fi
// link may take a second or two to wake. The user's own commands keep SOAP_LIMITS.
inline constexpr double POLL_TIMEOUT = 3.0;
inline constexpr RequestLimits POLL_LIMITS{POLL_TIMEOUT, POLL_TIMEOUT, MAX_SOAP_ANSWER_BYTES,
                                           "SOAP answer"};

// Both read under POLL_LIMITS.
TransportInfo renderer_get_transport_info(const UPnPDevice& renderer);
PositionInfo renderer_get_position_info(const UPnPDevice& renderer);
// What those two make of an answer's text: every value bounded (MAX_VALUE_BYTES, the URI as a
// reference), times that no renderer can mean ("-0:00:10", 999999:59:59) made "". Throws
// upnp::Error when the answer is not well-formed XML.
TransportInfo read_transport_info(const std::string& answer);
PositionInfo read_position_info(const std::string& answer);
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
