// The eight renderer actions against the fake renderer.

#include "upnp/content_directory.h"
#include "upnp/renderer_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "fake_devices.h"

namespace {

// Checks the renderer control calls from both ends: the fake renderer records the requests it
// receives and holds state such as URI, volume and mute, and the tests compare these with what was
// sent or read back. The device record used by most calls is built here by hand from the fake's
// control URLs, with flags that leave a service out. Tests that need a service description get
// their record from parse_device_description instead. Faults and odd answer texts are set on the
// fake before the call that is to meet them, and failures arrive as upnp::Error.
upnp::UPnPDevice record_of(const fake::FakeRenderer& r, bool with_avt = true, bool with_rc = true) {
    upnp::UPnPDevice d;
    d.device_type = upnp::MEDIA_RENDERER_TYPE;
    d.friendly_name = "Fake Renderer";
    d.location = r.location();
    if (with_avt)
        d.services.emplace_back(upnp::AVT_SERVICE, r.control_url(upnp::AVT_SERVICE));
    if (with_rc)
        d.services.emplace_back(upnp::RC_SERVICE, r.control_url(upnp::RC_SERVICE));
    return d;
}

// GoogleTest builds a new fixture object for each test, so recorded requests, faults and state do
// not carry over from one test to the next. Within a test they do pile up.
class Renderer : public testing::Test {
  protected:
    fake::FakeRenderer fake_renderer;
    // Must stay below fake_renderer: members are initialised in declaration order, and record_of
    // asks the fake for its location and control URLs.
    upnp::UPnPDevice device = record_of(fake_renderer);

