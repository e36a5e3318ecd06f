// The eight renderer actions against the fake renderer.

#include "upnp/renderer_control.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "fake_devices.h"

namespace {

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

class Renderer : public testing::Test {
  protected:
    fake::FakeRenderer fake_renderer;
    upnp::UPnPDevice device = record_of(fake_renderer);

    std::string arguments_line() const {
        // Line 6 of the body, after its six spaces.
        std::istringstream body(fake_renderer.requests().back().body);
        std::string line;
        for (int i = 0; i < 6; ++i)
            std::getline(body, line);
        return line.substr(6);
    }
};

TEST_F(Renderer, ActionsSendTheirArgumentsInOrder) {
    struct Case {
        const char* action;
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
        {"Pause", [](auto& d) { upnp::renderer_pause(d); }, upnp::AVT_SERVICE, "<InstanceID>0</InstanceID>"},
        {"Stop", [](auto& d) { upnp::renderer_stop(d); }, upnp::AVT_SERVICE, "<InstanceID>0</InstanceID>"},
        {"GetTransportInfo", [](auto& d) { upnp::renderer_get_transport_info(d); }, upnp::AVT_SERVICE,
         "<InstanceID>0</InstanceID>"},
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
        const auto r = fake_renderer.requests().back();
        EXPECT_EQ(r.soap_action(), c.action);
        EXPECT_EQ(r.header("SOAPAction"), std::string("\"") + c.service + "#" + c.action + "\"");
        EXPECT_EQ(arguments_line(), c.arguments) << c.action;
        EXPECT_EQ(r.path, std::string(c.service) == upnp::AVT_SERVICE ? "/ctl/AVTransport" : "/ctl/RenderingControl");
    }
    EXPECT_EQ(fake_renderer.current_uri(), "http://s/a.mp3?x=1&y=2");
    EXPECT_EQ(fake_renderer.volume(), 7);
    EXPECT_TRUE(fake_renderer.mute());
}

TEST_F(Renderer, SeekTargets) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0:00:00"}, {7, "0:00:07"}, {187, "0:03:07"}, {3600, "1:00:00"}, {43200, "12:00:00"},
        {-5, "0:00:00"}, {360000, "100:00:00"}};
    for (const auto& [seconds, target] : cases)
        EXPECT_EQ(upnp::seek_target(seconds), target) << seconds;
    upnp::renderer_seek(device, 59);
    EXPECT_EQ(fake_renderer.requests().back().argument("Target"), "0:00:59");
}

TEST_F(Renderer, MuteParsingAndRefusals) {
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"0", false}, {"1", true}, {" 1 ", true}, {"true", true}, {"False", false}, {"yes", true},
        {" ", std::nullopt}, {"2", std::nullopt}, {"muted", std::nullopt}};
    for (const auto& [text, value] : cases) {
        fake_renderer.set_mute_text(text);
        if (value)
            EXPECT_EQ(upnp::renderer_get_mute(device), *value) << '"' << text << '"';
        else
            EXPECT_THROW(upnp::renderer_get_mute(device), upnp::Error) << '"' << text << '"';
    }
    fake_renderer.set_mute(false);
    upnp::renderer_set_mute(device, true);
    EXPECT_TRUE(upnp::renderer_get_mute(device));
    upnp::renderer_set_mute(device, false);
    EXPECT_FALSE(upnp::renderer_get_mute(device));

    // A renderer that cannot seek this way says so with its UPnP code, which the error keeps.
    fake_renderer.set_fault("Seek", {fake::Fault::Status500, {}, 1, 0, 0, 710, "Seek mode not supported"});
    try {
        upnp::renderer_seek(device, 30);
        ADD_FAILURE() << "the refusal was not reported";
    } catch (const upnp::Error& e) {
        EXPECT_EQ(e.action(), "Seek");
        EXPECT_EQ(e.upnp_detail(), "710 Seek mode not supported");
    }
    EXPECT_THROW(upnp::renderer_set_mute(record_of(fake_renderer, true, false), true), upnp::Error);
    fake_renderer.omit_element("CurrentMute");
    EXPECT_THROW(upnp::renderer_get_mute(device), upnp::Error) << "no CurrentMute at all";
}

TEST_F(Renderer, ReadsTransportAndPosition) {
    fake_renderer.set_transport_state("PAUSED_PLAYBACK");
    fake_renderer.set_position("0:01:02", "0:03:04");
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
}

TEST_F(Renderer, VolumeParsing) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // Outside the renderer's range 0-100 a volume is taken as the nearest end of it.
    const Case cases[] = {{" 42 ", 42}, {"150", 100}, {"1000", 100}, {"+5", 5}, {"-3", 0}, {"-5", 0},
                          {"0", 0}, {"100", 100},
                          {" ", std::nullopt}, {"42.5", std::nullopt}, {"4 2", std::nullopt},
                          {"loud", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& c : cases) {
        fake_renderer.set_volume_text(c.text);
        if (c.value)
            EXPECT_EQ(upnp::renderer_get_volume(device), *c.value) << '"' << c.text << '"';
        else
            EXPECT_THROW(upnp::renderer_get_volume(device), upnp::Error) << '"' << c.text << '"';
    }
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
        EXPECT_NE(std::string(e.what()).find(upnp::RC_SERVICE), std::string::npos) << e.what();
    }
    EXPECT_THROW(upnp::renderer_set_volume(no_rc, 5), upnp::Error);
    EXPECT_THROW(upnp::renderer_play(no_avt), upnp::Error);
    EXPECT_THROW(upnp::renderer_get_position_info(no_avt), upnp::Error);
    EXPECT_TRUE(fake_renderer.requests().empty());
}

TEST_F(Renderer, AnswersWithoutResultsAreNotParsed) {
    fake_renderer.set_fault("Play", {fake::Fault::Malformed});
    EXPECT_NO_THROW(upnp::renderer_play(device));
    fake_renderer.set_fault("GetTransportInfo", {fake::Fault::Malformed});
    EXPECT_THROW(upnp::renderer_get_transport_info(device), upnp::Error);
    fake_renderer.set_fault("Stop", {fake::Fault::Status500});
    EXPECT_THROW(upnp::renderer_stop(device), upnp::Error);
}

} // namespace
