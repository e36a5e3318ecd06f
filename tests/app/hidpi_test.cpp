// Covers and album art at 150 % scaling (this program runs with QT_SCALE_FACTOR=1.5): decoded
// at the screen's pixels and drawn sharp, checked in a screenshot of the window.

#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include "app/panes/cover_canvas.h"
#include "images/images.h"
#include "player_fixture.h"

namespace {

using namespace testing_window;

// 1-pixel black and white columns: any resampling on the way to the screen turns them grey.
std::string stripes_png(int edge) {
    images::Pixels p{edge, edge, 3, {}};
    p.data.resize(static_cast<std::size_t>(edge * edge * 3));
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x)
            for (int b = 0; b < 3; ++b)
                p.data[static_cast<std::size_t>((y * edge + x) * 3 + b)] = x % 2 ? 255 : 0;
    return images::encode_png(images::from_pixels(p));
}

// How many neighbouring pixels of a row, over `count` pixels from x, differ by more than 200.
int sharp_steps(const QImage& shot, int x, int y, int count) {
    int steps = 0;
    for (int i = 0; i + 1 < count; ++i)
        if (std::abs(qGray(shot.pixel(x + i, y)) - qGray(shot.pixel(x + i + 1, y))) > 200)
            ++steps;
    return steps;
}

class HiDpi : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        ASSERT_EQ(window->devicePixelRatioF(), 1.5) << "run with QT_SCALE_FACTOR=1.5";
    }
};

TEST_F(HiDpi, CoversAreDecodedAtDevicePixelsAndDrawnSharp) {
    server.serve("/art/stripes.png", "image/png", stripes_png(240));
    server.set_folder("0", {container("albums", "Albums")});
    server.set_folder("albums",
                      {container("a0", "Stripes", server.base_url() + "/art/stripes.png"),
                       container("a1", "Stripes Again", server.base_url() + "/art/stripes.png")});
    start_with({server_record(server, "Music Box")}, {});
    double_click_row(0);
    ASSERT_TRUE(window->browser().album_view_available());
    QTest::mouseClick(window->browser_pane()->covers_button(), Qt::LeftButton);
    // Both covers installed: the grey placeholders have given way to the stripes.
    const auto installed = [&] {
        const app::CoverGrid* grid = window->browser_pane()->cover_grid();
        for (int position : {0, 1})
            if (!grid->has_cover(position) ||
                qGray(grid->picture(position).toImage().pixel(0, 0)) > 100)
                return false;
        return true;
    };
    ASSERT_TRUE(wait_until(installed, 15000));
    pump(300); // the resize rebuild after the first display, and its covers
    ASSERT_TRUE(wait_until(installed, 15000));

    // 160 points on screen, 240 pixels in the pixmap.
    EXPECT_EQ(window->browser_pane()->cover_grid()->picture(0).size(), QSize(240, 240));
    EXPECT_EQ(window->browser_pane()->cover_grid()->picture(0).deviceIndependentSize(),
              QSizeF(160, 160));
    EXPECT_EQ(window->browser_pane()->cover_grid()->picture(0).devicePixelRatio(), 1.5);

    const QImage shot = window->grab().toImage();
    ASSERT_EQ(shot.width(), qRound(window->width() * 1.5));
    // The first cover's top left corner on the screenshot, in pixels.
    const QPoint corner_points = window->browser_pane()->cover_canvas()->viewport()->mapTo(
        window.get(), window->browser_pane()->cover_canvas()->cover_rect(0).topLeft());
    const QPoint corner(qRound(corner_points.x() * 1.5), qRound(corner_points.y() * 1.5));
    // Every column pair of the cover keeps its contrast: drawn 1:1, not scaled up from 160.
    for (int row : {10, 120, 230})
        EXPECT_GE(sharp_steps(shot, corner.x() + 2, corner.y() + row, 236), 230) << "row " << row;
}

TEST_F(HiDpi, AlbumArtIsFittedInDevicePixels) {
    server.serve("/art/big.png", "image/png", stripes_png(400));
    start();
    window->transport().play_entry(
        item("t", "Track", "0:03:00", server.base_url() + "/art/big.png"));
    settle();
    ASSERT_TRUE(
        wait_until([&] { return window->now_playing_pane()->art_image().has_value(); }, 15000));
    // 96 points are 144 pixels: the art keeps them, and is shown as large as at 100 %.
    EXPECT_EQ(window->now_playing_pane()->art_image()->size(), QSize(144, 144));
    EXPECT_EQ(window->now_playing_pane()->art_image()->deviceIndependentSize(), QSizeF(96, 96));
}

} // namespace