    // Works on the latest recorded request, so a call must have reached the fake first. It relies
    // on the layout that envelope() spells out: the XML declaration, two lines of s:Envelope,
    // s:Body and the action element come before the arguments.
    std::string arguments_line() const {
        // Line 6 of the body, after its six spaces.
        std::istringstream body(fake_renderer.requests().back().body);
        std::string line;
        for (int i = 0; i < 6; ++i)
            std::getline(body, line);
        // substr throws std::out_of_range when the line has fewer than six characters, so a body
        // with too few lines ends the test here.
        return line.substr(6);
    }
};

// Runs the calls in table order against one fake. The expected arguments are the text on the wire,
// so formatting counts: 3725 seconds becomes 1:02:05 (3600 + 2 * 60 + 5), true becomes 1, and the
// & in the URI becomes &amp;.
TEST_F(Renderer, ActionsSendTheirArgumentsInOrder) {
    struct Case {
        const char* action;
        // Gives calls with different extra arguments one signature. The lambda bodies drop
        // returned values, since this test looks at the requests.
        std::function<void(const upnp::UPnPDevice&)> call;
        const char* service;
        const char* arguments;
    };
    const Case cases[] = {
        {"SetAVTransportURI", [](auto& d) { upnp::set_transport_uri(d, "http://s/a.mp3?x=1&y=2"); },
         upnp::AVT_SERVICE,
         "<InstanceID>0</InstanceID><CurrentURI>http://s/a.mp3?x=1&amp;y=2</CurrentURI>"
         "<CurrentURIMetaData></CurrentURIMetaData>"},
        {"Play", [](auto& d) { upnp::renderer_play(d); }, upnp::AVT_SERVICE,
         "<InstanceID>0</InstanceID><Speed>1</Speed>"},
        {"Pause", [](auto& d) { upnp::renderer_pause(d); }, upnp::AVT_SERVICE,
         "<InstanceID>0</InstanceID>"},
        {"Stop", [](auto& d) { upnp::renderer_stop(d); }, upnp::AVT_SERVICE,
         "<InstanceID>0</InstanceID>"},
        {"GetTransportInfo", [](auto& d) { upnp::renderer_get_transport_info(d); },
         upnp::AVT_SERVICE, "<InstanceID>0</InstanceID>"},
        {"GetPositionInfo", [](auto& d) { upnp::renderer_get_position_info(d); }, upnp::AVT_SERVICE,
         "<InstanceID>0</InstanceID>"},
        {"SetVolume", [](auto& d) { upnp::renderer_set_volume(d, 7); }, upnp::RC_SERVICE,
         "<InstanceID>0</InstanceID><Channel>Master</Channel><DesiredVolume>7</DesiredVolume>"},
        {"GetVolume", [](auto& d) { upnp::renderer_get_volume(d); }, upnp::RC_SERVICE,
         "<InstanceID>0</InstanceID><Channel>Master</Channel>"},
        {"Seek", [](auto& d) { upnp::renderer_seek(d, 3725); }, upnp::AVT_SERVICE,
         "<InstanceID>0</InstanceID><Unit>REL_TIME</Unit><Target>1:02:05</Target>"},
        {"SetMute", [](auto& d) { upnp::renderer_set_mute(d, true); }, upnp::RC_SERVICE,
         "<InstanceID>0</InstanceID><Channel>Master</Channel><DesiredMute>1</DesiredMute>"},
        {"GetMute", [](auto& d) { upnp::renderer_get_mute(d); }, upnp::RC_SERVICE,
         "<InstanceID>0</InstanceID><Channel>Master</Channel>"},
    };
    for (const auto& c : cases) {
        c.call(device);
        // The request just made is the last one recorded. arguments_line() reads that same entry
        // further down, so no other call may come between.
        const auto r = fake_renderer.requests().back();
        EXPECT_EQ(r.soap_action(), c.action);
        // The double quotes are part of the header value, around service type, # and action name
        // together.
        EXPECT_EQ(r.header("SOAPAction"), std::string("\"") + c.service + "#" + c.action + "\"");
        EXPECT_EQ(arguments_line(), c.arguments) << c.action;
        // The std::string makes this a comparison of text; two char pointers would be compared by
        // address.
        EXPECT_EQ(r.path, std::string(c.service) == upnp::AVT_SERVICE ? "/ctl/AVTransport"
                                                                      : "/ctl/RenderingControl");
    }
    // No later row replaces what the first, seventh and tenth rows set, so URI, volume and mute
    // must still be there at the end. The URI has its plain & again, so the escaping was undone on
    // arrival.
    EXPECT_EQ(fake_renderer.current_uri(), "http://s/a.mp3?x=1&y=2");
    EXPECT_EQ(fake_renderer.volume(), 7);
    EXPECT_TRUE(fake_renderer.mute());
}

// The metadata of a small item, as didl_metadata writes it.
upnp::MediaEntry song() {
    upnp::MediaEntry item;
    item.entry_type = "item";
    item.object_id = "1$2";
    item.parent_id = "1";
    // The & here and the one in the resource URI exercise the escaping: didl_metadata escapes them
    // once, and the SOAP body escapes the result again.
    item.title = "Rock & Roll";
    // One artist gives two elements in the expected metadata, upnp:artist and dc:creator.
    item.artist = "A";
    // The two empty fields at the end leave no trace in the expected res element, which carries
    // just protocolInfo and duration.
    item.resources.push_back(
        {"http://s/a.mp3?x=1&y=2", "http-get:*:audio/mpeg:*", "0:03:00", "", ""});
    return item;
}

// Builds the expected body byte for byte, final newline included. The arguments go in unchanged,
// so the caller passes them already escaped. The service is fixed to AVTransport, so bodies for
// other services cannot be compared with it.
std::string envelope(const char* action, const std::string& arguments) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"\n"
               "            s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
               "  <s:Body>\n"
               "    <u:") +
           action + " xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">\n      " + arguments +
           "\n    </u:" + action + ">\n  </s:Body>\n</s:Envelope>\n";
}

// The item's DIDL-Lite escaped once inside the argument: its own escapes ("&amp;") twice over.
const std::string SONG_METADATA_ON_THE_WIRE =
    "&lt;DIDL-Lite xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/&quot; "
    "xmlns:dc=&quot;http://purl.org/dc/elements/1.1/&quot; "
    "xmlns:upnp=&quot;urn:schemas-upnp-org:metadata-1-0/upnp/&quot;&gt;"
    "&lt;item id=&quot;1$2&quot; parentID=&quot;1&quot; restricted=&quot;1&quot;&gt;"
    "&lt;dc:title&gt;Rock &amp;amp; Roll&lt;/dc:title&gt;"
    "&lt;upnp:artist&gt;A&lt;/upnp:artist&gt;&lt;dc:creator&gt;A&lt;/dc:creator&gt;"
    "&lt;upnp:class&gt;object.item.audioItem.musicTrack&lt;/upnp:class&gt;"
    "&lt;res protocolInfo=&quot;http-get:*:audio/mpeg:*&quot; duration=&quot;0:03:00&quot;&gt;"
    "http://s/a.mp3?x=1&amp;amp;y=2&lt;/res&gt;&lt;/item&gt;&lt;/DIDL-Lite&gt;";

