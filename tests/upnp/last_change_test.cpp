// LastChange events as renderers send them, written from the AVTransport:1 and
// RenderingControl:1 service descriptions and the shapes gmediarender and others use.

#include "upnp/error.h"
#include "upnp/gena.h"
#include "upnp/last_change.h"
#include "upnp/xml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// These two only open the element: an event built on either must add its own InstanceID elements
// and the closing </Event>.
const std::string AVT_OPEN = R"(<Event xmlns="urn:schemas-upnp-org:metadata-1-0/AVT/">)";
const std::string RCS_OPEN = R"(<Event xmlns="urn:schemas-upnp-org:metadata-1-0/RCS/">)";

// A NOTIFY body carrying `event` as its LastChange, escaped `times` times.
std::string property_set(std::string event, int times = 1) {
    // Each pass escapes the result of the one before, so "<" is "&lt;" after one pass and
    // "&amp;lt;" after two. Parsing the body undoes a single level; with times at 2 the text of
    // LastChange is still escaped once, and the reader has to notice that and unescape again.
    for (int i = 0; i < times; ++i)
        event = upnp::xml_escape(event);
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0">)"
           "<e:property><LastChange>" +
           event + "</LastChange></e:property></e:propertyset>";
}

// Every field, set or not, in one line to compare.
std::string summary(const upnp::LastChange& c) {
    std::string out;
    // An unset field adds nothing, while a field set to an empty string adds its name and "=", so
    // "track= " and no track at all compare as different. Each entry ends in a space, which is why
    // the expected texts do too.
    const auto text = [&](const char* name, const std::optional<std::string>& v) {
        if (v)
            out += std::string(name) + "=" + *v + " ";
    };
    // The order of these calls fixes the order in the expected texts, whatever order the event
    // used. The first case sends its metadata last and still expects meta before duration.
    text("state", c.transport_state);
    text("track", c.current_track_uri);
    text("uri", c.av_transport_uri);
    text("meta", c.current_track_metadata);
    text("duration", c.current_track_duration);
    text("actions", c.current_transport_actions);
    if (c.volume)
        out += "volume=" + std::to_string(*c.volume) + " ";
    // The first test asks whether mute was reported, the inner one what was reported: "mute=0"
    // means known to be off, and no entry means unknown.
    if (c.mute)
        out += std::string("mute=") + (*c.mute ? "1" : "0") + " ";
    return out;
}

// The title holds an entity of its own to catch one decoding too many. Its "&amp;" becomes
// "&amp;amp;" in the val attribute and "&amp;amp;amp;" in the body, and must come back as "&amp;";
// a further decode would leave a bare "&", which is no longer XML.
const std::string DIDL = R"(<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" )"
                         R"(xmlns:dc="http://purl.org/dc/elements/1.1/"><item id="1">)"
                         "<dc:title>Tom &amp; Jerry</dc:title></item></DIDL-Lite>";

TEST(LastChange, ReadsInstanceZeroOfEachService) {
    struct Case {
        const char* name;
        std::string event;
        // Handed to property_set as its number of escaping passes.
        int escaped;
        std::string expected;
    };
    // Rows differ in how a value is turned down. A negative duration leaves its field unset, a
    // volume of 150 becomes 100, and a URI holding the control character U+0085 becomes empty but
    // stays set. That character travels as a reference, which property_set escapes, so it only
    // turns into a character when the inner event is parsed. The instance row puts instance 0
    // between two others, so taking either the first or the last one would fail.
    const Case cases[] = {
        {"gmediarender's transport change",
         AVT_OPEN +
             R"(<InstanceID val="0"><TransportState val="PLAYING"/>)"
             R"(<CurrentTrackURI val="http://10.0.0.2:8200/MediaItems/22.mp3"/>)"
             R"(<AVTransportURI val="http://10.0.0.2:8200/MediaItems/22.mp3"/>)"
             R"(<CurrentTrackDuration val="0:03:25"/>)"
             R"(<CurrentTransportActions val="Play,Stop,Pause,Seek"/>)"
             R"(<CurrentTrackMetaData val=")" +
             upnp::xml_escape(DIDL) + R"("/></InstanceID></Event>)",
         1,
         "state=PLAYING track=http://10.0.0.2:8200/MediaItems/22.mp3 "
         "uri=http://10.0.0.2:8200/MediaItems/22.mp3 meta=" +
             DIDL + " duration=0:03:25 actions=Play,Stop,Pause,Seek "},
        {"volume and mute, other channels left out",
         RCS_OPEN + R"(<InstanceID val="0"><Volume channel="LF" val="10"/>)"
                    R"(<Volume channel="Master" val="40"/><Mute channel="Master" val="0"/>)"
                    R"(<Mute channel="RF" val="1"/></InstanceID></Event>)",
         1, "volume=40 mute=0 "},
        {"a missing channel is Master",
         RCS_OPEN +
             R"(<InstanceID val="0"><Volume val="55"/><Mute val="true"/></InstanceID></Event>)",
         1, "volume=55 mute=1 "},
        {"unknown variables ignored",
         AVT_OPEN + R"(<InstanceID val="0"><NumberOfTracks val="1"/><PlaybackStorageMedium )"
                    R"(val="NETWORK"/><TransportState val="STOPPED"/><X_Vendor val="?">)"
                    R"(<Nested val="1"/></X_Vendor></InstanceID></Event>)",
         1, "state=STOPPED "},
        {"only instance 0, wherever it comes",
         AVT_OPEN + R"(<InstanceID val="1"><TransportState val="STOPPED"/></InstanceID>)"
                    R"(<InstanceID val="0"><TransportState val="PAUSED_PLAYBACK"/></InstanceID>)"
                    R"(<InstanceID val="2"><TransportState val="PLAYING"/></InstanceID></Event>)",
         1, "state=PAUSED_PLAYBACK "},
        {"escaped twice",
         AVT_OPEN + R"(<InstanceID val="0"><TransportState val="PLAYING"/></InstanceID></Event>)",
         2, "state=PLAYING "},
        {"values bounded: no negative duration, volume clamped, a URI with a control dropped",
         RCS_OPEN + R"(<InstanceID val="0"><Volume channel="Master" val="150"/>)"
                    R"(<CurrentTrackDuration val="-0:00:10"/>)"
                    R"(<CurrentTrackURI val="http://a/&#x85;b"/></InstanceID></Event>)",
         1, "track= volume=100 "},
        {"an empty URI says there is no track",
         AVT_OPEN + R"(<InstanceID val="0"><AVTransportURI val=""/><CurrentTrackURI val=""/>)"
                    R"(<TransportState val="NO_MEDIA_PRESENT"/></InstanceID></Event>)",
         1, "state=NO_MEDIA_PRESENT track= uri= "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A mismatch does not end the loop, and the trace names the row it belongs to.
        EXPECT_EQ(summary(upnp::read_property_set(property_set(c.event, c.escaped))), c.expected);
    }
}

