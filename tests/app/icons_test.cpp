// Every button the issue of icons covers shows one, from the theme or the bundled drawings, and
// the window carries the application icon.

#include <QIcon>
#include <QPushButton>

#include "window_fixture.h"

namespace {

using namespace testing_window;

TEST_F(WindowTest, ButtonsAndWindowHaveIconsAndKeepTheirText) {
    const struct {
        QPushButton* button;
        const char* text;
    } buttons[] = {{window->previous_button, "Previous"}, {window->play_button, "Play"},
                   {window->pause_button, "Pause"},       {window->stop_button, "Stop"},
                   {window->next_button, "Next"},         {window->discover_button, "Discover"},
                   {window->list_button, "List"},         {window->covers_button, "Covers"},
                   {window->mute_button, "Mute"}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->text(), b.text);
        // A pixmap that draws something: the SVG was found and could be rendered.
        const QImage drawn = b.button->icon().pixmap(16, 16).toImage();
        ASSERT_FALSE(drawn.isNull()) << b.text;
        bool painted = false;
        for (int y = 0; y < drawn.height() && !painted; ++y)
            for (int x = 0; x < drawn.width() && !painted; ++x)
                painted = qAlpha(drawn.pixel(x, y)) > 128;
        EXPECT_TRUE(painted) << b.text << ": the icon is empty";
    }
    EXPECT_FALSE(window->windowIcon().pixmap(64, 64).isNull());
    // The mute toggle's icon follows its state.
    const QImage unmuted = window->mute_button->icon().pixmap(16, 16).toImage();
    window->mute_button->setChecked(true);
    EXPECT_NE(window->mute_button->icon().pixmap(16, 16).toImage(), unmuted);
}

TEST(BundledIcons, EveryNameHasADrawingIncludingTheMuteButtons) {
    for (const char* name :
         {"media-playback-start", "media-playback-pause", "media-playback-stop",
          "media-skip-backward", "media-skip-forward", "audio-volume-muted", "audio-volume-high",
          "view-refresh", "view-list-details", "view-grid", "tovalis"}) {
        const QIcon icon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
        EXPECT_FALSE(icon.pixmap(32, 32).isNull()) << name;
    }
}

} // namespace