// Compares the full body, so a change in whitespace, attribute order or escaping shows up here.
// The title Rock & Roll has &amp; in the DIDL-Lite text and &amp;amp; in the SOAP argument.
TEST_F(Renderer, UriWithMetadataOnTheWire) {
    const upnp::MediaEntry item = song();
    const std::string metadata = upnp::didl_metadata(item, item.resources[0]);
    upnp::set_transport_uri(device, item.resources[0].uri, metadata);
    EXPECT_EQ(
        fake_renderer.requests().back().body,
        envelope("SetAVTransportURI",
                 "<InstanceID>0</InstanceID><CurrentURI>http://s/a.mp3?x=1&amp;y=2</CurrentURI>"
                 "<CurrentURIMetaData>" +
                     SONG_METADATA_ON_THE_WIRE + "</CurrentURIMetaData>"));
    // One round of unescaping at the fake must restore the didl_metadata text exactly, with its
    // inner &amp; still in place.
    EXPECT_EQ(fake_renderer.current_metadata(), metadata);
    EXPECT_EQ(fake_renderer.current_uri(), "http://s/a.mp3?x=1&y=2");

    // Without metadata, today's exact bytes.
    upnp::set_transport_uri(device, "http://s/b.mp3", "");
    // Kept as a copy, because the next call adds a request and back() then means that one. An
    // explicit empty string and the default argument must give the same bytes.
    const std::string empty_body = fake_renderer.requests().back().body;
    upnp::set_transport_uri(device, "http://s/b.mp3");
    EXPECT_EQ(fake_renderer.requests().back().body, empty_body);
    // Comparing the two bodies with each other would miss a change that hits both, so one is also
    // held against the literal text.
    EXPECT_EQ(empty_body,
              envelope("SetAVTransportURI",
                       "<InstanceID>0</InstanceID><CurrentURI>http://s/b.mp3</CurrentURI>"
                       "<CurrentURIMetaData></CurrentURIMetaData>"));
}

TEST_F(Renderer, NextUriOnTheWire) {
    // The fake offers the actions named here. With a list that lacks SetNextAVTransportURI the
    // call fails with 401, as NextUriWhereTheRendererHasNone checks.
    fake_renderer.set_transport_actions({"SetAVTransportURI", "SetNextAVTransportURI", "Play"});
    const upnp::MediaEntry item = song();
    const std::string metadata = upnp::didl_metadata(item, item.resources[0]);
    upnp::renderer_set_next_uri(device, item.resources[0].uri, metadata);
    const auto request = fake_renderer.requests().back();
    EXPECT_EQ(request.header("SOAPAction"),
              "\"urn:schemas-upnp-org:service:AVTransport:1#SetNextAVTransportURI\"");
    EXPECT_EQ(request.path, "/ctl/AVTransport");
    // The same item must be escaped just as for the current URI; what differs is the action and
    // the argument names.
    EXPECT_EQ(request.body,
              envelope("SetNextAVTransportURI",
                       "<InstanceID>0</InstanceID><NextURI>http://s/a.mp3?x=1&amp;y=2</NextURI>"
                       "<NextURIMetaData>" +
                           SONG_METADATA_ON_THE_WIRE + "</NextURIMetaData>"));
    EXPECT_EQ(fake_renderer.next_uri(), "http://s/a.mp3?x=1&y=2");
    EXPECT_EQ(fake_renderer.next_metadata(), metadata);
    // Without metadata the NextURIMetaData element is still sent, empty; the argument is not
    // dropped from the body.
    upnp::renderer_set_next_uri(device, "http://s/c.mp3");
    EXPECT_EQ(fake_renderer.requests().back().body,
              envelope("SetNextAVTransportURI",
                       "<InstanceID>0</InstanceID><NextURI>http://s/c.mp3</"
                       "NextURI><NextURIMetaData></NextURIMetaData>"));
}

