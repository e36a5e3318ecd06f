#include "upnp/last_change.h"

#include "upnp/error.h"
#include "upnp/media_values.h"
#include "upnp/renderer_control.h"
#include "upnp/text.h"
#include "upnp/xml.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace upnp {

namespace {

// A document as every reader of device text takes it: bytes repaired, forbidden references
// neutralised. A DTD is refused outright: no renderer's event declares one, and its entities
// are the only way a small body grows when read.
std::string prepared(std::string_view text) {
    if (text.size() > MAX_NOTIFY_BODY_BYTES)
        throw Error("The event is larger than " + std::to_string(MAX_NOTIFY_BODY_BYTES >> 10) +
                    " KiB; it was refused");
    std::string document = is_clean_xml_bytes(text) ? std::string(text) : repair_xml_bytes(text);
    if (document.find("<!DOCTYPE") != std::string::npos)
        throw Error("The event declares a DTD; it was refused");
    neutralise_forbidden_references(document);
    return document;
}

// The text of every e:property's LastChange child, in order.
class PropertySetReader : public XmlHandler {
  public:
    void start_element(const char* name, const char**) override {
        ++depth_;
        const std::string_view local = expat_local_name(name);
        if (depth_ == 1 && local != "propertyset")
            throw Error("The event is no property set");
        in_property_ = depth_ == 2 ? local == "property" : in_property_;
        collecting_ = depth_ == 3 && in_property_ && local == "LastChange";
        if (collecting_)
            values_.emplace_back();
    }
    void end_element(const char*) override {
        collecting_ = false;
        --depth_;
    }
    void character_data(const char* data, int length) override {
        if (collecting_)
            append_bounded(values_.back(), data, static_cast<std::size_t>(length),
                           MAX_NOTIFY_BODY_BYTES);
    }
    std::vector<std::string> take_values() { return std::move(values_); }

  private:
    int depth_ = 0;
    bool in_property_ = false;
    bool collecting_ = false;
    std::vector<std::string> values_;
};

// The character data of an element, so the parser undoes one level of escaping.
class TextReader : public XmlHandler {
  public:
    void start_element(const char*, const char**) override {}
    void end_element(const char*) override {}
    void character_data(const char* data, int length) override {
        append_bounded(text_, data, static_cast<std::size_t>(length), MAX_NOTIFY_BODY_BYTES);
    }
    std::string take_text() { return std::move(text_); }

  private:
    std::string text_;
};

std::string attribute_of(const char** attributes, std::string_view name) {
    for (const char** a = attributes; *a; a += 2)
        if (name == a[0])
            return a[1];
    return {};
}

std::optional<bool> read_boolean(std::string_view text) {
    std::string lower(trim_space(text));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "1" || lower == "true" || lower == "yes")
        return true;
    if (lower == "0" || lower == "false" || lower == "no")
        return false;
    return std::nullopt;
}

// The variables of <InstanceID val="0">; every other instance is another stream the window
// does not play.
class EventReader : public XmlHandler {
  public:
    explicit EventReader(LastChange& into) : into_(into) {}

    void start_element(const char* name, const char** attributes) override {
        ++depth_;
        const std::string_view local = expat_local_name(name);
        if (depth_ == 1 && local != "Event")
            throw Error("The LastChange value is no event");
        if (depth_ == 2)
            in_instance_ =
                local == "InstanceID" && trim_space(attribute_of(attributes, "val")) == "0";
        else if (depth_ == 3 && in_instance_)
            read_variable(local, attributes);
    }
    void end_element(const char*) override { --depth_; }
    void character_data(const char*, int) override {}

  private:
    void read_variable(std::string_view name, const char** attributes) {
        std::string value = attribute_of(attributes, "val");
        if (name == "TransportState") {
            into_.transport_state = device_text(trim_space(value), MAX_VALUE_BYTES);
        } else if (name == "CurrentTransportActions") {
            into_.current_transport_actions = device_text(trim_space(value), MAX_VALUE_BYTES);
        } else if (name == "CurrentTrackDuration") {
            std::string duration = device_text(trim_space(value), MAX_VALUE_BYTES);
            if (is_honest_time(duration))
                into_.current_track_duration = std::move(duration);
        } else if (name == "CurrentTrackURI" || name == "AVTransportURI") {
            value = std::string(trim_space(value));
            bound_reference(value);
            (name == "CurrentTrackURI" ? into_.current_track_uri : into_.av_transport_uri) =
                std::move(value);
        } else if (name == "CurrentTrackMetaData") {
            if (value.size() <= MAX_ELEMENT_TEXT_BYTES)
                into_.current_track_metadata = std::move(value);
        } else if (name == "Volume" || name == "Mute") {
            read_master(name, value, attributes);
        }
    }

    // A renderer with several channels sends one element per channel; only Master is the
    // volume the window shows. Some renderers leave the channel out for Master.
    void read_master(std::string_view name, const std::string& value, const char** attributes) {
        const std::string channel(trim_space(attribute_of(attributes, "channel")));
        if (!channel.empty() && channel != "Master")
            return;
        if (name == "Mute") {
            if (const auto mute = read_boolean(value))
                into_.mute = mute;
        } else if (const auto volume = read_integer(trim_space(value))) {
            into_.volume =
                static_cast<int>(std::clamp<std::int64_t>(*volume, MIN_VOLUME, MAX_VOLUME));
        }
    }

    LastChange& into_;
    int depth_ = 0;
    bool in_instance_ = false;
};

// One level of escaping undone by the parser itself, so that every reference it knows reads as
// it would anywhere else.
std::string unescaped(const std::string& text) {
    TextReader reader;
    xml_parse("<t>" + text + "</t>", "UTF-8", reader);
    return reader.take_text();
}

void read_event_into(std::string_view event_text, LastChange& into) {
    std::string text = prepared(trim_space(event_text));
    // Escaped twice: what is left still reads as markup only once unescaped again.
    if (text.starts_with("&lt;") && text.find('<') == std::string::npos)
        text = prepared(trim_space(unescaped(text)));
    EventReader reader(into);
    xml_parse(text, "UTF-8", reader);
}

} // namespace

LastChange read_last_change(std::string_view event_text) {
    LastChange change;
    read_event_into(event_text, change);
    return change;
}

LastChange read_property_set(std::string_view body) {
    PropertySetReader reader;
    xml_parse(prepared(body), nullptr, reader);
    LastChange change;
    for (const std::string& value : reader.take_values())
        read_event_into(value, change);
    return change;
}

} // namespace upnp
