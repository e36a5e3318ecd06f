// The cover grid: its geometry, the shared placeholder, wheel and resize handling, covers in their
// cells, what the grid asks for as it scrolls and what its cache lets go, late results, broken
// art, and double- and right-clicks on a cover. The fetcher's own rules (where covers come from,
// each fetched once, a few at a time, tried again, squared): tests/core/cover_fetcher_test.cpp.

#include <QAccessible>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "app/models/media_list_model.h"
#include "app/panes/cover_canvas.h"
#include "fake_objects.h"
#include "images/images.h"
#include "window_fixture.h"

namespace {

using namespace testing_window;
using namespace std::chrono_literals;
using Column = app::MediaListModel::Column;

constexpr QRgb GREY = qRgb(225, 225, 225);

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb RED{200, 30, 30};
constexpr Rgb GREEN{30, 160, 60};

// JPEG and the resampling blur colours a little; the test colours are far apart.
bool close_to(QColor c, Rgb want, int tolerance = 40) {
    return std::abs(c.red() - want.r) <= tolerance && std::abs(c.green() - want.g) <= tolerance &&
           std::abs(c.blue() - want.b) <= tolerance;
}

// When a widget was last resized, and how often.
class ResizeClock : public QObject {
  public:
    explicit ResizeClock(QWidget* widget) {
        clock_.start();
        widget->installEventFilter(this);
    }
    int count = 0;
    qint64 since_last() const { return clock_.elapsed() - last_; }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            ++count;
            last_ = clock_.elapsed();
        }
        return false;
    }

  private:
    QElapsedTimer clock_;
    qint64 last_ = 0;
};

class Covers : public WindowTest {
  protected:
    fake::FakeMediaServer server{"Music Box"};

    // Serves the image at /art/NAME and returns its URL.
    std::string serve_png(const std::string& name, const images::Image& image) {
        server.serve("/art/" + name, "image/png", images::encode_png(image));
        return server.base_url() + "/art/" + name;
    }

    // Albums "a0", "a1", ... titled "Album 00", ... (so that they sort in this order).
    static std::vector<fake::FakeObject> albums(int count) {
        std::vector<fake::FakeObject> out;
        for (int i = 0; i < count; ++i) {
            char title[16];
            std::snprintf(title, sizeof title, "Album %02d", i);
            out.push_back(container("a" + std::to_string(i), title));
        }
        return out;
    }

    // count albums whose art is one picture, each at a URL of its own (cover.png?<position>).
    std::vector<fake::FakeObject> albums_with_one_cover(int count) {
        const std::string url = serve_png("cover.png", images::solid_rgb(40, 40, 90, 100, 200));
        std::vector<fake::FakeObject> list;
        for (int i = 0; i < count; ++i) {
            char title[16];
            std::snprintf(title, sizeof title, "Album %03d", i);
            list.push_back(
                container("a" + std::to_string(i), title, url + "?" + std::to_string(i)));
        }
        return list;
    }

    // Chooses the server and opens its album folder, in the list view.
    void open_albums(const std::vector<fake::FakeObject>& list) {
        server.set_folder("0", {container("albums", "Albums")});
        server.set_folder("albums", list);
        start_with({server_record(server, "Music Box")}, {});
        double_click_row(0);
        ASSERT_TRUE(window->browser().album_view_available());
        ASSERT_EQ(window->browser().media_view(), core::LIST_VIEW);
    }

    void press_covers() const {
        QTest::mouseClick(window->browser_pane()->covers_button(), Qt::LeftButton);
    }

    app::CoverGrid* grid() const { return window->browser_pane()->cover_grid(); }
    app::CoverCanvas* canvas() const { return window->browser_pane()->cover_canvas(); }

    // The 20 ms build has laid out every cell.
    bool wait_for_grid() const {
        return wait_until([&] {
            const std::size_t albums = window->cover_fetcher().albums().size();
            return albums > 0 && window->cover_fetcher().cells() == albums &&
                   canvas()->count() == static_cast<int>(albums);
        });
    }

    // The first display also gets the canvas its size on screen, which rebuilds the grid once
    // more 100 ms later; tests that count builds start after that one.
    void show_covers() {
        press_covers();
        ASSERT_TRUE(wait_for_grid());
        pump(300);
    }

    // The grid's whole extent, and the square of the cover at i in it.
    QRectF region() const { return QRectF(QPointF(0, 0), QSizeF(canvas()->content_size())); }
    QRectF cover_at(int i) const { return QRectF(canvas()->cover_rect(i)); }

    QPoint viewport_point(int i) const { return canvas()->viewport_point(i); }

    QImage shown(int i) const { return grid()->picture(i).toImage(); }

    // Every build sets the scroll region to the canvas's width at that moment.
    bool region_fits_canvas() const {
        return canvas()->content_size().width() == canvas()->viewport()->width();
    }

    bool is_grey(int i) const {
        if (grid()->has_cover(i))
            return false;
        const QImage image = shown(i);
        return image.size() == QSize(160, 160) && image.pixel(0, 0) == GREY &&
               image.pixel(80, 80) == GREY && image.pixel(159, 159) == GREY;
    }

    bool installed(int i) const { return grid()->has_cover(i); }

    bool wait_installed(std::initializer_list<int> positions, int timeout_ms = 5000) const {
        return wait_until(
            [&] {
                return std::all_of(positions.begin(), positions.end(),
                                   [&](int i) { return installed(i); });
            },
            timeout_ms);
    }