TEST_F(Renderer, RefusalsOfMetadataAreToldApart) {
    const upnp::MediaEntry item = song();
    const std::string metadata = upnp::didl_metadata(item, item.resources[0]);
    fake_renderer.set_transport_actions({"SetAVTransportURI", "SetNextAVTransportURI"});
    struct Case {
        const char* name;
        fake::FakeRenderer::Metadata rule;
        // Given to the fake as its refusal code and expected back from upnp_code(). In accepted
        // rows it plays no part, as with the 402 in the last row.
        int code;
        bool with_metadata;
        // Looked at when a call is refused; in accepted rows nothing checks it.
        bool refused_for_metadata;
        bool accepted;
    };
    // Refusals that count as being about metadata are 402 when none was sent, and 714 or 716 when
    // some was. Code 501 does not count, although the fake's rule is the same as in the 714 and
    // 716 rows.
    const Case cases[] = {
        {"a player that cannot parse empty metadata", fake::FakeRenderer::Metadata::Required, 402,
         false, true, false},
        {"a TV that plays only without, 714", fake::FakeRenderer::Metadata::Refused, 714, true,
         true, false},
        {"a TV that plays only without, 716", fake::FakeRenderer::Metadata::Refused, 716, true,
         true, false},
        {"a TV that plays only without, sent none", fake::FakeRenderer::Metadata::Refused, 714,
         false, false, true},
        {"a refusal for another reason", fake::FakeRenderer::Metadata::Refused, 501, true, false,
         false},
        {"a renderer that takes both", fake::FakeRenderer::Metadata::Any, 402, true, false, true},
    };
    for (const auto& c : cases) {
        fake_renderer.set_metadata_rule(c.rule, c.code);
        // Both calls must sort refusals alike, so the six rows make twelve calls.
        for (const bool next : {false, true}) {
            const std::string sent = c.with_metadata ? metadata : "";
            // Either outcome meets a check: a normal return reaches EXPECT_TRUE(c.accepted), and a
            // refusal reaches the EXPECT_FALSE in the handler.
            try {
                if (next)
                    upnp::renderer_set_next_uri(device, "http://s/a.mp3", sent);
                else
                    upnp::set_transport_uri(device, "http://s/a.mp3", sent);
                EXPECT_TRUE(c.accepted) << c.name << (next ? " (next)" : "");
            } catch (const upnp::Error& e) {
                EXPECT_FALSE(c.accepted) << c.name << (next ? " (next)" : "");
                EXPECT_EQ(e.upnp_code(), c.code) << c.name;
                EXPECT_EQ(upnp::refused_for_metadata(e), c.refused_for_metadata) << c.name;
            }
        }
    }
    // An error made from text alone has no UPnP code from a renderer behind it, so it must not
    // count as a metadata refusal.
    EXPECT_FALSE(upnp::refused_for_metadata(upnp::Error("no connection")));
}

TEST_F(Renderer, NextUriWhereTheRendererHasNone) {
    // SetNextAVTransportURI is missing from this list, which makes the fake answer the call with
    // 401.
    fake_renderer.set_transport_actions({"SetAVTransportURI", "Play"});
    try {
        upnp::renderer_set_next_uri(device, "http://s/a.mp3");
        // The checks sit in the handler, so without this line a call that returned normally would
        // let the test pass.
        ADD_FAILURE() << "the refusal was not reported";
    } catch (const upnp::Error& e) {
        EXPECT_EQ(e.upnp_code(), 401);
        // The action itself is missing here, so 401 must not be sorted with the refusals that
        // depend on metadata.
        EXPECT_FALSE(upnp::refused_for_metadata(e));
    }
}

