// The transport bar alone: the user's moves and clicks go out as signals, values shown by the
// program are never sent back.

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panes/transport_bar.h"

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
    EXPECT_TRUE(bar.play_button()->isEnabled());
    EXPECT_FALSE(bar.pause_button()->isEnabled());
    EXPECT_TRUE(bar.stop_button()->isEnabled());
    EXPECT_FALSE(bar.previous_button()->isEnabled());
    EXPECT_TRUE(bar.next_button()->isEnabled());
    EXPECT_FALSE(bar.mute_button()->isEnabled());
    QSignalSpy play(&bar, &app::TransportBar::play_clicked);
    QSignalSpy next(&bar, &app::TransportBar::next_clicked);
    QTest::mouseClick(bar.play_button(), Qt::LeftButton);
    QTest::mouseClick(bar.next_button(), Qt::LeftButton);
    QTest::mouseClick(bar.pause_button(), Qt::LeftButton); // disabled: nothing
    EXPECT_EQ(play.size(), 1);
    EXPECT_EQ(next.size(), 1);
}

} // namespace
