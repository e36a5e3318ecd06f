// The window's hand-offs between threads, built for ThreadSanitizer: the GUI thread keeps
// replacing the chosen server and renderer while poll, album, cover-art and album-art workers
// read them, then everything that was started has to finish.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "images/images.h"
#include "window_fixture.h"

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>

extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

namespace {

// ThreadSanitizer cannot see how Qt hands a posted callback from a worker to the GUI thread:
// the event queue's lock and the callback's reference count live in uninstrumented Qt code.
// Each posted callback is therefore wrapped in a slot object that states those hand-offs:
// posting releases, running acquires; running releases, and destroying (on whichever thread
// drops the last reference) acquires.
class AnnotatedSlot : public QtPrivate::QSlotObjectBase {
  public:
    explicit AnnotatedSlot(QtPrivate::QSlotObjectBase* inner)
        : QSlotObjectBase(&impl), inner_(inner) {}

  private:
    static void impl(int which, QSlotObjectBase* self, QObject* receiver, void** args, bool* ret) {
        auto* slot = static_cast<AnnotatedSlot*>(self);
        switch (which) {
        case Call:
            __tsan_acquire(slot);
            slot->inner_->call(receiver, args);
            __tsan_release(slot);
            break;
        case Destroy:
            __tsan_acquire(slot);
            slot->inner_->destroyIfLastRef();
            delete slot;
            break;
        default:
            if (ret)
                *ret = false;
            break;
        }
    }

    QtPrivate::QSlotObjectBase* inner_;
};

} // namespace

// Every ControlPoint::post comes through here (QMetaObject::invokeMethod with a functor).
bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot,
                                   Qt::ConnectionType type, void* ret) {
    using Real = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const auto real =
        reinterpret_cast<Real>(dlvsym(RTLD_NEXT,
                                      "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QS"
                                      "lotObjectBaseEN2Qt14ConnectionTypeEPv",
                                      "Qt_6"));
    auto* annotated = new AnnotatedSlot(slot);
    __tsan_release(annotated);
    return real(object, annotated, type, ret);
}

#endif

namespace {

using namespace testing_window;

constexpr int ALBUMS = 6;
constexpr int TRACKS_PER_ALBUM = 3;
const QColor COVER_COLOUR(200, 30, 30);

class Race : public WindowTest {
  protected:
    fake::FakeMediaServer first{"First"};
    fake::FakeMediaServer second{"Second"};
    fake::FakeRenderer left{"Left"};
    fake::FakeRenderer right{"Right"};
    std::vector<upnp::MediaEntry> albums;

    void SetUp() override {
        WindowTest::SetUp();
        const std::string png = images::encode_png(images::solid_rgb(64, 48, 200, 30, 30));
        for (auto* s : {&first, &second}) {
            s->serve("/art.png", "image/png", png);
            std::vector<fake::FakeObject> folder;
            for (int a = 0; a < ALBUMS; ++a) {
                const std::string id = "album" + std::to_string(a);
                folder.push_back(container(id, "Album " + std::to_string(a)));
                std::vector<fake::FakeObject> tracks;
                for (int t = TRACKS_PER_ALBUM; t > 0; --t) {
                    auto tr = track(id + "-" + std::to_string(t), "Track " + std::to_string(t),
                                    std::to_string(t));
                    tr.album_art = s->base_url() + "/art.png";
                    tracks.push_back(tr);
                }
                s->set_folder(id, tracks);
            }
            s->set_folder("0", folder);
        }
        for (int a = 0; a < ALBUMS; ++a) {
            upnp::MediaEntry e;
            e.entry_type = "container";
            e.object_id = "album" + std::to_string(a);
            e.title = "Album " + std::to_string(a);
            albums.push_back(e);
        }
    }

    core::DevicePtr record(const upnp::UPnPDevice& d) {
        return std::make_shared<const upnp::UPnPDevice>(d);
    }