// Spaces and line breaks around an entry are trimmed and empty entries are dropped. A lone comma
// therefore gives an empty list, and the double comma at the end of the third row adds nothing.
TEST(SinkList, SplitAtCommas) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"http-get:*:audio/mpeg:*", {"http-get:*:audio/mpeg:*"}},
        {" http-get:*:audio/mpeg:* ,\n http-get:*:audio/flac:*,,",
         {"http-get:*:audio/mpeg:*", "http-get:*:audio/flac:*"}},
        {",", {}},
    };
    for (const auto& [text, entries] : cases)
        EXPECT_EQ(upnp::split_protocol_info(text), entries) << '"' << text << '"';
    // Builds ten entries more than the cap, numbered so that they differ. The surplus is dropped
    // without an error, which leaves exactly MAX_SINK_ENTRIES.
    std::string many;
    for (std::size_t i = 0; i < upnp::MAX_SINK_ENTRIES + 10; ++i)
        many += "http-get:*:audio/x" + std::to_string(i) + ":*,";
    EXPECT_EQ(upnp::split_protocol_info(many).size(), upnp::MAX_SINK_ENTRIES);
}

TEST_F(Renderer, SinkFromGetProtocolInfo) {
    // An entry far too long and one with a control character are left out, not cut.
    fake_renderer.offer_connection_manager("http-get:*:audio/flac:*, http-get:*:audio/" +
                                           std::string(300, 'x') +
                                           ":*,http-get:*:audio/\x01:*, "
                                           "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3");
    // Read as discovery reads it, so the ConnectionManager entry comes from the description.
    const auto described = upnp::parse_device_description(fake_renderer.location());
    // ASSERT and not EXPECT, because described[0] is read next and needs an element to be there.
    ASSERT_EQ(described.size(), 1u);
    ASSERT_TRUE(described[0].has_service(upnp::CM_SERVICE));
    // Four entries are offered and two come back, in the order offered. The one with 300 x
    // characters and the one with the byte 0x01 are gone, and neither makes the call fail.
    EXPECT_EQ(upnp::renderer_get_protocol_info(described[0]),
              (std::vector<std::string>{"http-get:*:audio/flac:*",
                                        "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3"}));
    const auto request = fake_renderer.requests().back();
    EXPECT_EQ(request.header("SOAPAction"),
              "\"urn:schemas-upnp-org:service:ConnectionManager:1#GetProtocolInfo\"");
    EXPECT_EQ(request.path, "/ctl/ConnectionManager");
    // Without the service, nothing is asked.
    fake_renderer.clear_requests();
    // record_of adds no ConnectionManager service, so this call throws. The list was cleared first
    // because the GetProtocolInfo request from above would otherwise still be in it.
    EXPECT_THROW(upnp::renderer_get_protocol_info(device), upnp::Error);
    EXPECT_TRUE(fake_renderer.requests().empty());
}

// renderer_actions takes the action names from the AVTransport service description, whose URL
// comes from the device description. That is why the record is parsed from the fake here and not
// built by record_of.
TEST_F(Renderer, TransportActionsFromTheServiceDescription) {
    struct Case {
        const char* name;
        std::vector<std::string> actions;
        bool next;
    };
    const Case cases[] = {
        {"gapless", {"SetAVTransportURI", "SetNextAVTransportURI", "Play", "Stop"}, true},
        {"one at a time", {"SetAVTransportURI", "Play", "Stop"}, false},
        {"no actions", {}, false},
    };
    for (const auto& c : cases) {
        // Must come before renderer_actions fetches the description. The names are later compared
        // as a vector, so their order counts too.
        fake_renderer.set_transport_actions(c.actions);
        const auto described = upnp::parse_device_description(fake_renderer.location());
        ASSERT_EQ(described.size(), 1u);
        EXPECT_EQ(described[0].udn, fake_renderer.udn());
        // The pointer is dereferenced in the next check, so a null has to end the test here.
        ASSERT_NE(described[0].description_url(upnp::AVT_SERVICE), nullptr);
        EXPECT_EQ(*described[0].description_url(upnp::AVT_SERVICE),
                  fake_renderer.base_url() + "/scpd/AVTransport.xml");
        EXPECT_EQ(upnp::renderer_actions(described[0]), c.actions) << c.name;
        // The first two rows differ in SetNextAVTransportURI alone, so that name decides the
        // answer. An empty list is a valid description and gives false, not an error.
        EXPECT_EQ(upnp::renderer_supports_next_uri(described[0]), c.next) << c.name;
    }
    // A record without a service description, or one that cannot be fetched: not known.
    EXPECT_THROW(upnp::renderer_actions(device), upnp::Error);
    // The same record makes renderer_actions throw, but this question turns the failure into a
    // plain no.
    EXPECT_FALSE(upnp::renderer_supports_next_uri(device));
    fake_renderer.set_fault("/scpd/AVTransport.xml", {fake::Fault::Malformed});
    // The fault sits on the path of the service description, so the device description still
    // parses. What fails is the later read inside renderer_actions.
    const auto described = upnp::parse_device_description(fake_renderer.location());
    EXPECT_THROW(upnp::renderer_actions(described[0]), upnp::Error);
    EXPECT_FALSE(upnp::renderer_supports_next_uri(described[0]));
}