    // The canvas paints in cell i what the grid holds for it (when the cell is in view).
    void expect_item_shows_cell(int i) const {
        canvas()->set_focus_position(i); // scrolled into view
        canvas()->clearFocus();          // and no frame drawn over it
        const QImage painted = canvas()->viewport()->grab().toImage();
        const QPoint at = viewport_point(i);
        ASSERT_TRUE(painted.rect().contains(at)) << i;
        const QImage picture = shown(i);
        // What the cell's pixel shows: the picture over the canvas's background.
        const QPoint in_cover = at - canvas()->cover_rect(i).topLeft() +
                                QPoint(0, canvas()->verticalScrollBar()->value());
        const QColor pixel = picture.pixelColor(in_cover);
        const QColor base = canvas()->viewport()->palette().color(QPalette::Base);
        const auto over = [&](int p, int b) {
            return static_cast<int>(std::lround(pixel.alphaF() * p + (1 - pixel.alphaF()) * b));
        };
        const QColor expected(over(pixel.red(), base.red()), over(pixel.green(), base.green()),
                              over(pixel.blue(), base.blue()));
        const QColor got = painted.pixelColor(at);
        EXPECT_LE(std::abs(got.red() - expected.red()) + std::abs(got.green() - expected.green()) +
                      std::abs(got.blue() - expected.blue()),
                  6)
            << i;
        EXPECT_EQ(canvas()->album_at(at), i);
    }

    std::size_t gets(const std::string& name) const {
        return fake::gets_of(server, "/art/" + name);
    }

    void wheel(int delta) const {
        QWidget* viewport = window->browser_pane()->cover_canvas()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    }

    // Resizes the top-level window, as a drag of its edge does.
    void drag_width(int width) const {
        window->resize(width, window->height());
        QCoreApplication::processEvents();
    }
};

// ---- geometry ---------------------------------------------------------------------------------

struct WidthCase {
    int width;
    int columns;
    int region_width;
};

TEST_F(Covers, ColumnsAndScrollRegionFollowTheCanvasWidth) {
    open_albums(albums(9));
    show_covers();
    const WidthCase cases[] = {{0, 4, 800},   {1, 4, 800},   {179, 1, 180}, {359, 1, 359},
                               {360, 2, 360}, {539, 2, 539}, {540, 3, 540}, {1000, 5, 1000}};
    QWidget* viewport = window->browser_pane()->cover_canvas()->viewport();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // The build reads the canvas's width at that moment; no event runs in between.
        viewport->resize(c.width, viewport->height());
        ASSERT_EQ(viewport->width(), c.width);
        window->browser_pane()->cover_grid()->rebuild();
        const int rows = (9 + c.columns - 1) / c.columns;
        EXPECT_EQ(region(), QRectF(0, 0, c.region_width, rows * 180));
        ASSERT_EQ(canvas()->count(), 9);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(cover_at(i),
                      QRectF((i % c.columns) * 180 + 10, (i / c.columns) * 180 + 10, 160, 160))
                << i;
        }
    }
}

TEST_F(Covers, NineAlbumsInFourColumnsFillThreeRows) {
    open_albums(albums(9));
    show_covers();
    QWidget* viewport = window->browser_pane()->cover_canvas()->viewport();
    viewport->resize(1, viewport->height()); // not laid out yet: 800 assumed
    window->browser_pane()->cover_grid()->rebuild();
    EXPECT_EQ(region().height(), 540);
    EXPECT_EQ(cover_at(0).center(), QPointF(90, 90));
    EXPECT_EQ(cover_at(4).center(), QPointF(90, 270));
    EXPECT_EQ(cover_at(3).center(), QPointF(630, 90));
    EXPECT_EQ(cover_at(8).center(), QPointF(90, 450));
}

TEST_F(Covers, FolderWithoutAlbumsShowsAnEmptyCanvasAndFetchesNothing) {
    open_albums({track("t1", "Loose Song", "1"), track("t2", "Other Song", "2")});
    server.clear_requests();
    press_covers();
    pump(400); // the 20 ms build and the resize rebuild
    EXPECT_FALSE(!window->browser_pane()->showing_covers());
    EXPECT_TRUE(window->browser_pane()->showing_covers());
    EXPECT_TRUE(window->cover_fetcher().albums().empty());
    EXPECT_TRUE(grid()->cached_covers() == 0);
    EXPECT_TRUE(canvas()->count() == 0);
    const int width = window->browser_pane()->cover_canvas()->viewport()->width();
    ASSERT_GT(width, 1);
    EXPECT_EQ(region(), QRectF(0, 0, std::max(width, std::max(1, width / 180) * 180), 1));
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().path;
}

TEST_F(Covers, EveryCellShowsOneSharedGreyPlaceholder) {
    open_albums(albums(6)); // no art anywhere: every cover stays grey
    show_covers();
    const QPixmap placeholder = grid()->picture(0);
    EXPECT_EQ(placeholder.size(), QSize(160, 160));
    EXPECT_FALSE(placeholder.hasAlphaChannel());
    const QImage image = placeholder.toImage();
    bool all_grey = true;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
            all_grey = all_grey && image.pixel(x, y) == GREY;
    EXPECT_TRUE(all_grey);
    ASSERT_EQ(canvas()->count(), 6);
    EXPECT_EQ(grid()->cached_covers(), 0u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(grid()->picture(i).cacheKey(), placeholder.cacheKey()) << i;
        expect_item_shows_cell(i);
    }
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(recorder->printed().empty());
}

// ---- wheel and resize -------------------------------------------------------------------------

