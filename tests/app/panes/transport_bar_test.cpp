// The transport bar alone: the user's moves and clicks go out as signals, values shown by the
// program are never sent back.

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panes/transport_bar.h"
#include "app/widgets/icons.h"

namespace {

TEST(TransportBarPane, UserMovesGoOutAndShownValuesDoNot) {
    app::TransportBar bar;
    QSignalSpy moved(&bar, &app::TransportBar::volume_moved);
    QSignalSpy muted(&bar, &app::TransportBar::mute_clicked);
    EXPECT_EQ(bar.volume_slider()->value(), 20);
    EXPECT_EQ(bar.volume_text(), "\u2014");

    bar.show_volume(150); // as read from a renderer: the number as read, the slider at its end
    EXPECT_EQ(bar.volume_text(), "150");
    EXPECT_EQ(bar.volume_slider()->value(), 100);
    bar.show_mute(true);
    EXPECT_TRUE(bar.mute_button()->isChecked());
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_TRUE(muted.isEmpty());

    bar.volume_slider()->setValue(37); // as the user's drag would
    EXPECT_EQ(bar.volume_text(), "37");
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 37);
    bar.set_abilities({true, true, true, true, true, true});
    QTest::mouseClick(bar.mute_button(), Qt::LeftButton);
    ASSERT_EQ(muted.size(), 1);
    EXPECT_FALSE(muted.at(0).at(0).toBool());
}

TEST(TransportBarPane, AbilitiesEnableTheButtons) {
    app::TransportBar bar;
    bar.set_abilities({true, false, true, false, true, false});
    EXPECT_TRUE(bar.play_pause_button()->isEnabled());
    EXPECT_TRUE(bar.stop_button()->isEnabled());
    EXPECT_FALSE(bar.previous_button()->isEnabled());
    EXPECT_TRUE(bar.next_button()->isEnabled());
    EXPECT_FALSE(bar.mute_button()->isEnabled());
    QSignalSpy toggle(&bar, &app::TransportBar::play_pause_clicked);
    QSignalSpy next(&bar, &app::TransportBar::next_clicked);
    QTest::mouseClick(bar.play_pause_button(), Qt::LeftButton);
    QTest::mouseClick(bar.next_button(), Qt::LeftButton);
    QTest::mouseClick(bar.previous_button(), Qt::LeftButton); // disabled: nothing
    EXPECT_EQ(toggle.size(), 1);
    EXPECT_EQ(next.size(), 1);
}

// One button plays and pauses: its caption, icon, tooltip and accessible name say what a click
// does now, and it is enabled while either can be done.
TEST(TransportBarPane, PlayPauseIsOneToggleThatSaysWhatItDoes) {
    app::TransportBar bar;
    QPushButton* toggle = bar.play_pause_button();
    const struct {
        const char* name;
        bool play, pause;
        bool enabled;
        const char* caption;
        const char* icon;
    } cases[] = {
        {"nothing to play", false, false, false, "Play", "media-playback-start"},
        {"something to play", true, false, true, "Play", "media-playback-start"},
        {"playing", true, true, true, "Pause", "media-playback-pause"},
        {"playing, nothing to play after", false, true, true, "Pause", "media-playback-pause"},
    };
    const int width = toggle->minimumWidth();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bar.set_abilities({c.play, c.pause, false, false, false, true});
        EXPECT_EQ(toggle->isEnabled(), c.enabled);
        EXPECT_EQ(toggle->text(), c.caption);
        EXPECT_EQ(toggle->accessibleName(), c.caption);
        EXPECT_TRUE(toggle->toolTip().startsWith(QLatin1String(c.caption)));
        EXPECT_EQ(toggle->icon().pixmap(16, 16).toImage(),
                  app::themed_icon(QLatin1String(c.icon)).pixmap(16, 16).toImage());
        EXPECT_GE(toggle->minimumWidth(), toggle->sizeHint().width()) << "its width stays";
        EXPECT_EQ(toggle->minimumWidth(), width);
    }
    // Clicking keeps the keyboard where it was, so that Space goes on playing and pausing; the
    // mute toggle is reached by Tab alone.
    for (QPushButton* b : {bar.previous_button(), toggle, bar.stop_button(), bar.next_button()})
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->text().toStdString();
    EXPECT_EQ(bar.mute_button()->focusPolicy(), Qt::TabFocus);
}

} // namespace
