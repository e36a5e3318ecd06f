// The window's layout as a user sees it, on a laptop's screen (this program runs on an offscreen
// screen of 1366 x 768): the first size fits the screen, nothing overlaps or is cut at the
// minimum size or at 1280 x 800, and the user sizes the library, the playing part and the queue.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QTest>

#include <vector>

#include "player_fixture.h"

namespace {

using namespace testing_window;

constexpr QSize LAPTOP_SCREEN(1366, 768);
// A window frame's title bar is at least this tall.
constexpr int TITLE_BAR = 24;

// The first size on screens from a netbook's to a desktop's: roomy where there is room, inside
// the free area with the frame's room, never below the minimum.
TEST(FirstSize, IsRoomyOnADesktopAndFitsASmallerScreen) {
    const QSize minimum(660, 680);
    const struct {
        const char* name;
        QSize available; // the screen less its panels
        QSize first;     // exact, or {} for "fits"
    } cases[] = {
        {"desktop", {1920, 1050}, {1000, 860}},
        {"wide desktop", {2560, 1400}, {1000, 860}},
        {"laptop 1366 x 768, panel of 32", {1366, 736}, {}},
        {"laptop 1280 x 800, panel of 27", {1280, 773}, {}},
        {"netbook, shorter than the minimum", {1024, 576}, {1000, 680}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize first = app::first_window_size(c.available, minimum);
        if (c.first.isValid()) {
            EXPECT_EQ(first, c.first);
        }
        EXPECT_TRUE(first.width() >= minimum.width() && first.height() >= minimum.height());
        if (c.available.height() >= minimum.height() + TITLE_BAR) {
            EXPECT_LE(first.width(), c.available.width());
            EXPECT_LE(first.height() + TITLE_BAR, c.available.height());
        }
    }
}

// Built on the laptop's screen, the window and its title bar fit its free area from the start.
TEST(FirstSize, TheWindowFitsTheLaptopScreenItOpensOn) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), LAPTOP_SCREEN)
        << "run with QT_QPA_PLATFORM=offscreen:configfile=laptop_screen.json";
    app::ControlPoint window;
    window.devices().set_discover([] { return upnp::DiscoveryResult{}; });
    const QRect free_area = screen->availableGeometry();
    EXPECT_LE(window.width(), free_area.width());
    EXPECT_LE(window.height() + TITLE_BAR, free_area.height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_LE(window.minimumSize().height() + TITLE_BAR, free_area.height())
        << "the window can be made to fit";
    EXPECT_GE(window.width(), window.minimumSize().width());
    EXPECT_GE(window.height(), window.minimumSize().height());
}

// Where a widget lies in the window.
QRect in_window(const QWidget* widget, const QWidget* window) {
    return {widget->mapTo(window, QPoint(0, 0)), widget->size()};
}

// The widgets a user sees and works: buttons, labels, sliders, bars, lists, drop-downs, fields.
bool is_leaf_kind(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLineEdit*>(w);
}

class Layout : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        server.set_search_capabilities("dc:title,upnp:artist"); // the search field shows
        std::vector<fake::FakeObject> tracks;
        for (int i = 0; i < 12; ++i) {
            fake::FakeObject t = track("t" + std::to_string(i), "Track " + std::to_string(i),
                                       std::to_string(i + 1), "", "0:04:00");
            t.artist = "An Artist";
            t.album = "An Album";
            tracks.push_back(t);
        }
        server.set_folder("0", {container("music", "Music")});
        server.set_folder("music", tracks);
    }

    // Every pane with something in it: crumbs, the search field, a folder of tracks, a queue,
    // a track playing, the volume read.
    void fill_every_pane() {
        start();
        double_click_row(0);
        ASSERT_EQ(window->browser_pane()->list()->model()->rowCount(), 12);
        const auto& shown = window->browser().current_entries();
        window->transport().add_all(std::vector<upnp::MediaEntry>(shown.begin(), shown.end()));
        window->transport().play_position(1);
        settle();
        poll_with("PLAYING", "0:01:00", "0:04:00");
        ASSERT_TRUE(window->crumb_bar()->search_field()->isVisible());
    }

    std::vector<QWidget*> visible_leaves() const {
        std::vector<QWidget*> leaves;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (is_leaf_kind(w) && w->isVisibleTo(window.get()) && w->window() == window.get())
                leaves.push_back(w);
        return leaves;
    }

    static std::string name_of(const QWidget* w) {
        QString text;
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            text = b->text();
        else if (const auto* l = qobject_cast<const QLabel*>(w))
            text = l->text().left(20);
        else
            text = w->accessibleName();
        return std::string(w->metaObject()->className()) + " '" + text.toStdString() + "'";
    }

    static bool part_of_another(const QWidget* w) {
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (is_leaf_kind(p))
                return true;
        return false;
    }

    // No two visible leaf widgets overlap (a widget and one inside it aside), each lies inside
    // the window, and each has at least the size it needs.
    void expect_laid_out_whole(const char* size_name) const {
        const std::vector<QWidget*> leaves = visible_leaves();
        ASSERT_GT(leaves.size(), 20u);
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            const QWidget* a = leaves[i];
            const QRect ra = in_window(a, window.get());
            EXPECT_TRUE(window->rect().contains(ra))
                << size_name << ": " << name_of(a) << " outside the window";
            if (part_of_another(a))
                continue; // a list's header, a field's clear button: sized by their widget
            const QSize needs = a->minimumSizeHint().expandedTo(a->minimumSize());
            const QSizePolicy policy = a->sizePolicy();
            if (policy.horizontalPolicy() != QSizePolicy::Ignored) {
                EXPECT_GE(a->width(), needs.width()) << size_name << ": " << name_of(a) << " cut";
            }
            if (policy.verticalPolicy() != QSizePolicy::Ignored) {
                EXPECT_GE(a->height(), needs.height()) << size_name << ": " << name_of(a) << " cut";
            }
            for (std::size_t j = i + 1; j < leaves.size(); ++j) {
                const QWidget* b = leaves[j];
                if (a->isAncestorOf(b) || b->isAncestorOf(a))
                    continue;
                const QRect rb = in_window(b, window.get());
                EXPECT_FALSE(ra.intersects(rb))
                    << size_name << ": " << name_of(a) << " at " << ra.x() << "," << ra.y() << " "
                    << ra.width() << "x" << ra.height() << " overlaps " << name_of(b) << " at "
                    << rb.x() << "," << rb.y() << " " << rb.width() << "x" << rb.height();
            }
        }
    }

    void resize_to(const QSize& size) const {
        window->resize(size);
        pump(50);
        ASSERT_EQ(window->size(), size);
    }

    QSplitter* splitter() const { return window->pane_splitter(); }
    int height_of(int section) const { return splitter()->widget(section)->height(); }

    // Drags a splitter handle by dy pixels, as the mouse would.
    void drag_handle(int handle, int dy) const {
        QWidget* h = splitter()->handle(handle);
        const QPoint from(h->width() / 2, h->height() / 2);
        QTest::mousePress(h, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, from + QPoint(0, dy),
                         h->mapToGlobal(from + QPoint(0, dy)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(h, &move);
        QTest::mouseRelease(h, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, dy));
        pump(20);
    }
};