TEST_F(Covers, WheelScrollsByTenthsOfTheVisibleHeight) {
    open_albums(albums(100));
    show_covers();
    // A visible height that is no multiple of ten tells a tenth per unit from a whole tenth.
    for (int extra = 0;
         extra < 10 && window->browser_pane()->cover_canvas()->viewport()->height() % 10 != 5;
         ++extra) {
        window->resize(window->width(), window->height() + 1);
        pump(20);
    }
    pump(300);
    const int h = window->browser_pane()->cover_canvas()->viewport()->height();
    ASSERT_EQ(h % 10, 5) << h;
    QScrollBar* bar = window->browser_pane()->cover_canvas()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 1000 + h);
    const struct {
        int delta;
        int moved;
    } cases[] = {{120, -(h / 10)}, {-240, 2 * h / 10}, {60, 0},   {-119, 0},
                 {119, 0},         {-1200, h},         {1200, -h}};
    for (const auto& c : cases) {
        bar->setValue(1000);
        wheel(c.delta);
        EXPECT_EQ(bar->value(), 1000 + c.moved) << "delta " << c.delta << ", visible height " << h;
    }
    // The scroll bar and the view are one.
    const int first_in_view = canvas()->visible_cells().first;
    EXPECT_EQ(first_in_view, bar->value() / 180 * canvas()->columns());
    EXPECT_EQ(canvas()->album_at(viewport_point(first_in_view)), first_in_view);

    // Outside the cover mode the wheel does nothing.
    QTest::mouseClick(window->browser_pane()->list_button(), Qt::LeftButton);
    settle();
    bar->setValue(1000);
    wheel(-240);
    EXPECT_EQ(bar->value(), 1000);
}

TEST_F(Covers, BurstOfResizesRebuildsOnce100msAfterTheLast) {
    const std::string url = serve_png("0.png", images::solid_rgb(200, 200, RED.r, RED.g, RED.b));
    open_albums({container("a0", "Album 00", url)});
    show_covers();
    ASSERT_TRUE(wait_installed({0}));

    EXPECT_EQ(window->browser_pane()->cover_grid()->resize_delay(), 100);
    // Stretched, so that the resizes below stay one burst however busy the machine is.
    window->browser_pane()->cover_grid()->set_resize_delay(BURST_DEBOUNCE_MS);
    ResizeClock clock(window->browser_pane()->cover_canvas()->viewport());
    bool judged = false;
    for (int attempt = 0; attempt < tries_of_a_burst && !judged; ++attempt) {
        const std::size_t fetched = gets("0.png");
        const qint64 cover_before = grid()->picture(0).cacheKey();
        const int builds_before = window->cover_fetcher().builds();
        const int resizes_before = clock.count;
        const int start = window->width();
        bool held = true;
        for (int k = 1; k <= 5 && held; ++k) {
            drag_width(start + 20 * k);
            pump(30);
            ASSERT_EQ(clock.count, resizes_before + k)
                << "one resize of the canvas per step of the drag";
            // A step that came a whole debounce after the one before ended the burst early.
            held = clock.since_last() < BURST_DEBOUNCE_MS * 9 / 10;
            if (!held)
                break;
            ASSERT_TRUE(window->browser_pane()->cover_grid()->rebuild_pending()) << k;
            ASSERT_EQ(window->cover_fetcher().builds(), builds_before)
                << "rebuilt during the burst, after resize " << k;
            ASSERT_FALSE(region_fits_canvas()) << k;
        }
        ASSERT_TRUE(
            wait_until([&] { return window->cover_fetcher().builds() > builds_before; }, 5000));
        const qint64 after = clock.since_last();
        EXPECT_TRUE(region_fits_canvas());
        if (!held) {
            // Let every rebuild the busy machine caused run out before the next try.
            ASSERT_TRUE(wait_until(
                [&] { return !window->browser_pane()->cover_grid()->rebuild_pending(); }));
            pump(300);
            continue;
        }
        judged = true;
        EXPECT_GE(after, BURST_DEBOUNCE_MS) << "rebuilt only once the last resize is old enough";
        EXPECT_FALSE(window->browser_pane()->cover_grid()->rebuild_pending());
        pump(500);
        EXPECT_EQ(window->cover_fetcher().builds(), builds_before + 1) << "one rebuild";
        EXPECT_EQ(gets("0.png"), fetched) << "a rebuild keeps the covers it has";
        EXPECT_TRUE(installed(0));
        EXPECT_EQ(grid()->picture(0).cacheKey(), cover_before);
        expect_item_shows_cell(0);
    }
    EXPECT_TRUE(judged) << "never managed five resizes within the debounce of each other";
}

TEST_F(Covers, ResizeOutsideTheCoverModeRebuildsNothing) {
    open_albums(albums(3));
    show_covers();
    QTest::mouseClick(window->browser_pane()->list_button(), Qt::LeftButton);
    settle();
    server.clear_requests();
    drag_width(window->width() + 40);
    pump(300);
    EXPECT_FALSE(window->browser_pane()->cover_grid()->rebuild_pending());
    EXPECT_TRUE(server.soap_requests("Browse").empty());
}

// ---- covers in their cells ----------------------------------------------------------------------

