// The now-playing pane alone: a track's texts, where it stands, its art, and a click on the bar
// or a key on it asking for a seek while the bar keeps the point chosen.

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panes/now_playing_pane.h"
#include "core/art/art_loader.h"
#include "core/play/renderer_rules.h"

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

// Tab reaches the bar; there Left and Right step back and forward as the window's seek keys do,
// and Home goes back to the start, while the track can be sought.
TEST(NowPlayingPaneAlone, TheBarSeeksFromTheKeyboard) {
    app::NowPlayingPane pane;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QProgressBar* bar = pane.progress_bar();
    EXPECT_TRUE(bar->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(bar->focusPolicy() & Qt::ClickFocus) << "a click seeks, the focus stays";
    QSignalSpy step(&pane, &app::NowPlayingPane::seek_step_requested);
    QSignalSpy seek(&pane, &app::NowPlayingPane::seek_requested);
    pane.show_position(60, 180);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int step; // 0: none
        bool to_start;
    } cases[] = {
        {Qt::Key_Right, Qt::NoModifier, core::SEEK_STEP_SECONDS, false},
        {Qt::Key_Left, Qt::NoModifier, -core::SEEK_STEP_SECONDS, false},
        {Qt::Key_Home, Qt::NoModifier, 0, true},
        {Qt::Key_Right, Qt::ShiftModifier, 0, false},
        {Qt::Key_Up, Qt::NoModifier, 0, false},
    };
    for (bool seekable : {false, true}) {
        pane.set_seekable(seekable);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "key " << c.key << (seekable ? "" : ", unseekable"));
            step.clear();
            seek.clear();
            QTest::keyClick(bar, c.key, c.modifiers);
            if (seekable && c.step) {
                ASSERT_EQ(step.size(), 1);
                EXPECT_EQ(step.at(0).at(0).toInt(), c.step);
            } else {
                EXPECT_TRUE(step.isEmpty());
            }
            if (seekable && c.to_start) {
                ASSERT_EQ(seek.size(), 1);
                EXPECT_EQ(seek.at(0).at(0).toLongLong(), 0);
            } else {
                EXPECT_TRUE(seek.isEmpty());
            }
        }
    }
}

// A screen reader names the bar and reads where the track stands: in the track's time, and as a
// percentage.
TEST(NowPlayingPaneAlone, TheBarTellsAScreenReaderWhereTheTrackStands) {
    app::NowPlayingPane pane;
    pane.show();
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(pane.progress_bar());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(QAccessible::Name), "Position");
    upnp::MediaEntry e;
    e.title = "Song";
    e.duration = "0:03:00";
    pane.show_track(e);
    EXPECT_EQ(bar->text(QAccessible::Description), "0:00 of 3:00");
    pane.show_position(45, 180);
    EXPECT_EQ(bar->text(QAccessible::Description), "0:45 of 3:00");
    EXPECT_EQ(bar->text(QAccessible::Value), "25");
    ASSERT_TRUE(bar->valueInterface());
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 25);
}

// The pane is a strip: small art beside the texts, no taller than the art and the caption need.
TEST(NowPlayingPaneAlone, IsACompactStripWithTheArtBesideTheTexts) {
    app::NowPlayingPane pane;
    pane.resize(1000, pane.sizeHint().height());
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    EXPECT_GE(pane.art_box_pixels(), 96);
    EXPECT_LE(pane.art_box_pixels(), 128);
    EXPECT_LE(pane.sizeHint().height(), core::ART_BOX + 60);
    // The art box and the texts stand side by side, the texts and the bar right of the art.
    const auto left_of = [&](const QWidget* w) { return w->mapTo(&pane, QPoint(0, 0)).x(); };
    EXPECT_GT(left_of(pane.title_label()), core::ART_BOX);
    EXPECT_GT(left_of(pane.progress_bar()), core::ART_BOX);
    EXPECT_LT(pane.progress_bar()->mapTo(&pane, QPoint(0, 0)).y(), core::ART_BOX + 30);
}

} // namespace
