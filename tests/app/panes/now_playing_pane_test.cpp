// The now-playing pane alone: a track's texts, where it stands, its art, and a click on the bar
// asking for a seek while the bar keeps the point chosen.

#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panes/now_playing_pane.h"

namespace {

TEST(NowPlayingPaneAlone, ShowsTheTrackItsPointAndItsArt) {
    app::NowPlayingPane pane;
    EXPECT_EQ(pane.title(), "\u2014");
    EXPECT_EQ(pane.art_text(), "No cover");
    upnp::MediaEntry e;
    e.title = "Song";
    e.artist = "Artist";
    e.duration = "0:03:00";
    pane.show_track(e);
    EXPECT_EQ(pane.title(), "Song");
    EXPECT_EQ(pane.meta(), "Artist") << "an artist alone stands without a separator";
    EXPECT_EQ(pane.duration_text(), "3:00");
    pane.show_position(45, 180);
    EXPECT_EQ(pane.elapsed_text(), "0:45");
    EXPECT_EQ(pane.progress(), 25);

    pane.show_art_loading(true);
    EXPECT_EQ(pane.art_text(), "Loading cover...");
    images::Pixels red{2, 1, 3, {255, 0, 0, 255, 0, 0}};
    pane.show_art(red);
    ASSERT_TRUE(pane.art_image());
    EXPECT_EQ(pane.art_image()->size(), QSize(2, 1));
    EXPECT_EQ(pane.art_text(), "");
    pane.show_no_cover();
    EXPECT_FALSE(pane.art_image());
    EXPECT_EQ(pane.art_text(), "No cover");
}

// A track another controller sent: the renderer's own title and artist, and whose it is.
TEST(NowPlayingPaneAlone, ATrackOfAnotherControllerSaysSo) {
    app::NowPlayingPane pane;
    pane.show_foreign_track("Their Song", "Their Band");
    EXPECT_EQ(pane.title(), "Their Song");
    EXPECT_EQ(pane.meta(), "Their Band \u2014 from another controller");
    pane.show_foreign_track("", "");
    EXPECT_EQ(pane.title(), "\u2014");
    EXPECT_EQ(pane.meta(), "from another controller");
}

TEST(NowPlayingPaneAlone, AClickOnTheBarAsksForASeekOnlyWhenSeekable) {
    app::NowPlayingPane pane;
    pane.resize(800, 250);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QSignalSpy seek(&pane, &app::NowPlayingPane::seek_requested);
    pane.show_position(60, 180);
    QProgressBar* bar = pane.progress_bar();
    const QPoint middle(bar->width() / 2, bar->height() / 2);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, middle);
    EXPECT_TRUE(seek.isEmpty()) << "not seekable yet";
    pane.set_seekable(true);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, middle);
    ASSERT_EQ(seek.size(), 1);
    EXPECT_NEAR(seek.at(0).at(0).toLongLong(), 90, 1);
    EXPECT_NEAR(pane.progress(), 50, 1);
}

} // namespace
