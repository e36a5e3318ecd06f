// The volume slider: reading the renderer's volume, and sending the user's moves.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "player_fixture.h"

namespace {

using namespace testing_window;
using namespace std::chrono_literals;

// Tests both directions between slider and renderer. A value read from the renderer must move the
// slider without being sent back, while a user's move is sent after a short delay that merges
// quick moves.
class Volume : public PlayerTest {
  protected:
    // Sends nothing: it builds the text that sent() is expected to hold for one request, so
    // set_volume(50) ends in "DesiredVolume=50)".
    std::string set_volume(int v) const {
        return "SetVolume(InstanceID=0, Channel=Master, DesiredVolume=" + std::to_string(v) + ")";
    }
    QString label() const { return window->transport_bar()->volume_text(); }
};

const std::string GET_VOLUME = "GetVolume(InstanceID=0, Channel=Master)";
const std::string GET_MUTE = "GetMute(InstanceID=0, Channel=Master)";

TEST_F(Volume, ChosenRendererIsReadWithoutSendingAnything) {
    renderer.set_volume(35);
    renderer.set_mute(true);
    start_with({server_record(server, "Music Box")}, {renderer_record(renderer, "Kitchen")});
    ASSERT_TRUE(wait_until([&] { return label() == "35"; }));
    EXPECT_EQ(window->transport_bar()->volume_slider()->value(), 35);
    EXPECT_TRUE(window->transport_bar()->mute_button()->isChecked());
    // Waits past the 250 ms send delay, so that a value wrongly echoed back to the renderer would
    // have arrived before the requests are compared.
    pump(400);
    EXPECT_EQ(sent(renderer, true), (std::vector<std::string>{GET_VOLUME, GET_MUTE}));
    EXPECT_EQ(status(), "Found 1 server(s), 1 renderer(s) via 10.213.0.1");
}

TEST_F(Volume, ValueBeyondTheRangeIsClampedAndNotSentBack) {
    // 150 is shown as 100. The clamped value differs from the renderer's own, which makes this the
    // case where an echo would really change its volume.
    renderer.set_volume(150);
    start_with({server_record(server, "Music Box")}, {renderer_record(renderer, "Kitchen")});
    ASSERT_TRUE(wait_until([&] { return label() == "100"; }));
    EXPECT_EQ(window->transport_bar()->volume_slider()->value(), 100);
    pump(400);
    EXPECT_EQ(count_of(renderer, "SetVolume"), 0u);
}

class UnreadableVolume : public Volume, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnreadableVolume, LeavesSliderAndLabelAlone) {
    // The parameter picks the kind of bad answer: "fault" fails the request, "missing" drops the
    // element, and other values, here "loud" and "12.5", are sent as the volume's text.
    const std::string answer = GetParam();
    if (answer == "fault")
        renderer.set_fault("GetVolume", {fake::Fault::Status500});
    else if (answer == "missing")
        renderer.omit_element("CurrentVolume");
    else
        renderer.set_volume_text(answer);
    start_with({server_record(server, "Music Box")}, {renderer_record(renderer, "Kitchen")});
    ASSERT_TRUE(wait_for(renderer, "GetVolume", 1));
    pump(300);
    // The dash stands for a volume not known. The slider cannot show that, so it stays at 20, and
    // that 20 must not be sent as if the user had chosen it.
    EXPECT_EQ(label(), "\u2014");
    EXPECT_EQ(window->transport_bar()->volume_slider()->value(), 20);
    EXPECT_EQ(status(), "Found 1 server(s), 1 renderer(s) via 10.213.0.1");
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(count_of(renderer, "SetVolume"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, UnreadableVolume,
                         ::testing::Values("loud", "12.5", "missing", "fault"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "12.5" needs a name without the dot.
                             const std::string p = info.param;
                             return p == "12.5" ? std::string("fraction") : p;
                         });

TEST_F(Volume, BurstOfMovesSendsTheLastValueOnce) {
    start();
    EXPECT_EQ(window->transport().volume_send_delay(), 250);
    // Stretched, so that the moves below stay one burst however busy the machine is.
    window->transport().set_volume_send_delay(BURST_DEBOUNCE_MS);
    // Set once an attempt kept its five moves close enough together to be judged. Attempts spoiled
    // by a slow machine are repeated, up to a fixed number.
    bool judged = false;
    for (int attempt = 0; attempt < tries_of_a_burst && !judged; ++attempt) {
        renderer.clear_requests();
        const int first = window->transport_bar()->volume_slider()->value();
        BurstClock burst(BURST_DEBOUNCE_MS);
        bool held = true;
        for (int i = 1; i <= 5 && held; ++i) {
            QTest::keyClick(window->transport_bar()->volume_slider(), Qt::Key_Right);
            burst.step();
            EXPECT_EQ(label(), QString::number(first + i)) << "the label follows each move at once";
            // There is no pause after the fifth move: from there on the value is allowed to go
            // out.
            if (i < 5) {
                pump(40);
                held = burst.still_within();
                if (held) {
                    EXPECT_TRUE(renderer.soap_requests().empty())
                        << "sent during the burst, after move " << i;
                }
            }
        }
        // The machine stalled longer than the debounce between two moves: let it send, try again.
        if (!held) {
            // Before trying again, the leftover value must have been sent and have reached the
            // renderer. Otherwise its late request would land in the next attempt's log, after
            // that log was cleared.
            ASSERT_TRUE(wait_until([&] { return !window->transport().volume_send_pending(); }));
            ASSERT_TRUE(wait_until([&] {
                return renderer.volume() == window->transport_bar()->volume_slider()->value();
            }));
            continue;
        }
        judged = true;
        ASSERT_TRUE(wait_for(renderer, "SetVolume", 1, 10000));
        EXPECT_GE(burst.since_step(), BURST_DEBOUNCE_MS)
            << "sent only once the last move is old enough";
        pump(300);
        // Five steps of one each give a single request with the last value: from 30, only 35 is
        // sent and 31 to 34 never are.
        EXPECT_EQ(sent(renderer), std::vector<std::string>{set_volume(first + 5)});
        EXPECT_EQ(renderer.volume(), first + 5);
        EXPECT_FALSE(window->transport().volume_send_pending());
    }
    EXPECT_TRUE(judged) << "never managed five moves within the debounce of each other";
}

TEST_F(Volume, MovesFarApartSendInOrder) {
    start();
    window->transport_bar()->volume_slider()->setValue(50);
    // Waiting for each request before the next move keeps the values from merging into one burst,
    // so three moves give three requests in order.
    ASSERT_TRUE(wait_for(renderer, "SetVolume", 1));
    window->transport_bar()->volume_slider()->setValue(60);
    ASSERT_TRUE(wait_for(renderer, "SetVolume", 2));
    window->transport_bar()->volume_slider()->setValue(37);
    EXPECT_EQ(label(), "37");
    ASSERT_TRUE(wait_for(renderer, "SetVolume", 3));
    EXPECT_EQ(sent(renderer),
              (std::vector<std::string>{set_volume(50), set_volume(60), set_volume(37)}));
    EXPECT_EQ(status(), "Found 1 server(s), 1 renderer(s) via 10.213.0.1");
}

TEST_F(Volume, WithoutARendererTheLabelFollowsAndNothingIsSent) {
    fake::FakeRenderer other("Hall");
    // With two renderers listed none is chosen at the start, so the move has no target. It is
    // dropped rather than kept pending for a later choice.
    start_with({server_record(server, "Music Box")},
               {renderer_record(renderer, "Kitchen"), renderer_record(other, "Hall")});
    window->transport_bar()->volume_slider()->setValue(70);
    EXPECT_EQ(label(), "70");
    pump(600);
    EXPECT_TRUE(renderer.soap_requests().empty());
    EXPECT_TRUE(other.soap_requests().empty());
    EXPECT_FALSE(window->transport().volume_send_pending());
}

TEST_F(Volume, PendingValueGoesToTheRendererChosenWhenItIsSent) {
    fake::FakeRenderer other("Hall");
    other.set_volume(45);
    start_with({server_record(server, "Music Box")},
               {renderer_record(renderer, "Kitchen"), renderer_record(other, "Hall")});
    window->devices_pane()->renderer_combo()->setCurrentIndex(0);
    // Setting the index from code does not emit activated, so the signal is sent by hand.
    Q_EMIT window->devices_pane()->renderer_combo()->activated(0);
    settle();
    ASSERT_TRUE(wait_until([&] { return label() == "30"; }));

    // The renderer is changed while 55 still waits for its delay. The target is decided when the
    // value is sent, so Hall gets it and Kitchen gets nothing.
    window->transport_bar()->volume_slider()->setValue(55);
    window->devices_pane()->renderer_combo()->setCurrentIndex(1);
    Q_EMIT window->devices_pane()->renderer_combo()->activated(1);
    settle();
    ASSERT_TRUE(wait_for(other, "SetVolume", 1));
    // Hall is read first and reports 45, but that answer must not replace the 55 still waiting to
    // be sent.
    EXPECT_EQ(sent(other, true), (std::vector<std::string>{GET_VOLUME, GET_MUTE, set_volume(55)}));
    EXPECT_EQ(other.volume(), 55);
    EXPECT_EQ(count_of(renderer, "SetVolume"), 0u);
}

TEST_F(Volume, FailedSendIsReportedOnTheStatusLine) {
    start();
    renderer.set_fault("SetVolume", {fake::Fault::Status500});
    window->transport_bar()->volume_slider()->setValue(80);
    ASSERT_TRUE(wait_until([&] { return status().startsWith("Volume error: "); }));
    EXPECT_EQ(status().toStdString(),
              "Volume error: " + http_500(renderer.control_url(upnp::RC_SERVICE)));
    // The user's value stays after the failure; the slider does not jump back to the renderer's
    // old volume.
    EXPECT_EQ(label(), "80");
    EXPECT_EQ(window->transport_bar()->volume_slider()->value(), 80);
    EXPECT_TRUE(dialogs.empty());
}

} // namespace
