// The window with the longest texts a device can get into it: a device name and titles, artists
// and albums past their caps, read from fake devices as the network side reads them. Nothing may
// crash, the window may not grow past the screen, and every label stays inside its pane.

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTreeView>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/widgets/elided.h"
#include "upnp/discovery.h"
#include "upnp/text.h"
#include "window_fixture.h"

namespace {

using namespace testing_window;

// Past the caps, in characters of several UTF-8 lengths, so that a cut must land on a boundary.
std::string longer_than(std::size_t cap, const std::string& word) {
    std::string text;
    while (text.size() <= cap + 4096)
        text += word + " ";
    return text;
}

// The records discovery would make of a fake device: read from its own description.
upnp::UPnPDevice discovered(const fake::FakeDevice& device, const std::string& type) {
    for (auto& d : upnp::parse_device_description(device.location()))
        if (d.device_type == type)
            return d;
    ADD_FAILURE() << "no " << type << " at " << device.location();
    return {};
}

// Where a widget lies in the coordinates of an ancestor.
QRect within(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

class LongTexts : public WindowTest {
  protected:
    const std::string name = longer_than(upnp::MAX_NAME_BYTES, "Wohnzimmer–Lautsprecher 🔊");
    const std::string title = longer_than(upnp::MAX_TITLE_BYTES, "Ein sehr langer Titel ♫");
    const std::string artist = longer_than(upnp::MAX_TITLE_BYTES, "Künstlerin mit Namen");
    const std::string album = longer_than(upnp::MAX_TITLE_BYTES, "Album ohne Ende ∞");
    fake::FakeMediaServer server{name};
    fake::FakeRenderer renderer{name};

    void SetUp() override {
        WindowTest::SetUp();
        std::vector<fake::FakeObject> tracks;
        for (int i = 0; i < 3; ++i) {
            fake::FakeObject t =
                track("t" + std::to_string(i), title, std::to_string(i + 1), "", "0:03:00");
            t.artist = artist;
            t.album = album;
            tracks.push_back(t);
        }
        server.set_folder("0", tracks);
        ASSERT_NO_FATAL_FAILURE(start_with({discovered(server, upnp::MEDIA_SERVER_TYPE)},
                                           {discovered(renderer, upnp::MEDIA_RENDERER_TYPE)}));
        settle();
    }

    // Every label and drop-down of a pane lies inside it, and the pane inside the window.
    void expect_inside(const QWidget* pane, const char* what) const {
        ASSERT_TRUE(pane) << what;
        const QRect window_rect = window->rect();
        EXPECT_TRUE(window_rect.contains(within(pane, window.get())))
            << what << " lies outside the window";
        std::vector<const QWidget*> parts;
        for (const QLabel* label : pane->findChildren<QLabel*>())
            parts.push_back(label);
        for (const QComboBox* combo : pane->findChildren<QComboBox*>())
            parts.push_back(combo);
        for (const QWidget* part : parts) {
            if (!part->isVisibleTo(pane))
                continue;
            EXPECT_TRUE(pane->rect().contains(within(part, pane)))
                << what << ": " << part->metaObject()->className() << " '"
                << part->objectName().toStdString() << "' at " << within(part, pane).x() << ","
                << within(part, pane).y() << " size " << part->width() << "x" << part->height()
                << " outside " << pane->width() << "x" << pane->height();
        }
    }

    // The window with every text in place: the folder listed, its tracks queued, one playing.
    void fill_every_pane() {
        const auto server_device = window->browser().server().load();
        ASSERT_TRUE(server_device);
        EXPECT_TRUE(
            upnp::is_bounded_device_text(server_device->friendly_name, upnp::MAX_NAME_BYTES));
        ASSERT_TRUE(window->transport().renderer());
        EXPECT_TRUE(upnp::is_bounded_device_text(window->transport().renderer()->friendly_name,
                                                 upnp::MAX_NAME_BYTES));
        const auto* list = window->browser_pane()->list();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->model()->rowCount(), 3);
        const auto& shown = window->browser().current_entries();
        window->transport().add_all(std::vector<upnp::MediaEntry>(shown.begin(), shown.end()));
        window->transport().play_position(1);
        settle();
        ASSERT_TRUE(window->transport().current_track());
        const upnp::MediaEntry& playing = *window->transport().current_track();
        for (const std::string* text : {&playing.title, &playing.artist, &playing.album}) {
            EXPECT_TRUE(upnp::is_bounded_device_text(*text, upnp::MAX_TITLE_BYTES));
            EXPECT_TRUE(text->ends_with(upnp::ELLIPSIS)) << "not cut";
        }
        EXPECT_FALSE(window->now_playing_pane()->title().isEmpty());
        EXPECT_EQ(window->queue_pane()->view()->model()->rowCount(), 3);
        QCoreApplication::processEvents();
    }
};

// The smallest screen the window is made for: a small laptop's.
constexpr QSize SMALL_SCREEN(1280, 800);

TEST_F(LongTexts, EveryPaneDrawsTheLongestTexts) {
    ASSERT_NO_FATAL_FAILURE(fill_every_pane());
    for (QWidget* pane : std::initializer_list<QWidget*>{
             window->devices_pane(), window->queue_pane(), window->browser_pane()->list()}) {
        ASSERT_TRUE(pane);
        const QPixmap shot = pane->grab();
        EXPECT_FALSE(shot.isNull()) << pane->metaObject()->className();
        expect_inside(pane, pane->metaObject()->className());
    }
    EXPECT_LE(window->devices_pane()->minimumSizeHint().width(), SMALL_SCREEN.width());
    EXPECT_LE(window->queue_pane()->minimumSizeHint().width(), SMALL_SCREEN.width());
    EXPECT_TRUE(dialogs.empty());
}

// The window as a whole: the crumb of a long server name and the now-playing title and artist
// labels show what fits, so the window never grows past a small screen.
TEST_F(LongTexts, TheWindowFitsASmallScreenWithTheLongestTexts) {
    ASSERT_NO_FATAL_FAILURE(fill_every_pane());
    const QSize needed = window->minimumSizeHint();
    EXPECT_LE(needed.width(), SMALL_SCREEN.width());
    EXPECT_LE(needed.height(), SMALL_SCREEN.height());
    window->resize(SMALL_SCREEN);
    QCoreApplication::processEvents();
    EXPECT_LE(window->width(), SMALL_SCREEN.width());
    EXPECT_LE(window->height(), SMALL_SCREEN.height());
    const QPixmap shot = window->grab();
    EXPECT_FALSE(shot.isNull());
    expect_inside(window->devices_pane(), "devices pane");
    expect_inside(window->crumb_bar(), "crumb bar");
    expect_inside(window->now_playing_pane(), "now playing pane");
    expect_inside(window->queue_pane(), "queue pane");
    expect_inside(window->transport_bar(), "transport bar");
}

// A cell cut to its column shows its whole text as a tooltip, in the library and in the queue;
// a cell shown whole shows none.
TEST_F(LongTexts, CutCellsShowTheirWholeTextAsATooltip) {
    ASSERT_NO_FATAL_FAILURE(fill_every_pane());
    window->resize(SMALL_SCREEN);
    window->show();
    QCoreApplication::processEvents();
    for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{
             window->browser_pane()->list(), window->queue_pane()->view()}) {
        const auto* cells = qobject_cast<app::ElidedTipDelegate*>(view->itemDelegate());
        ASSERT_TRUE(cells) << view->metaObject()->className();
        const auto tip = [&](int column) {
            const QModelIndex index = view->model()->index(0, column);
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.rect = view->visualRect(index);
            return cells->tip_for(option, index, view);
        };
        const int title_column = view == window->browser_pane()->list() ? 1 : 0;
        const QString title = view->model()->index(0, title_column).data().toString();
        EXPECT_TRUE(tip(title_column).contains(title.left(20).toHtmlEscaped()))
            << tip(title_column).left(80).toStdString();
        const int duration_column = view->model()->columnCount() - (title_column == 1 ? 2 : 1);
        EXPECT_EQ(view->model()->index(0, duration_column).data().toString(), "3:00");
        EXPECT_EQ(tip(duration_column), "");
    }
}

} // namespace