// A resize that changes the column count moves the covers, those that had arrived and those
// still on their way, each to its new cell (that neither is fetched twice: tests/core).
TEST_F(Covers, AColumnChangeMovesEveryCoverToItsNewCell) {
    constexpr int ALBUMS = 12;
    std::vector<fake::FakeObject> list;
    for (int i = 0; i < ALBUMS; ++i) {
        char title[16];
        std::snprintf(title, sizeof title, "Album %02d", i);
        const auto shade = static_cast<std::uint8_t>(20 * i);
        list.push_back(container(
            "a" + std::to_string(i), title,
            serve_png(std::to_string(i) + ".png", images::solid_rgb(90, 90, shade, 100, 200))));
    }
    // The second half arrives late, so that builds meet covers both shown and on their way.
    for (int i = ALBUMS / 2; i < ALBUMS; ++i)
        server.set_fault("/art/" + std::to_string(i) + ".png", {fake::Fault::Delay, 700ms});
    open_albums(list);
    server.clear_requests();
    press_covers();
    ASSERT_TRUE(wait_for_grid());
    ASSERT_TRUE(wait_installed({0, 1, 2, 3, 4, 5}));
    const int columns = window->browser_pane()->cover_canvas()->columns();
    drag_width(window->width() + 2 * 180); // two columns more
    ASSERT_TRUE(wait_until(
        [&] { return window->browser_pane()->cover_canvas()->columns() == columns + 2; }, 5000));
    ASSERT_TRUE(wait_until(
        [&] {
            for (int i = 0; i < ALBUMS; ++i)
                if (!installed(i))
                    return false;
            return true;
        },
        10000));
    pump(300);
    for (int i = 0; i < ALBUMS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(grid()->picture(i).hasAlphaChannel());
        expect_item_shows_cell(i);
        EXPECT_TRUE(close_to(shown(i).pixelColor(80, 80),
                             Rgb{static_cast<std::uint8_t>(20 * i), 100, 200}, 4));
        const int c = window->browser_pane()->cover_canvas()->columns();
        EXPECT_EQ(cover_at(i), QRectF((i % c) * 180 + 10, (i / c) * 180 + 10, 160, 160));
    }
    EXPECT_EQ(canvas()->count(), ALBUMS);
}

// Only what is seen is fetched: the cells in view, then a screen ahead of the scrolling. A jump
// to the end fetches the covers there, not the ones in between; nobody's cells are fetched.
TEST_F(Covers, CellsNeverSeenAreNeverFetched) {
    constexpr int ALBUMS = 400;
    open_albums(albums_with_one_cover(ALBUMS));
    server.clear_requests();
    press_covers();
    ASSERT_TRUE(wait_for_grid());
    const auto fetched = [&] {
        std::set<int> positions;
        for (const auto& r : server.requests())
            if (r.method == "GET" && r.path.rfind("/art/cover.png", 0) == 0)
                positions.insert(std::stoi(r.path.substr(r.path.find('?') + 1)));
        return positions;
    };
    const auto [first, last] = canvas()->visible_cells();
    ASSERT_TRUE(wait_until(
        [&] {
            for (int i = first; i < last; ++i)
                if (!installed(i))
                    return false;
            return true;
        },
        15000));
    pump(500);
    const int screen = last - first;
    std::set<int> seen = fetched();
    EXPECT_LE(static_cast<int>(seen.size()), 2 * screen);
    EXPECT_EQ(*seen.rbegin(), 2 * screen - 1) << "the screen in view and the one below it";

    // End: the last covers, and a screen above them; nothing between.
    server.clear_requests();
    canvas()->setFocus();
    QTest::keyClick(canvas(), Qt::Key_End);
    EXPECT_EQ(canvas()->focus_position(), ALBUMS - 1);
    const auto [end_first, end_last] = canvas()->visible_cells();
    EXPECT_EQ(end_last, ALBUMS);
    ASSERT_TRUE(wait_until(
        [&] {
            for (int i = end_first; i < end_last; ++i)
                if (!installed(i))
                    return false;
            return true;
        },
        15000));
    pump(500);
    seen = fetched();
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(*seen.begin(), end_first - (end_last - end_first)) << "only around the end";
    EXPECT_EQ(*seen.rbegin(), ALBUMS - 1);
    // Home: the first screen's covers are still in the cache, fetched no more.
    server.clear_requests();
    QTest::keyClick(canvas(), Qt::Key_Home);
    pump(500);
    for (int i = first; i < last; ++i)
        EXPECT_TRUE(installed(i)) << i;
    EXPECT_TRUE(fetched().empty());
}

// The decoded covers stay within the cache's budget, least recently shown out first; a cover
// scrolled back into view after it was let go is fetched again.
TEST_F(Covers, TheCacheKeepsToItsBudgetAndFetchesLetGoCoversAgain) {
    constexpr int ALBUMS = 120;
    open_albums(albums_with_one_cover(ALBUMS));
    press_covers();
    ASSERT_TRUE(wait_for_grid());
    pump(300);
    const std::size_t cover_bytes = 160 * 160 * 4;
    const auto [first, last] = canvas()->visible_cells();
    const std::size_t budget = static_cast<std::size_t>(2 * (last - first)) * cover_bytes;
    grid()->set_cache_budget(budget);
    std::size_t most = 0;
    for (int i = 0; i < ALBUMS; i += canvas()->columns()) {
        canvas()->set_focus_position(i);
        ASSERT_TRUE(wait_installed({i}, 15000)) << i;
        most = std::max(most, grid()->cache_bytes());
    }
    EXPECT_LE(most, budget);
    EXPECT_FALSE(installed(0)) << "the first covers, shown longest ago, were let go";
    server.clear_requests();
    canvas()->set_focus_position(0);
    ASSERT_TRUE(wait_installed({0}, 15000));
    EXPECT_EQ(gets("cover.png?0"), 1u);
}

// The cover keeps its alpha channel (what the decoder keeps of it: tests/core), and the canvas
// shows its background through it.
TEST_F(Covers, ATransparentCoverIsPaintedOverTheBackground) {
    images::Pixels p{200, 200, 4, {}};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool opaque = x >= 100;
            p.data.insert(p.data.end(),
                          {RED.r, RED.g, RED.b, static_cast<std::uint8_t>(opaque ? 255 : 0)});
        }
    const std::string url = serve_png("clear.png", images::from_pixels(p));
    open_albums({container("a0", "Album 00", url)});
    show_covers();
    ASSERT_TRUE(
        wait_until([&] { return grid()->has_cover(0) && grid()->picture(0).hasAlphaChannel(); }));
    expect_item_shows_cell(0);
}

