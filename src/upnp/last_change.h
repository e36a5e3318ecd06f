#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace upnp {

// A NOTIFY body is a few KB (a LastChange with one track's DIDL-Lite, escaped twice at most);
// 256 KiB leaves room for a long playlist's metadata and keeps a flood of them cheap to refuse.
inline constexpr std::size_t MAX_NOTIFY_BODY_BYTES = std::size_t{256} << 10;

// What one event said about instance 0 of a renderer's AVTransport and RenderingControl; a field
// is set only when the event named that variable. Every value is bounded: the URIs as references
// (MAX_URL_BYTES, dropped when unusable), the metadata as raw DIDL-Lite text (dropped past
// MAX_ELEMENT_TEXT_BYTES: a cut document reads as nothing), the rest to MAX_VALUE_BYTES.
struct LastChange {
    std::optional<std::string> transport_state;
    std::optional<std::string> current_track_uri;
    std::optional<std::string> av_transport_uri;
    std::optional<std::string> current_track_metadata;
    std::optional<std::string> current_track_duration; // dropped when not an honest time
    std::optional<std::string> current_transport_actions;
    std::optional<int> volume; // channel Master, clamped to MIN_VOLUME..MAX_VOLUME
    std::optional<bool> mute;  // channel Master
};

// Reads one LastChange value: the <Event> document as the property's text holds it once its own
// escaping is undone, or still escaped once more (some renderers escape it twice). Throws
// upnp::Error when it is no readable document, declares a DTD, or is over MAX_NOTIFY_BODY_BYTES.
LastChange read_last_change(std::string_view event_text);

// Reads a NOTIFY body (an e:propertyset): every LastChange property in order, a later value over
// an earlier one; other properties are ignored. Throws as read_last_change.
LastChange read_property_set(std::string_view body);

} // namespace upnp
