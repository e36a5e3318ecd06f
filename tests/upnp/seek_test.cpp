// Seeking: the REL_TIME target text and the Seek action on the wire.

#include "upnp/seek.h"

#include <gtest/gtest.h>

#include "fake_devices.h"
#include "upnp/renderer_control.h"

namespace {

// Checks seeking in two steps: first the REL_TIME text that seek_target makes from seconds, then
// the Seek action sent to a fake renderer and its refusal. Hours have no padding and may pass two
// digits, negative input gives 0:00:00, and 36061 = 10 * 3600 + 60 + 1 gives 10:01:01.
TEST(SeekTarget, IsHoursMinutesSecondsWithUnpaddedHours) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{0, "0:00:00"},    {5, "0:00:05"},      {65, "0:01:05"}, {3599, "0:59:59"},
                 {3600, "1:00:00"}, {36061, "10:01:01"}, {-3, "0:00:00"}, {360000, "100:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(upnp::seek_target(c.seconds), c.text) << c.seconds;
}

TEST(RendererSeek, SendsRelTimeTargetAndTheRendererMoves) {
    fake::FakeRenderer renderer;
    upnp::UPnPDevice device;
    device.friendly_name = "Fake Renderer";
    // AVTransport alone is enough for the seek and for reading the position back.
    device.services.emplace_back(upnp::AVT_SERVICE, renderer.control_url(upnp::AVT_SERVICE));
    renderer.set_position("0:00:10", "0:05:00");

    upnp::renderer_seek(device, 83);

    const auto seeks = renderer.soap_requests("Seek");
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].soap_service(), upnp::AVT_SERVICE);
    EXPECT_NE(seeks[0].body.find(
                  "<InstanceID>0</InstanceID><Unit>REL_TIME</Unit><Target>0:01:23</Target>"),
              std::string::npos)
        << seeks[0].body;
    // The fake started at 0:00:10 and now stands at 0:01:23, which is 83 seconds: the target is a
    // position in the track, not a step from the current one.
    EXPECT_EQ(upnp::renderer_get_position_info(device).rel_time, "0:01:23");
}

TEST(RendererSeek, RefusalIsAnError) {
    fake::FakeRenderer renderer;
    upnp::UPnPDevice device;
    device.friendly_name = "Fake Renderer";
    device.services.emplace_back(upnp::AVT_SERVICE, renderer.control_url(upnp::AVT_SERVICE));
    renderer.set_fault("Seek",
                       {fake::Fault::Status500, {}, -1, 0, 0, 710, "Seek mode not supported"});
    try {
        upnp::renderer_seek(device, 10);
        FAIL() << "no error";
    } catch (const upnp::Error& e) {
        // The renderer's own description must survive in the error's detail.
        EXPECT_EQ(e.upnp_detail().find("Seek mode not supported") != std::string::npos, true)
            << e.upnp_detail();
    }
}

} // namespace