// What is fetched for such art and what is logged: tests/core.
TEST_F(Covers, BrokenOrMissingArtKeepsTheGreySquareSilently) {
    server.serve("/art/text.jpg", "image/jpeg", "this is no image at all");
    server.set_fault("/art/fails.jpg", {fake::Fault::Status500});
    server.serve("/art/fails.jpg", "image/jpeg",
                 images::encode_jpeg(images::solid_rgb(50, 50, RED.r, RED.g, RED.b)));
    const std::string good =
        serve_png("good.png", images::solid_rgb(50, 50, GREEN.r, GREEN.g, GREEN.b));
    server.set_folder("a3", {track("t3", "No art here", "1")});
    const std::string base = server.base_url() + "/art/";
    open_albums({container("a0", "Album 00", base + "text.jpg"),
                 container("a1", "Album 01", base + "fails.jpg"),
                 container("a2", "Album 02", base + "missing.jpg"), container("a3", "Album 03"),
                 container("a4", "Album 04"), container("a5", "Album 05", good)});
    const QString status_before = status();
    show_covers();
    ASSERT_TRUE(wait_installed({5}));
    pump(500);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(is_grey(i)) << i;
        expect_item_shows_cell(i);
    }
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(recorder->printed().empty());
    EXPECT_EQ(status(), status_before);
}

// ---- late results -----------------------------------------------------------------------------

TEST_F(Covers, PressingCoversAgainStartsAnewAndDropsTheEarlierResults) {
    const std::string url = serve_png("0.png", images::solid_rgb(100, 100, RED.r, RED.g, RED.b));
    open_albums({container("a0", "Album 00", url), container("a1", "Album 01", url)});
    show_covers();
    ASSERT_TRUE(wait_installed({0, 1}));
    const int generation = window->cover_fetcher().generation();

    // The next build's two fetches are held back.
    server.set_fault("/art/0.png", {fake::Fault::Delay, 800ms, 2});
    server.clear_requests();
    press_covers();
    EXPECT_EQ(window->cover_fetcher().generation(), generation + 1);
    EXPECT_TRUE(grid()->cached_covers() == 0) << "the canvas empties at once";
    EXPECT_TRUE(is_grey(0) && is_grey(1));
    ASSERT_TRUE(wait_for_grid());
    EXPECT_TRUE(is_grey(0) && is_grey(1));
    ASSERT_TRUE(server.wait_for_requests(2, "", 2s));

    press_covers();
    EXPECT_EQ(window->cover_fetcher().generation(), generation + 2);
    ASSERT_TRUE(wait_for_grid());
    ASSERT_TRUE(wait_installed({0, 1}));
    const qint64 first = grid()->picture(0).cacheKey();
    const qint64 second = grid()->picture(1).cacheKey();
    pump(800 + 700); // the held answers arrive and are dropped
    EXPECT_EQ(grid()->picture(0).cacheKey(), first);
    EXPECT_EQ(grid()->picture(1).cacheKey(), second);
    expect_item_shows_cell(0);
    expect_item_shows_cell(1);
}

TEST_F(Covers, SwitchingToTheListBeforeCoversArriveInstallsNothing) {
    const std::string url = serve_png("0.png", images::solid_rgb(100, 100, RED.r, RED.g, RED.b));
    open_albums({container("a0", "Album 00", url), container("a1", "Album 01", url)});
    server.set_fault("/art/0.png", {fake::Fault::Delay, 600ms});
    press_covers();
    ASSERT_TRUE(wait_for_grid());
    ASSERT_TRUE(server.wait_for_requests(2, "", 2s));
    const auto titles = column_texts(Column::TITLE);
    QTest::mouseClick(window->browser_pane()->list_button(), Qt::LeftButton);
    settle();
    ASSERT_EQ(window->browser().media_view(), core::LIST_VIEW);
    pump(600 + 900);
    EXPECT_TRUE(is_grey(0));
    EXPECT_TRUE(is_grey(1));
    expect_item_shows_cell(0);
    EXPECT_TRUE(!window->browser_pane()->showing_covers());
    EXPECT_FALSE(window->browser_pane()->showing_covers());
    EXPECT_EQ(column_texts(Column::TITLE), titles);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Covers, ChoosingAServerWithAListRootDropsCoversStillArriving) {
    fake::FakeMediaServer other("Other");
    other.set_folder("0", {container("x", "Music")});
    const std::string url = serve_png("0.png", images::solid_rgb(100, 100, RED.r, RED.g, RED.b));
    server.set_folder("0", {container("albums", "Albums")});
    server.set_folder("albums", {container("a0", "Album 00", url), container("a1", "Album 01")});
    server.set_folder("a1", {[&] {
                          auto t = track("t", "Song", "1");
                          t.album_art = url;
                          return t;
                      }()});
    server.set_fault("/art/0.png", {fake::Fault::Delay, 600ms});
    start_with({server_record(server, "Music Box"), server_record(other, "Other")}, {});
    window->devices_pane()->server_combo()->setCurrentIndex(0);
    Q_EMIT window->devices_pane()->server_combo()->activated(0);
    settle();
    double_click_row(0);
    press_covers();
    ASSERT_TRUE(wait_for_grid());
    ASSERT_TRUE(server.wait_for_requests(2, "", 2s)); // both covers are on their way

    window->devices_pane()->server_combo()->setCurrentIndex(1);
    Q_EMIT window->devices_pane()->server_combo()->activated(1);
    settle();
    ASSERT_EQ(window->browser().media_view(), core::LIST_VIEW);
    pump(600 + 900);
    EXPECT_TRUE(is_grey(0));
    EXPECT_TRUE(is_grey(1));
    EXPECT_EQ(column_texts(Column::TITLE), std::vector<std::string>{"Music"});
}