TEST(LastChange, LaterPropertiesOverEarlierOnes) {
    const std::string first =
        AVT_OPEN + R"(<InstanceID val="0"><TransportState val="STOPPED"/></InstanceID></Event>)";
    const std::string second =
        AVT_OPEN + R"(<InstanceID val="0"><TransportState val="PLAYING"/></InstanceID></Event>)";
    // Both events set the same variable, STOPPED and then PLAYING, so the result shows which one
    // won. The property before them holds no LastChange and has to be passed over without an
    // error.
    const std::string body =
        R"(<e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0">)"
        "<e:property><Other>x</Other></e:property>"
        "<e:property><LastChange>" +
        upnp::xml_escape(first) + "</LastChange></e:property><e:property><LastChange>" +
        upnp::xml_escape(second) + "</LastChange></e:property></e:propertyset>";
    EXPECT_EQ(summary(upnp::read_property_set(body)), "state=PLAYING ");
    // read_last_change takes the Event document itself, so first goes in unescaped and without the
    // property set around it.
    EXPECT_EQ(summary(upnp::read_last_change(first)), "state=STOPPED ");
}

TEST(LastChange, RefusesWhatNoRendererSends) {
    // Nested entities that grow tenfold at each level: one &c; stands for ten &b;, and so for a
    // hundred copies of the text of a.
    const std::string bomb_entities =
        R"(<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">)"
        R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">)";
    const std::string event =
        AVT_OPEN + R"(<InstanceID val="0"><TransportState val="PLAYING"/></InstanceID></Event>)";
    struct Case {
        const char* name;
        std::string body;
    };
    // The first two rows put the same entities at different depths. In the body they meet the
    // outer parse; inside property_set the DOCTYPE is escaped and only appears once the inner
    // event is parsed, so both parses must refuse it. The size row pads a well-formed event with
    // spaces, which escaping leaves alone, so its length is the only ground for refusal. The last
    // row has a usable InstanceID under the wrong root element.
    const Case cases[] = {
        {"entities in the body",
         R"(<?xml version="1.0"?><!DOCTYPE e:propertyset [)" + bomb_entities +
             R"(]><e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0"><e:property>)"
             "<LastChange>&c;</LastChange></e:property></e:propertyset>"},
        {"entities in the event",
         property_set(R"(<!DOCTYPE Event [)" + bomb_entities + "]>" + AVT_OPEN +
                      R"(<InstanceID val="0"><TransportState val="&c;"/></InstanceID></Event>)")},
        {"over 256 KiB", property_set(event + std::string(upnp::MAX_NOTIFY_BODY_BYTES, ' '))},
        {"not XML", "<e:propertyset><e:property>"},
        {"no property set", "<html><body>hello</body></html>"},
        {"an event that is no Event",
         property_set(
             "<Foo><InstanceID val=\"0\"><TransportState val=\"PLAYING\"/></InstanceID></Foo>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only upnp::Error passes; an exception of another type fails the row just as no exception
        // does.
        EXPECT_THROW(upnp::read_property_set(c.body), upnp::Error);
    }
}

TEST(Gena, GrantedTimeoutsAreBounded) {
    struct Case {
        const char* value;
        int asked;
        int expected;
    };
    // A readable number is kept within 1 and MAX_GRANTED_SECONDS: 0 becomes 1, and both "infinite"
    // and a number too long for an int give the maximum. Text without a usable number, a negative
    // one included, falls back to the seconds asked for. The fallback rows ask for 600, 900 and
    // 1800, so a fixed default could not satisfy them all.
    const Case cases[] = {
        {"Second-1800", 1800, 1800}, {"Second-30", 1800, 30},
        {"second-300", 1800, 300},   {"infinite", 1800, upnp::MAX_GRANTED_SECONDS},
        {"Second-0", 1800, 1},       {"Second-99999999999", 1800, upnp::MAX_GRANTED_SECONDS},
        {"Second-abc", 600, 600},    {"", 900, 900},
        {"Second--5", 1800, 1800},
    };
    for (const Case& c : cases)
        EXPECT_EQ(upnp::granted_seconds(c.value, c.asked), c.expected) << c.value;
}

} // namespace
