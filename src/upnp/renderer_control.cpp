/*
 * Sends UPnP actions to a renderer and turns its answers into bounded, checked values. The SOAP
 * calls go through renderer_action, which finds the service's URL on the device, sends the request
 * and rewords connection failures so that they name the device. The action list comes another way,
 * from a plain HTTP GET of the service description. The longer answers are parsed by functions
 * that take only the text, so parsing needs no network. No state is kept between calls, so setting
 * a URI before playing is up to the caller.
 */
#include "upnp/renderer_control.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "upnp/log.h"
#include "upnp/media_values.h"
#include "upnp/text.h"

namespace upnp {

std::string renderer_action(const UPnPDevice& renderer, const std::string& service,
                            const std::string& action, const Arguments& arguments) {
    return renderer_action(renderer, service, action, arguments, SOAP_LIMITS);
}

// Returns the raw answer for the caller to parse. The limits are a parameter so that the status
// queries can pass POLL_LIMITS in place of SOAP_LIMITS.
std::string renderer_action(const UPnPDevice& renderer, const std::string& service,
                            const std::string& action, const Arguments& arguments,
                            const RequestLimits& limits) {
    const std::string* url = renderer.service_url(service);
    if (!url)
        throw Error("The renderer '" + renderer.friendly_name + "' does not offer the service " +
                    service);
    try {
        return soap_request(*url, service, action, arguments, limits);
    } catch (const Error& e) {
        // An error that is not a connection failure passes unchanged, so a UPnP code it carries
        // can still be read by refused_for_metadata.
        if (e.connection_failure() == ConnectionFailure::None)
            throw;
        // The original text survives only in the log, because the new Error replaces it. The
        // failure kind and address are carried over so that callers can still tell the cases
        // apart.
        log_line(LogArea::Renderer, LogLevel::Warning, [&] { return std::string(e.what()); });
        throw Error(
            connection_failure_text(renderer.friendly_name, e.connection_failure(), e.address()),
            e.connection_failure(), e.address());
    }
}

std::string connection_failure_text(const std::string& device_name, ConnectionFailure failure,
                                    const std::string& address) {
    const std::string name = device_name.empty() ? std::string("The renderer") : device_name;
    switch (failure) {
    case ConnectionFailure::Refused:
        return name + " refused the connection at " + address;
    case ConnectionFailure::NoAnswer:
        return name + " did not answer at " + address;
    case ConnectionFailure::Unreachable:
        return name + " could not be reached at " + address;
    case ConnectionFailure::None:
        // None has no sentence and yields an empty string; renderer_action rethrows before it
        // would pass None. Without a default label, a compiler can warn about an enumerator that
        // is not handled.
        break;
    }
    return {};
}

// The metadata argument is sent empty, not left out, since the action declares it as an input.
void set_transport_uri(const UPnPDevice& renderer, const std::string& uri) {
    renderer_action(renderer, AVT_SERVICE, "SetAVTransportURI",
                    {{"InstanceID", "0"}, {"CurrentURI", uri}, {"CurrentURIMetaData", ""}});
}

void set_transport_uri(const UPnPDevice& renderer, const std::string& uri,
                       const std::string& metadata) {
    renderer_action(renderer, AVT_SERVICE, "SetAVTransportURI",
                    {{"InstanceID", "0"}, {"CurrentURI", uri}, {"CurrentURIMetaData", metadata}});
}

// This action is optional in AVTransport, so renderer_supports_next_uri is the way to find out
// beforehand whether the renderer lists it.
void renderer_set_next_uri(const UPnPDevice& renderer, const std::string& uri,
                           const std::string& metadata) {
    renderer_action(renderer, AVT_SERVICE, "SetNextAVTransportURI",
                    {{"InstanceID", "0"}, {"NextURI", uri}, {"NextURIMetaData", metadata}});
}

// Decides by the UPnP code alone, never by the message text; any other code gives false.
bool refused_for_metadata(const Error& error) {
    const int code = error.upnp_code();
    return code == 402 || code == 714 || code == 716;
}

// Blank entries are dropped and do not count towards MAX_SINK_ENTRIES: "a, ,b," gives "a" and "b".
std::vector<std::string> split_protocol_info(std::string_view sink) {
    std::vector<std::string> entries;
    while (!sink.empty() && entries.size() < MAX_SINK_ENTRIES) {
        const auto comma = sink.find(',');
        // Without a comma, find returns npos and substr takes all that is left, so the last entry
        // needs no special case.
        const std::string_view entry = trim_space(sink.substr(0, comma));
        if (!entry.empty())
            entries.emplace_back(entry);
        // For a trailing comma, comma + 1 equals the size, which substr accepts; the view becomes
        // empty and the loop ends.
        sink = comma == std::string_view::npos ? std::string_view() : sink.substr(comma + 1);
    }
    return entries;
}

std::vector<std::string> renderer_get_protocol_info(const UPnPDevice& renderer) {
    const std::string answer = renderer_action(renderer, CM_SERVICE, "GetProtocolInfo", {});
    std::vector<std::string> sink =
        split_protocol_info(xml_response_values(answer, {"Sink"}, MAX_ELEMENT_TEXT_BYTES)[0]);
    // protocolInfo is printable ASCII; an entry cut short or mended would name another format,
    // so one that is not, or is longer than any real one, is left out whole.
    std::erase_if(sink, [](const std::string& entry) {
        // The character test holds whether char is signed or not: a byte above 127 is either
        // negative, and below the space, or greater than '~'.
        return entry.size() > MAX_VALUE_BYTES ||
               !std::all_of(entry.begin(), entry.end(),
                            [](char c) { return c >= ' ' && c <= '~'; });
    });
    return sink;
}

namespace {

// Collects the text of every scpd/actionList/action/name.
class ActionListReader : public XmlHandler {
  public:
    // Keeps a reference, so the vector must outlive the reader.
    explicit ActionListReader(std::vector<std::string>& out) : out_(out) {}