TEST_F(Covers, ChoosingAServerWhoseRootOpensInCoversDropsTheOldCovers) {
    // A server named "Albums" has its root taken for an album folder.
    fake::FakeMediaServer other("Albums");
    other.serve("/art/new.png", "image/png",
                images::encode_png(images::solid_rgb(100, 100, GREEN.r, GREEN.g, GREEN.b)));
    other.set_folder("0", {container("n0", "New 0", other.base_url() + "/art/new.png"),
                           container("n1", "New 1")});
    const std::string url = serve_png("0.png", images::solid_rgb(100, 100, RED.r, RED.g, RED.b));
    server.set_folder("0", {container("albums", "Albums")});
    server.set_folder("albums",
                      {container("a0", "Album 00", url), container("a1", "Album 01", url)});
    server.set_fault("/art/0.png", {fake::Fault::Delay, 600ms});
    start_with({server_record(server, "Music Box"), server_record(other, "Albums")}, {});
    window->devices_pane()->server_combo()->setCurrentIndex(0);
    Q_EMIT window->devices_pane()->server_combo()->activated(0);
    settle();
    double_click_row(0);
    press_covers();
    ASSERT_TRUE(wait_for_grid());
    ASSERT_TRUE(server.wait_for_requests(2, "", 2s));
    const int generation = window->cover_fetcher().generation();

    window->devices_pane()->server_combo()->setCurrentIndex(1);
    Q_EMIT window->devices_pane()->server_combo()->activated(1);
    settle();
    ASSERT_EQ(window->browser().media_view(), core::COVER_VIEW);
    EXPECT_EQ(window->cover_fetcher().generation(), generation + 1);
    ASSERT_TRUE(wait_installed({0}));
    EXPECT_TRUE(close_to(shown(0).pixelColor(80, 80), GREEN));
    // The layout may rebuild the grid once more for the new crumbs, so watch every turn.
    bool stale_shown = false;
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 600 + 900) {
        pump(5);
        for (int i = 0; i < canvas()->count(); ++i)
            stale_shown = stale_shown || close_to(shown(i).pixelColor(80, 80), RED);
    }
    EXPECT_FALSE(stale_shown);
    EXPECT_TRUE(close_to(shown(0).pixelColor(80, 80), GREEN));
    EXPECT_TRUE(is_grey(1));
    expect_item_shows_cell(0);
    expect_item_shows_cell(1);
}

// ---- clicks -----------------------------------------------------------------------------------