// An empty name is replaced by "The renderer". ConnectionFailure::None gives an empty text even
// when a name and an address are passed.
TEST(ConnectionFailureText, SaysTheProblemInWords) {
    using upnp::ConnectionFailure;
    struct Case {
        const char* name;
        ConnectionFailure failure;
        const char* text;
    };
    const Case cases[] = {
        {"Kitchen", ConnectionFailure::Refused, "Kitchen refused the connection at 10.0.0.5:1581"},
        {"Kitchen", ConnectionFailure::NoAnswer, "Kitchen did not answer at 10.0.0.5:1581"},
        {"Kitchen", ConnectionFailure::Unreachable,
         "Kitchen could not be reached at 10.0.0.5:1581"},
        {"", ConnectionFailure::Refused, "The renderer refused the connection at 10.0.0.5:1581"},
        {"Kitchen", ConnectionFailure::None, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upnp::connection_failure_text(c.name, c.failure, "10.0.0.5:1581"), c.text)
            << c.text;
}

// A renderer that restarted on other ports: nothing listens where it was.
TEST(RendererUnreached, ARefusedConnectionNamesTheRendererAndWhere) {
    // Held by pointer so that it can be destroyed in the middle of the test; after that,
    // connections to its port are refused.
    auto gone = std::make_unique<fake::FakeRenderer>("Kitchen");
    upnp::UPnPDevice device = record_of(*gone);
    // record_of uses another name. The one in the error must come from this record, since nothing
    // is left to ask over the network.
    device.friendly_name = "Kitchen";
    // Read before reset(), as a destroyed object cannot be asked for its port.
    const std::string address = "127.0.0.1:" + std::to_string(gone->port());
    gone.reset();
    // One call that returns nothing and one that reads an answer: both must report the refused
    // connection in the same way.
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { upnp::renderer_play(device); },
                                            [&] { upnp::renderer_get_position_info(device); }}) {
        try {
            call();
            ADD_FAILURE() << "a renderer that is gone answered";
        } catch (const upnp::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Kitchen refused the connection at " + address);
            EXPECT_EQ(e.connection_failure(), upnp::ConnectionFailure::Refused);
            EXPECT_EQ(e.address(), address);
        }
    }
}

TEST_F(Renderer, ASilentRendererIsAFailureToAnswerAndAFaultIsNone) {
    upnp::RequestLimits limits = upnp::SOAP_LIMITS;
    // Cuts the wait for the silent fake short. The request goes through soap_request directly
    // because that takes the limits as an argument.
    limits.idle_timeout = 0.3;
    fake_renderer.set_fault("Play", {fake::Fault::Silence, {}, 1});
    try {
        upnp::soap_request(fake_renderer.control_url(upnp::AVT_SERVICE), upnp::AVT_SERVICE, "Play",
                           {{"InstanceID", "0"}, {"Speed", "1"}}, limits);
        ADD_FAILURE() << "a silent renderer answered";
    } catch (const upnp::Error& e) {
        EXPECT_EQ(e.connection_failure(), upnp::ConnectionFailure::NoAnswer);
        // The address is host and port alone, without the scheme or path of the control URL.
        EXPECT_EQ(e.address(), "127.0.0.1:" + std::to_string(fake_renderer.port()));
    }
    // A renderer that answers with a fault was reached: its own words stay.
    fake_renderer.set_fault("Stop",
                            {fake::Fault::Status500, {}, 1, 0, 0, 701, "Transition not available"});
    try {
        upnp::renderer_stop(device);
        ADD_FAILURE() << "the fault was not reported";
    } catch (const upnp::Error& e) {
        // An HTTP 500 is still an answer, so there is no connection failure, and the code from the
        // fault body is kept.
        EXPECT_EQ(e.connection_failure(), upnp::ConnectionFailure::None);
        EXPECT_EQ(e.upnp_code(), 701);
    }
}