TEST_F(Layout, NothingOverlapsAndNothingIsCutAtTheMinimumSizeAndOnASmallLaptop) {
    ASSERT_NO_FATAL_FAILURE(fill_every_pane());
    const QSize minimum = window->minimumSize();
    // Small enough for a laptop's screen: the minimum and its title bar fit 1366 x 768.
    EXPECT_LE(minimum.width(), LAPTOP_SCREEN.width());
    EXPECT_LE(minimum.height() + TITLE_BAR, LAPTOP_SCREEN.height() - 32);
    ASSERT_NO_FATAL_FAILURE(resize_to(minimum));
    expect_laid_out_whole("minimum size");
    ASSERT_NO_FATAL_FAILURE(resize_to({1280, 800}));
    expect_laid_out_whole("1280 x 800");
    // Asked for less than the minimum, the window stays at its minimum.
    window->resize(minimum - QSize(100, 100));
    pump(50);
    EXPECT_EQ(window->size(), minimum);
}

// The library, the playing part (now playing and the transport bar) and the queue, top to bottom
// in one splitter: the user's drags size them, none collapses, and the library takes what the
// window gains.
TEST_F(Layout, TheUserSizesTheLibraryThePlayingPartAndTheQueue) {
    ASSERT_NO_FATAL_FAILURE(fill_every_pane());
    ASSERT_NO_FATAL_FAILURE(resize_to({1280, 800}));
    ASSERT_EQ(splitter()->count(), 3);
    EXPECT_EQ(splitter()->orientation(), Qt::Vertical);
    EXPECT_TRUE(splitter()->widget(0)->isAncestorOf(window->browser_pane()));
    EXPECT_TRUE(splitter()->widget(1)->isAncestorOf(window->now_playing_pane()));
    EXPECT_TRUE(splitter()->widget(1)->isAncestorOf(window->transport_bar()));
    EXPECT_EQ(splitter()->widget(2), window->queue_pane());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(splitter()->isCollapsible(i)) << i;

    // The queue starts at its smallest, the playing part at what it shows: the rest is the
    // library's.
    EXPECT_EQ(height_of(2), window->queue_pane()->minimumSizeHint().height());
    const int playing = height_of(1);
    EXPECT_EQ(playing, splitter()->widget(1)->minimumSizeHint().height());
    EXPECT_GT(height_of(0), height_of(2));

    // The handle above the queue, up: the queue grows as the library shrinks.
    int library = height_of(0);
    int queue = height_of(2);
    drag_handle(2, -120);
    EXPECT_EQ(height_of(2), queue + 120);
    EXPECT_EQ(height_of(0), library - 120);
    EXPECT_EQ(height_of(1), playing);
    EXPECT_GT(window->queue_pane()->view()->height(), 9 * 16) << "rows the user asked for";

    // The handle above the playing part, down: the library grows, the queue gives the room.
    library = height_of(0);
    queue = height_of(2);
    drag_handle(1, 60);
    EXPECT_EQ(height_of(0), library + 60);
    EXPECT_EQ(height_of(1), playing);
    EXPECT_EQ(height_of(2), queue - 60);

    // Far past the edges: every part keeps the room it needs.
    drag_handle(2, 2000);
    drag_handle(1, -2000);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(height_of(i), splitter()->widget(i)->minimumSizeHint().height()) << i;
    EXPECT_EQ(height_of(1), playing);

    // A taller window: only the library grows.
    library = height_of(0);
    queue = height_of(2);
    ASSERT_NO_FATAL_FAILURE(resize_to({1280, 950}));
    EXPECT_EQ(height_of(0), library + 150);
    EXPECT_EQ(height_of(1), playing);
    EXPECT_EQ(height_of(2), queue);
    expect_laid_out_whole("1280 x 950 after the drags");
}

} // namespace