    bool all_covers_arrived() const {
        const app::CoverGrid* grid = window->browser_pane()->cover_grid();
        for (int position = 0; position < static_cast<int>(albums.size()); ++position) {
            if (!grid->has_cover(position))
                return false;
            const QColor c = grid->picture(position).toImage().pixelColor(80, 80);
            if (std::abs(c.red() - COVER_COLOUR.red()) > 2 ||
                std::abs(c.green() - COVER_COLOUR.green()) > 2 ||
                std::abs(c.blue() - COVER_COLOUR.blue()) > 2)
                return false;
        }
        return true;
    }
};

TEST_F(Race, DeviceHandlesReplacedWhileWorkersReadThem) {
    // A lone server named Albums: its root is an album folder, shown as covers.
    start_with({server_record(first, "Albums")}, {});
    const core::DevicePtr servers[] = {record(server_record(first, "First")),
                                       record(server_record(second, "Second"))};
    const core::DevicePtr renderers[] = {record(renderer_record(left, "Left")),
                                         record(renderer_record(right, "Right"))};

    window->browser().choose_view(core::COVER_VIEW);
    ASSERT_EQ(window->browser_pane()->cover_grid()->count(), ALBUMS);
    core::DeviceHandle server = window->browser().server(); // shares the browser's slot
    server.store(servers[0]);
    window->transport().choose_renderer(renderers[0]);
    // More tick chains than the one polling starts with: more polls that meet a replacement.
    window->transport().start_polling();
    for (int i = 0; i < 3; ++i)
        window->transport().poll();

    int albums_started = 0;
    int tracks_sent = 0;
    QElapsedTimer clock;
    clock.start();
    // A few seconds, and enough of each kind of job however slow the machine (or the sanitizer).
    // Polls read whichever renderer is chosen at their start: go on until one has met the first.
    const auto enough = [&] {
        return clock.elapsed() >= 4000 && albums_started >= 24 && tracks_sent >= 4 &&
               !left.soap_requests("GetTransportInfo").empty();
    };
    for (int i = 0; !enough() && clock.elapsed() < 60000; ++i) {
        window->transport().choose_renderer(i % 7 == 0 ? nullptr : renderers[i % 2]);
        server.store(i % 5 == 0 ? nullptr : servers[(i / 2) % 2]);
        if (i % 8 == 0 && server) {
            window->browser().fetch_album(albums[static_cast<std::size_t>(i / 8 % ALBUMS)]);
            ++albums_started;
        }
        if (i % 30 == 0)
            window->browser_pane()->cover_grid()->rebuild();
        // A send waits behind one still pending and reads the renderer chosen at its turn: start
        // one only when none is pending, while a renderer is chosen.
        if (i % 45 == 0 && window->transport().renderer() && !window->transport().busy()) {
            upnp::MediaEntry e = albums[0];
            e.entry_type = "item";
            e.object_id = "now" + std::to_string(i);
            e.resource = "http://127.0.0.1:9/now.mp3";
            e.album_art = (i % 2 ? first : second).base_url() + "/art.png";
            window->transport().play_entry(e);
            ++tracks_sent;
        }
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    ASSERT_TRUE(enough()) << albums_started << " albums, " << tracks_sent << " tracks, "
                          << left.soap_requests("GetTransportInfo").size()
                          << " polls of the first renderer";

    // Settle on one choice; every job started has to come to its end.
    server.store(servers[1]);
    window->transport().choose_renderer(renderers[1]);
    window->browser_pane()->cover_grid()->rebuild();
    upnp::MediaEntry last = albums[0];
    last.entry_type = "item";
    last.resource = "http://127.0.0.1:9/last.mp3";
    last.album_art = second.base_url() + "/art.png";
    ASSERT_TRUE(wait_until([&] { return !window->transport().busy(); }, 60000));
    window->transport().play_entry(last);
    ASSERT_TRUE(wait_until([&] { return !window->transport().busy(); }, 60000));
    const std::size_t polls_of_right = right.soap_requests("GetPositionInfo").size();
    EXPECT_TRUE(wait_until(
        [&] {
            return window->transport().queue().size() ==
                   static_cast<std::size_t>(albums_started * TRACKS_PER_ALBUM);
        },
        60000))
        << window->transport().queue().size() << " of " << albums_started * TRACKS_PER_ALBUM;
    EXPECT_TRUE(wait_until([&] { return all_covers_arrived(); }, 60000));
    EXPECT_TRUE(
        wait_until([&] { return window->now_playing_pane()->art_image().has_value(); }, 60000));
    EXPECT_TRUE(wait_until(
        [&] { return right.soap_requests("GetPositionInfo").size() > polls_of_right; }, 60000));
    EXPECT_EQ(transport_state(), "PLAYING");
    EXPECT_EQ(right.current_uri(), last.resource);
    EXPECT_TRUE(dialogs.empty()) << dialogs.front().text.toStdString();
    EXPECT_TRUE(recorder->printed().empty());
    // Nothing may still be running when the fakes go.
    EXPECT_TRUE(wait_until([&] { return !window->transport().poll_in_flight(); }, 60000));
    window->transport().choose_renderer(nullptr);
    pump(100);
    EXPECT_TRUE(wait_until([&] { return !window->transport().poll_in_flight(); }, 60000));
}

} // namespace
