// Every button the issue of icons covers shows one, from the theme or the bundled drawings, and
// the window carries the application icon.

#include <link.h>

#include <QIcon>
#include <QPushButton>

#include <set>
#include <string>

#include "app/widgets/icons.h"
#include "window_fixture.h"

namespace {

using namespace testing_window;

// Some pixel of the picture is more opaque than not.
bool draws_something(const QImage& drawn) {
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (qAlpha(drawn.pixel(x, y)) > 128)
                return true;
    return false;
}

TEST_F(WindowTest, ButtonsAndWindowHaveIconsAndKeepTheirText) {
    const struct {
        QPushButton* button;
        const char* text;
    } buttons[] = {{window->transport_bar()->previous_button(), "Previous"},
                   {window->transport_bar()->play_pause_button(), "Play"},
                   {window->transport_bar()->stop_button(), "Stop"},
                   {window->transport_bar()->next_button(), "Next"},
                   {window->devices_pane()->discover_button(), "Discover"},
                   {window->browser_pane()->list_button(), "List"},
                   {window->browser_pane()->covers_button(), "Covers"},
                   {window->transport_bar()->mute_button(), "Mute"}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->text(), b.text);
        // A pixmap that draws something: the theme's or the bundled one.
        const QImage drawn = b.button->icon().pixmap(16, 16).toImage();
        ASSERT_FALSE(drawn.isNull()) << b.text;
        EXPECT_TRUE(draws_something(drawn)) << b.text << ": the icon is empty";
    }
    EXPECT_FALSE(window->windowIcon().pixmap(64, 64).isNull());
    // The mute toggle's icon follows its state.
    const QImage unmuted = window->transport_bar()->mute_button()->icon().pixmap(16, 16).toImage();
    window->transport_bar()->mute_button()->setChecked(true);
    EXPECT_NE(window->transport_bar()->mute_button()->icon().pixmap(16, 16).toImage(), unmuted);
}

TEST(BundledIcons, EveryNameHasADrawingIncludingTheMuteButtons) {
    for (const char* name :
         {"media-playback-start", "media-playback-pause", "media-playback-stop",
          "media-skip-backward", "media-skip-forward", "audio-volume-muted", "audio-volume-high",
          "view-refresh", "view-list-details", "view-grid", "tovalis"}) {
        const QIcon icon = app::bundled_icon(QLatin1String(name));
        for (const int size : {16, 24, 32, 64}) {
            const QPixmap pixmap = icon.pixmap(size, size);
            ASSERT_FALSE(pixmap.isNull()) << name << " at " << size;
            // The rendering at that size was found, not a smaller one scaled up.
            EXPECT_EQ(pixmap.size(), QSize(size, size)) << name;
            EXPECT_TRUE(draws_something(pixmap.toImage()))
                << name << " at " << size << ": the icon is empty";
        }
    }
}

// The shared objects this process has loaded.
std::set<std::string> loaded_objects() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name ? info->dlpi_name
                                                                             : "");
            return 0;
        },
        &names);
    return names;
}

// The window's icon is drawn before it first shows: asking every image plugin about a bundled
// PNG would load QtSvg and libjpeg on the way to the first window.
TEST(BundledIcons, DrawingOneLoadsNoImagePlugin) {
    const auto before = loaded_objects();
    const QPixmap drawn = app::bundled_icon(QStringLiteral("tovalis")).pixmap(48, 48);
    ASSERT_FALSE(drawn.isNull());
    for (const auto& name : loaded_objects()) {
        if (!before.count(name)) {
            EXPECT_EQ(name.find("/imageformats/"), std::string::npos) << name << " was loaded";
        }
    }
}

} // namespace