TEST_F(Covers, DoubleClickOpensTheAlbumInTheList) {
    server.set_folder("a1", {track("t2", "Second Song", "2"), track("t1", "First Song", "1")});
    open_albums(albums(3));
    show_covers();
    // Opening from the grid leaves the list's remembered position as it was (the rule itself:
    // tests/core/library_test).
    const double remembered = window->browser().album_list_yview();
    const QPoint at = viewport_point(1);
    QTest::mouseClick(window->browser_pane()->cover_canvas()->viewport(), Qt::LeftButton, {}, at);
    settle();
    QTest::mouseDClick(window->browser_pane()->cover_canvas()->viewport(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_EQ(window->browser().breadcrumbs().back(),
              (std::pair<std::string, std::string>{"a1", "Album 01"}));
    EXPECT_EQ(window->browser().breadcrumbs().size(), 3u);
    EXPECT_EQ(window->browser().media_view(), core::LIST_VIEW);
    EXPECT_EQ(window->browser().album_view_preference(), core::COVER_VIEW);
    EXPECT_FALSE(window->browser_pane()->showing_covers());
    EXPECT_TRUE(!window->browser_pane()->showing_covers());
    EXPECT_EQ(column_texts(Column::TITLE), (std::vector<std::string>{"First Song", "Second Song"}));
    EXPECT_EQ(crumb_texts(),
              (std::vector<std::string>{"[Music Box]", " > ", "[Albums]", " > ", "[Album 01]"}));
    EXPECT_EQ(window->browser().album_list_yview(), remembered);
}

TEST_F(Covers, DoubleClickBesideTheCoversOrWithAnotherButtonDoesNothing) {
    open_albums(albums(2));
    show_covers();
    const auto crumbs = window->browser().breadcrumbs();
    QTest::mouseDClick(window->browser_pane()->cover_canvas()->viewport(), Qt::LeftButton, {},
                       QPoint(175, 100)); // between cells
    settle();
    QTest::mouseDClick(window->browser_pane()->cover_canvas()->viewport(), Qt::LeftButton, {},
                       QPoint(100, 300)); // below the grid
    settle();
    QTest::mouseDClick(window->browser_pane()->cover_canvas()->viewport(), Qt::RightButton, {},
                       viewport_point(0));
    settle();
    EXPECT_EQ(window->browser().breadcrumbs(), crumbs);
    EXPECT_EQ(window->browser().media_view(), core::COVER_VIEW);
}

TEST_F(Covers, RightClickOffersTheCoverMenuWhoseEntryQueuesTheAlbum) {
    server.set_folder("a1", {track("t2", "Second Song", "2"), track("t1", "First Song", "1")});
    open_albums(albums(3));
    show_covers();
    QTest::mousePress(window->browser_pane()->cover_canvas()->viewport(), Qt::RightButton, {},
                      QPoint(100, 400)); // no cover
    EXPECT_TRUE(menus.empty());
    QTest::mousePress(window->browser_pane()->cover_canvas()->viewport(), Qt::RightButton, {},
                      viewport_point(1));
    ASSERT_EQ(menus, std::vector<QMenu*>{window->browser_pane()->cover_menu()});
    EXPECT_EQ(window->browser_pane()->cover_menu_position(), 1);
    menus.back()->actions().at(0)->trigger();
    ASSERT_TRUE(wait_until([&] { return window->transport().queue().size() == 2; }));
    EXPECT_EQ(queue_texts(0), (std::vector<std::string>{"First Song", "Second Song"}));
    EXPECT_EQ(status(), "Added album to queue: Album 01 (2 tracks)");
    EXPECT_EQ(window->browser().media_view(), core::COVER_VIEW);
}

// A failed load puts the trail and the view mode back: the grid shown stays a working grid.
TEST_F(Covers, AfterAFailedLoadFromACoverTheGridStillActs) {
    const std::string url = serve_png("0.png", images::solid_rgb(100, 100, RED.r, RED.g, RED.b));
    server.set_folder("a0", {track("t1", "Song", "1")});
    open_albums({container("a0", "Album 00", url), container("a1", "Album 01", url)});
    show_covers();
    ASSERT_TRUE(wait_installed({0, 1}));
    const auto trail = window->browser().breadcrumbs();
    server.set_fault("Browse", {fake::Fault::Status500, 0ms, 1});
    QTest::mouseDClick(window->browser_pane()->cover_canvas()->viewport(), Qt::LeftButton, {},
                       viewport_point(0));
    settle();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "MediaServer error");
    EXPECT_EQ(window->browser().breadcrumbs(), trail);
    EXPECT_EQ(window->browser().media_view(), core::COVER_VIEW);
    EXPECT_FALSE(!window->browser_pane()->showing_covers())
        << "the failed load did not hide the covers";

    // A new width builds the grid anew, as in any cover view.
    drag_width(window->width() + 40);
    ASSERT_TRUE(wait_installed({0, 1}));

    QTest::mousePress(window->browser_pane()->cover_canvas()->viewport(), Qt::RightButton, {},
                      viewport_point(1));
    EXPECT_EQ(window->browser_pane()->cover_menu_position(), 1);
    QTest::mouseDClick(window->browser_pane()->cover_canvas()->viewport(), Qt::LeftButton, {},
                       viewport_point(0));
    settle();
    EXPECT_EQ(column_texts(Column::TITLE), std::vector<std::string>{"Song"});
}

// ---- titles and the keyboard ------------------------------------------------------------------

// "Show titles": the album's title and artist under each cover, elided to the cell; off again,
// the grid is as before.
TEST_F(Covers, ShowTitlesWritesTitleAndArtistUnderEachCover) {
    auto album = container("a0", "A Title Far Too Long To Fit Under One Single Cover");
    album.artist = "Artist";
    open_albums({album, container("a1", "Short")});
    show_covers();
    const auto caption_ink = [&](int i) {
        const QImage painted = canvas()->viewport()->grab().toImage();
        const QRect caption = canvas()->cell(i).adjusted(0, app::COVER_CELL, 0, 0);
        const QColor base = canvas()->viewport()->palette().color(QPalette::Base);
        int ink = 0;
        for (int y = caption.top(); y <= caption.bottom() && y < painted.height(); ++y)
            for (int x = caption.left(); x <= caption.right(); ++x)
                ink += painted.pixelColor(x, y) != base;
        return ink;
    };
    ASSERT_EQ(canvas()->cell_height(), app::COVER_CELL);
    window->browser_pane()->show_titles_action()->trigger();
    EXPECT_TRUE(grid()->show_titles());
    EXPECT_GT(canvas()->cell_height(), app::COVER_CELL + canvas()->fontMetrics().height());
    EXPECT_GT(caption_ink(0), 0);
    EXPECT_GT(caption_ink(1), 0);
    EXPECT_EQ(canvas()->album_at(viewport_point(1)), 1) << "the covers still answer where they are";
    window->browser_pane()->show_titles_action()->trigger();
    EXPECT_EQ(canvas()->cell_height(), app::COVER_CELL);
}

TEST_F(Covers, EachCoverNamesItsAlbumAndTheArtistWhenTheContainerHasOne) {
    auto with_artist = container("a1", "Blue <Train>");
    with_artist.artist = "John & Co";
    open_albums({container("a0", "Album 00"), with_artist});
    show_covers();
    EXPECT_EQ(grid()->tooltip(0), "<qt>Album 00</qt>");
    EXPECT_EQ(grid()->tooltip(1), "<qt>Blue &lt;Train&gt;<br>John &amp; Co</qt>")
        << "shown as written";
}

TEST_F(Covers, TheGridTakesTheFocusMovesWithTheArrowsAndFramesTheCover) {
    server.set_folder("a5", {track("t1", "Song", "1")});
    open_albums(albums(6));
    show_covers();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const int columns = window->browser_pane()->cover_canvas()->columns();
    ASSERT_GE(columns, 3);
    ASSERT_LE(columns, 5) << "the test wants a second, shorter row";
    auto key = [&](Qt::Key k) { QTest::keyClick(window->browser_pane()->cover_canvas(), k); };

    window->browser_pane()->cover_canvas()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(window->browser_pane()->cover_canvas()->hasFocus());
    EXPECT_EQ(window->browser_pane()->cover_canvas()->focus_position(), 0);
    const struct {
        Qt::Key key;
        int focus;
    } steps[] = {
        {Qt::Key_Right, 1}, {Qt::Key_Left, 0},       {Qt::Key_Left, 0},
        {Qt::Key_Up, 0},    {Qt::Key_Down, columns}, {Qt::Key_Down, columns},
        {Qt::Key_Up, 0},    {Qt::Key_Right, 1},      {Qt::Key_Down, std::min(5, columns + 1)},
    };
    for (const auto& step : steps) {
        key(step.key);
        EXPECT_EQ(window->browser_pane()->cover_canvas()->focus_position(), step.focus) << step.key;
    }
    // From the end of the first row, Down goes to the last cover of the shorter row below.
    window->browser_pane()->cover_canvas()->set_focus_position(columns - 1);
    key(Qt::Key_Down);
    EXPECT_EQ(window->browser_pane()->cover_canvas()->focus_position(), 5);

    // A frame in the highlight colour around the focused cover, only while the grid has the focus.
    auto frame_pixel = [&](int i) {
        const QPointF left_edge = cover_at(i).topLeft() + QPointF(-3, 80);
        const QPoint at = left_edge.toPoint() - QPoint(0, canvas()->verticalScrollBar()->value());
        return window->browser_pane()->cover_canvas()->viewport()->grab().toImage().pixelColor(at);
    };
    const QColor highlight =
        window->browser_pane()->cover_canvas()->palette().color(QPalette::Highlight);
    EXPECT_EQ(frame_pixel(5), highlight);
    EXPECT_NE(frame_pixel(0), highlight);
    window->queue_pane()->view()->setFocus();
    ASSERT_FALSE(window->browser_pane()->cover_canvas()->hasFocus());
    EXPECT_NE(frame_pixel(5), highlight);

    // A click puts the keyboard on the cover clicked; Enter opens it.
    QTest::mouseClick(window->browser_pane()->cover_canvas()->viewport(), Qt::LeftButton, {},
                      viewport_point(2));
    EXPECT_EQ(window->browser_pane()->cover_canvas()->focus_position(), 2);
    window->browser_pane()->cover_canvas()->set_focus_position(5);
    window->browser_pane()->cover_canvas()->setFocus();
    key(Qt::Key_Return);
    settle();
    EXPECT_EQ(window->browser().breadcrumbs().back(),
              (std::pair<std::string, std::string>{"a5", "Album 05"}));
    EXPECT_EQ(column_texts(Column::TITLE), std::vector<std::string>{"Song"});
}

// ---- what a screen reader sees ------------------------------------------------------------------

// The items under every interface named name, depth first from root.
void items_under(QAccessibleInterface* root, const QString& name, bool inside,
                 std::vector<std::string>& out, int depth = 0) {
    if (!root || depth > 40)
        return;
    inside = inside || root->text(QAccessible::Name) == name;
    if (inside && root->role() == QAccessible::ListItem)
        out.push_back(root->text(QAccessible::Name).toStdString());
    for (int i = 0; i < root->childCount(); ++i)
        items_under(root->child(i), name, inside, out, depth + 1);
}

// The grid is a list named "Album covers" whose items are the covers, each named by its album,
// where the cover is on the screen; the item the keyboard is on has the focus.
TEST_F(Covers, AScreenReaderFindsEachCoverAsAnItemOfTheGrid) {
    auto train = container("a1", "Blue Train");
    train.artist = "John Coltrane";
    open_albums({container("a0", "Album 00"), train, container("a2", "Album 02")});
    show_covers();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(canvas());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Album covers");
    ASSERT_EQ(list->childCount(), 3);
    // In folder order: the titles sort.
    const std::vector<std::string> names = {"Album 00", "Album 02", "Blue Train by John Coltrane"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* item = list->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name).toStdString(), names[static_cast<std::size_t>(i)]);
        EXPECT_EQ(item->parent(), list);
        EXPECT_EQ(list->indexOfChild(item), i);
        EXPECT_EQ(list->child(i), item) << "one item per cover, kept";
        const QRect cover =
            canvas()->cover_rect(i).translated(0, -canvas()->verticalScrollBar()->value());
        EXPECT_EQ(item->rect(),
                  QRect(canvas()->viewport()->mapToGlobal(cover.topLeft()), cover.size()));
        const QPoint centre = item->rect().center();
        EXPECT_EQ(list->childAt(centre.x(), centre.y()), item);
    }
    EXPECT_EQ(list->child(3), nullptr);

    // From the window down, as a screen reader walks it.
    std::vector<std::string> found;
    items_under(QAccessible::queryAccessibleInterface(window.get()), "Album covers", false, found);
    EXPECT_EQ(found, names);

    // The keyboard's cover is the focused item (a screen reader is told when it moves).
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(list->focusChild(), nullptr) << "while the grid has no focus";
    canvas()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(canvas(), Qt::Key_Right);
    EXPECT_EQ(list->focusChild(), list->child(1));
    EXPECT_TRUE(list->child(1)->state().focused);
    EXPECT_FALSE(list->child(0)->state().focused);

    // The list shown instead: no covers to read out.
    QAccessibleInterface* item = list->child(1);
    window->browser().choose_view(core::LIST_VIEW);
    EXPECT_EQ(list->childCount(), 0);
    EXPECT_FALSE(item->isValid());
    EXPECT_TRUE(item->text(QAccessible::Name).isEmpty());
}

// The focus comes with the first click on a cover far down the grid: nothing scrolls under the
// pointer, so the click (and a double-click) acts on the cover it was aimed at.
TEST_F(Covers, AClickThatGivesTheFocusScrollsNothing) {
    open_albums(albums(30));
    show_covers();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QScrollBar* bar = window->browser_pane()->cover_canvas()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    ASSERT_FALSE(window->browser_pane()->cover_canvas()->hasFocus());

    QTest::mouseClick(window->browser_pane()->cover_canvas()->viewport(), Qt::LeftButton, {},
                      viewport_point(29));
    EXPECT_TRUE(window->browser_pane()->cover_canvas()->hasFocus());
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(window->browser_pane()->cover_canvas()->focus_position(), 29);
}

} // namespace