// Hours are neither padded nor wrapped at a day: 360000 / 3600 gives 100:00:00. Minutes and
// seconds have two digits, so 187 = 3 * 60 + 7 gives 0:03:07. Negative positions become zero.
TEST_F(Renderer, SeekTargets) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0:00:00"},      {7, "0:00:07"},  {187, "0:03:07"},     {3600, "1:00:00"},
        {43200, "12:00:00"}, {-5, "0:00:00"}, {360000, "100:00:00"}};
    for (const auto& [seconds, target] : cases)
        EXPECT_EQ(upnp::seek_target(seconds), target) << seconds;
    upnp::renderer_seek(device, 59);
    EXPECT_EQ(fake_renderer.requests().back().argument("Target"), "0:00:59");
}

TEST_F(Renderer, MuteParsingAndRefusals) {
    // nullopt marks text that must raise an error. Spaces around the value are ignored and some
    // words count as well as digits, but 2 is refused and not read as true.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"0", false},        {"1", true},         {" 1 ", true},
        {"true", true},      {"False", false},    {"yes", true},
        {" ", std::nullopt}, {"2", std::nullopt}, {"muted", std::nullopt}};
    for (const auto& [text, value] : cases) {
        // Sets the raw text of the answer, so the fake can say things that a bool could not.
        fake_renderer.set_mute_text(text);
        if (value)
            EXPECT_EQ(upnp::renderer_get_mute(device), *value) << '"' << text << '"';
        else
            EXPECT_THROW(upnp::renderer_get_mute(device), upnp::Error) << '"' << text << '"';
    }
    // Leaves the raw texts behind and starts from false, so the true read below must come from
    // renderer_set_mute.
    fake_renderer.set_mute(false);
    upnp::renderer_set_mute(device, true);
    EXPECT_TRUE(upnp::renderer_get_mute(device));
    upnp::renderer_set_mute(device, false);
    EXPECT_FALSE(upnp::renderer_get_mute(device));

    // A renderer that cannot seek this way says so with its UPnP code, which the error keeps.
    fake_renderer.set_fault("Seek",
                            {fake::Fault::Status500, {}, 1, 0, 0, 710, "Seek mode not supported"});
    try {
        upnp::renderer_seek(device, 30);
        ADD_FAILURE() << "the refusal was not reported";
    } catch (const upnp::Error& e) {
        EXPECT_EQ(e.action(), "Seek");
        // The detail is the code and the renderer's own description, joined by a space.
        EXPECT_EQ(e.upnp_detail(), "710 Seek mode not supported");
    }
    // This record has AVTransport but lacks RenderingControl, the service that the mute calls use.
    EXPECT_THROW(upnp::renderer_set_mute(record_of(fake_renderer, true, false), true), upnp::Error);
    // A missing element must be an error; reading it as false would report an unmuted renderer
    // that never said so.
    fake_renderer.omit_element("CurrentMute");
    EXPECT_THROW(upnp::renderer_get_mute(device), upnp::Error) << "no CurrentMute at all";
}