    void start_element(const char* name, const char**) override {
        // Only the first four levels matter; deeper ones are counted, not kept.
        if (depth_ < 4)
            path_[depth_] = expat_local_name(name);
        // Counted for unstored levels too, so that the decrement in end_element stays balanced.
        // The test follows the increment because depth 4 means being inside the fourth element.
        ++depth_;
        if (in_action_name())
            text_.clear();
    }
    // The test must come before the decrement, while the depth still includes the closing element;
    // afterwards it could not match.
    void end_element(const char*) override {
        if (in_action_name() && out_.size() < MAX_SERVICE_ACTIONS) {
            std::string action(trim_space(text_));
            if (!action.empty() && !bound_device_text(action, MAX_VALUE_BYTES))
                out_.push_back(std::move(action));
        }
        --depth_;
    }
    // Expat may deliver one text in several pieces, hence the appending. The limit is one byte
    // over MAX_VALUE_BYTES so that an overlong name still shows as too long in end_element and is
    // not taken for a shorter, valid one.
    void character_data(const char* data, int length) override {
        if (in_action_name())
            append_bounded(text_, data, static_cast<std::size_t>(length), MAX_VALUE_BYTES + 1);
    }

  private:
    // The root's name is not checked. The exact depth keeps out argument names, which sit at level
    // 6, and stale path_ entries left by earlier elements; path_[1] keeps out state variable
    // names, also at level 4.
    bool in_action_name() const {
        return depth_ == 4 && path_[1] == "actionList" && path_[2] == "action" &&
               path_[3] == "name";
    }
    std::vector<std::string>& out_;
    std::string path_[4];
    int depth_ = 0;
    std::string text_;
};

} // namespace

// Names come back in document order, duplicates included, up to MAX_SERVICE_ACTIONS.
std::vector<std::string> service_actions(std::string_view scpd) {
    std::vector<std::string> actions;
    ActionListReader reader(actions);
    xml_parse(scpd, nullptr, reader);
    return actions;
}

std::vector<std::string> renderer_actions(const UPnPDevice& renderer) {
    const std::string* url = renderer.description_url(AVT_SERVICE);
    if (!url)
        throw Error("The renderer '" + renderer.friendly_name +
                    "' names no description of its AVTransport service");
    return service_actions(http_get(*url, DESCRIPTION_LIMITS));
}

// A description that is missing or cannot be read counts as no support: the Error is logged, not
// passed on. The name must match exactly, including case.
bool renderer_supports_next_uri(const UPnPDevice& renderer) {
    try {
        const auto actions = renderer_actions(renderer);
        return std::find(actions.begin(), actions.end(), "SetNextAVTransportURI") != actions.end();
    } catch (const Error& e) {
        log_line(LogArea::Renderer, LogLevel::Warning, [&] {
            return "The AVTransport actions of '" + renderer.friendly_name +
                   "' could not be read: " + e.what();
        });
        return false;
    }
}

void renderer_play(const UPnPDevice& renderer) {
    renderer_action(renderer, AVT_SERVICE, "Play", {{"InstanceID", "0"}, {"Speed", "1"}});
}

void renderer_pause(const UPnPDevice& renderer) {
    renderer_action(renderer, AVT_SERVICE, "Pause", {{"InstanceID", "0"}});
}

void renderer_stop(const UPnPDevice& renderer) {
    renderer_action(renderer, AVT_SERVICE, "Stop", {{"InstanceID", "0"}});
}

TransportInfo renderer_get_transport_info(const UPnPDevice& renderer) {
    return read_transport_info(renderer_action(renderer, AVT_SERVICE, "GetTransportInfo",
                                               {{"InstanceID", "0"}}, POLL_LIMITS));
}

// The values are taken by position, so the order of the requested names must match the fields of
// TransportInfo.
TransportInfo read_transport_info(const std::string& answer) {
    auto values = xml_response_values(answer, {"CurrentTransportState", "CurrentTransportStatus"},
                                      MAX_ELEMENT_TEXT_BYTES);
    for (auto& value : values)
        bound_device_text(value, MAX_VALUE_BYTES);
    return {std::move(values[0]), std::move(values[1])};
}

PositionInfo renderer_get_position_info(const UPnPDevice& renderer) {
    return read_position_info(renderer_action(renderer, AVT_SERVICE, "GetPositionInfo",
                                              {{"InstanceID", "0"}}, POLL_LIMITS));
}

PositionInfo read_position_info(const std::string& answer) {
    auto values = xml_response_values(
        answer, {"Track", "TrackDuration", "TrackURI", "RelTime", "AbsTime", "TrackMetaData"},
        MAX_ELEMENT_TEXT_BYTES);
    bound_device_text(values[0], MAX_VALUE_BYTES);
    // The URI has its own bounding function, while TrackMetaData, at index 5, keeps only the
    // MAX_ELEMENT_TEXT_BYTES limit given to the parser.
    bound_reference(values[2]);
    // These are the indexes of TrackDuration, RelTime and AbsTime in the list above; reordering
    // the names means changing them too.
    for (std::size_t i : {1u, 3u, 4u}) {
        bound_device_text(values[i], MAX_VALUE_BYTES);
        // "-0:00:10" or 999999:59:59: no position a renderer can mean, so not known.
        if (!is_honest_time(values[i]))
            values[i].clear();
    }
    return {std::move(values[0]), std::move(values[1]), std::move(values[2]),
            std::move(values[3]), std::move(values[4]), std::move(values[5])};
}

// The volume is sent as given; clamping happens only in renderer_get_volume.
void renderer_set_volume(const UPnPDevice& renderer, int volume) {
    renderer_action(
        renderer, RC_SERVICE, "SetVolume",
        {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", std::to_string(volume)}});
}

int renderer_get_volume(const UPnPDevice& renderer) {
    const std::string answer = renderer_action(renderer, RC_SERVICE, "GetVolume",
                                               {{"InstanceID", "0"}, {"Channel", "Master"}});
    const std::string text =
        xml_response_values(answer, {"CurrentVolume"}, MAX_ELEMENT_TEXT_BYTES)[0];
    const auto value = read_integer(trim_space(text));
    // A number that does not fit 32 bits counts as unreadable and throws, as 3000000000 does,
    // while one that fits but lies outside the volume range is logged and clamped below. The first
    // operand guards the dereferences.
    const bool readable = value && *value >= INT32_MIN && *value <= INT32_MAX;
    if (!readable)
        throw Error("The renderer reported a volume that is not a whole number: '" +
                    device_text(text, MAX_VALUE_BYTES) + "'");
    if (*value < MIN_VOLUME || *value > MAX_VOLUME)
        log_line(LogArea::Renderer, LogLevel::Warning, [&] {
            return "The renderer '" + renderer.friendly_name + "' reported the volume " +
                   std::to_string(*value) + ", outside " + std::to_string(MIN_VOLUME) + "-" +
                   std::to_string(MAX_VOLUME) + "; taken as the nearest end";
        });
    return static_cast<int>(std::clamp<std::int64_t>(*value, MIN_VOLUME, MAX_VOLUME));
}

// Hours are not padded, minutes and seconds are: 3725 gives 1, 62 % 60 = 2 and 5, so "1:02:05".
// Negative input gives "0:00:00".
std::string seek_target(std::int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    // Large enough for any input: the hours of the largest 64-bit value take 16 digits, plus six
    // characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

// REL_TIME makes the target a position from the start of the track, not an offset from the current
// one.
void renderer_seek(const UPnPDevice& renderer, std::int64_t seconds) {
    renderer_action(renderer, AVT_SERVICE, "Seek",
                    {{"InstanceID", "0"}, {"Unit", "REL_TIME"}, {"Target", seek_target(seconds)}});
}

bool renderer_get_mute(const UPnPDevice& renderer) {
    const std::string answer = renderer_action(renderer, RC_SERVICE, "GetMute",
                                               {{"InstanceID", "0"}, {"Channel", "Master"}});
    // The type is a UPnP boolean: devices send "0"/"1", some "false"/"true" or "no"/"yes".
    std::string text(
        trim_space(xml_response_values(answer, {"CurrentMute"}, MAX_ELEMENT_TEXT_BYTES)[0]));
    // Lowercases ASCII letters by hand, independent of the locale, so "TRUE" and "Yes" match
    // below. Text that matches neither list, including an empty one, throws and is not read as
    // unmuted.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (text == "1" || text == "true" || text == "yes")
        return true;
    if (text == "0" || text == "false" || text == "no")
        return false;
    throw Error("The renderer reported a mute state that is not a boolean: '" +
                device_text(text, MAX_VALUE_BYTES) + "'");
}

void renderer_set_mute(const UPnPDevice& renderer, bool mute) {
    renderer_action(
        renderer, RC_SERVICE, "SetMute",
        {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredMute", mute ? "1" : "0"}});
}

} // namespace upnp