TEST_F(Renderer, ReadsTransportAndPosition) {
    fake_renderer.set_transport_state("PAUSED_PLAYBACK");
    fake_renderer.set_position("0:01:02", "0:03:04");
    // Leaving out AbsTime and CurrentTransportStatus is no error: the fields read as empty
    // strings. Without CurrentMute or CurrentVolume the getters throw instead.
    fake_renderer.omit_element("AbsTime");
    fake_renderer.omit_element("CurrentTransportStatus");
    const auto transport = upnp::renderer_get_transport_info(device);
    EXPECT_EQ(transport.state, "PAUSED_PLAYBACK");
    EXPECT_EQ(transport.status, "");
    const auto position = upnp::renderer_get_position_info(device);
    EXPECT_EQ(position.rel_time, "0:01:02");
    EXPECT_EQ(position.duration, "0:03:04");
    EXPECT_EQ(position.track, "1");
    EXPECT_EQ(position.abs_time, "");
    EXPECT_EQ(position.metadata, "");

    // TrackMetaData comes back as the DIDL-Lite text it stands for, unescaped once.
    const std::string didl = "<DIDL-Lite><item id=\"1\"><dc:title>A &amp; B</dc:title></item>"
                             "</DIDL-Lite>";
    // The fake reports this metadata back as TrackMetaData. On the way the title reads A &amp;amp;
    // B and must return as A &amp; B; unescaping twice would leave a bare & inside the DIDL-Lite.
    upnp::set_transport_uri(device, "http://s/1.mp3", didl);
    EXPECT_EQ(upnp::renderer_get_position_info(device).metadata, didl);
}

TEST_F(Renderer, VolumeParsing) {
    struct Case {
        const char* text;
        // Empty when the call must throw, so that an unreadable volume cannot pass for a number.
        std::optional<int> value;
    };
    // Outside the renderer's range 0-100 a volume is taken as the nearest end of it.
    const Case cases[] = {{" 42 ", 42},
                          {"150", 100},
                          {"1000", 100},
                          {"+5", 5},
                          {"-3", 0},
                          {"-5", 0},
                          {"0", 0},
                          {"100", 100},
                          {" ", std::nullopt},
                          {"42.5", std::nullopt},
                          {"4 2", std::nullopt},
                          {"loud", std::nullopt},
                          {"99999999999", std::nullopt}};
    // The whole text must be one integer, so 42.5 and 4 2 are refused, not cut to 42 or 4. 1000 is
    // brought down to 100, but 99999999999 does not fit a 32-bit int and is an error.
    for (const auto& c : cases) {
        fake_renderer.set_volume_text(c.text);
        if (c.value)
            EXPECT_EQ(upnp::renderer_get_volume(device), *c.value) << '"' << c.text << '"';
        else
            EXPECT_THROW(upnp::renderer_get_volume(device), upnp::Error) << '"' << c.text << '"';
    }
    // With the element gone the call throws; a 0 would look like a real volume.
    fake_renderer.omit_element("CurrentVolume");
    EXPECT_THROW(upnp::renderer_get_volume(device), upnp::Error) << "no CurrentVolume at all";
}

TEST_F(Renderer, MissingServiceFailsBeforeAnyRequest) {
    const auto no_rc = record_of(fake_renderer, true, false);
    const auto no_avt = record_of(fake_renderer, false, true);
    try {
        upnp::renderer_get_volume(no_rc);
        ADD_FAILURE();
    } catch (const upnp::Error& e) {
        // The message must contain the service type that the record lacks.
        EXPECT_NE(std::string(e.what()).find(upnp::RC_SERVICE), std::string::npos) << e.what();
    }
    EXPECT_THROW(upnp::renderer_set_volume(no_rc, 5), upnp::Error);
    EXPECT_THROW(upnp::renderer_play(no_avt), upnp::Error);
    EXPECT_THROW(upnp::renderer_get_position_info(no_avt), upnp::Error);
    // Still empty after four failed calls, so the service is looked up before anything is sent.
    EXPECT_TRUE(fake_renderer.requests().empty());
}

// Play returns no values, so with a good status its malformed body does no harm. GetTransportInfo
// has to read values from the body and therefore fails on the same fault.
TEST_F(Renderer, AnswersWithoutResultsAreNotParsed) {
    fake_renderer.set_fault("Play", {fake::Fault::Malformed});
    EXPECT_NO_THROW(upnp::renderer_play(device));
    fake_renderer.set_fault("GetTransportInfo", {fake::Fault::Malformed});
    EXPECT_THROW(upnp::renderer_get_transport_info(device), upnp::Error);
    // The HTTP status still counts for an action without results: Stop returns nothing, yet the
    // 500 must become an error.
    fake_renderer.set_fault("Stop", {fake::Fault::Status500});
    EXPECT_THROW(upnp::renderer_stop(device), upnp::Error);
}

} // namespace
