// Renders the window, with a folder listed, a track playing and a few queued, to a PNG:
//   render_window OUT.png [covers] [WIDTHxHEIGHT | min]
// at that size, at the window's minimum size, or (by default) at the size it first takes.
// Runs offscreen against fake devices; the test suite runs it inside a private namespace.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QThread>
#include <QTreeView>

#include <cstdio>

#include "app/models/media_list_model.h"
#include "app/panes/browser_pane.h"
#include "app/panes/now_playing_pane.h"
#include "app/panes/status_line.h"
#include "app/panes/transport_bar.h"
#include "app/window/control_point.h"
#include "event_wait.h"
#include "fake_devices.h"
#include "images/images.h"
#include "upnp/protocol.h"

namespace {

using testing_window::wait_until;

// Fills in a container entry. The plain folders below use it too, with an empty artist and art, so
// those two may be blank.
fake::FakeObject album(const std::string& id, const std::string& title, const std::string& artist,
                       const std::string& art) {
    fake::FakeObject o;
    o.container = true;
    o.id = id;
    o.title = title;
    o.artist = artist;
    o.album_art = art;
    return o;
}

} // namespace

int main(int argc, char** argv) {
    // Exit status 2 means a bad command line, here and for an unreadable size further down; 1
    // means the run itself failed.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png [covers] [WIDTHxHEIGHT | min]\n", argv[0]);
        return 2;
    }
    bool covers = false;
    std::string size_arg;
    // The arguments after OUT.png may come in either order. Whatever is not "covers" is taken as
    // the size, the last one winning, and is read only once the scene is complete, so a malformed
    // size is reported late.
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "covers")
            covers = true;
        else
            size_arg = argv[i];
    }
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set before
    // that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    upnp::initialise_network();
    images::initialise();
    // Qt is shown the program name alone and leaves our own arguments untouched. It keeps a
    // reference to this count, which must therefore live as long as the application.
    int qt_argc = 1;
    QApplication application(qt_argc, argv);

    // Both fakes are declared before the window, so they are destroyed after it and still answer
    // while it shuts down. The discovery callback also refers to them.
    fake::FakeMediaServer server("Living Room NAS");
    server.set_search_capabilities("dc:title,upnp:artist,upnp:album"); // shows the search field
    fake::FakeRenderer renderer("Kitchen Speaker");
    renderer.set_volume(42);
    const struct {
        const char* title;
        const char* artist;
        std::uint8_t r, g, b;
    } albums[] = {{"Blue Train", "John Coltrane", 40, 70, 140},
                  {"Kind of Blue", "Miles Davis", 20, 40, 90},
                  {"Moanin'", "Art Blakey", 150, 60, 40},
                  {"Mingus Ah Um", "Charles Mingus", 200, 160, 60},
                  {"Time Out", "Dave Brubeck", 180, 40, 50},
                  {"Saxophone Colossus", "Sonny Rollins", 60, 120, 80},
                  {"Somethin' Else", "Cannonball Adderley", 90, 90, 90},
                  {"Speak No Evil", "Wayne Shorter", 30, 30, 60}};
    std::vector<fake::FakeObject> album_list;
    int n = 0;
    // The index n ties an album's id to its picture: the first one, Blue Train, becomes "a0" with
    // the cover /art/0.jpg, which its tracks name again below.
    for (const auto& a : albums) {
        const std::string path = "/art/" + std::to_string(n) + ".jpg";
        server.serve(path, "image/jpeg",
                     images::encode_jpeg(images::solid_rgb(500, 500, a.r, a.g, a.b)));
        album_list.push_back(
            album("a" + std::to_string(n), a.title, a.artist, server.base_url() + path));
        ++n;
    }
    // The folders nest as 0, music, albums, a0. These ids must match the ones opened further down;
    // the sibling folders are only there to be listed.
    server.set_folder("0", {album("music", "Music", "", ""), album("video", "Video", "", ""),
                            album("pictures", "Pictures", "", "")});
    server.set_folder("music",
                      {album("albums", "Albums", "", ""), album("artists", "Artists", "", ""),
                       album("genres", "Genres", "", "")});
    server.set_folder("albums", album_list);
    std::vector<fake::FakeObject> tracks;
    const char* titles[] = {"Blue Train", "Moment's Notice", "Locomotion", "I'm Old Fashioned",
                            "Lazy Bird"};
    const char* durations[] = {"0:10:43", "0:09:10", "0:07:14", "0:07:58", "0:07:00"};
    for (int i = 0; i < 5; ++i) {
        fake::FakeObject t;
        t.id = "t" + std::to_string(i);
        t.title = titles[i];
        t.artist = "John Coltrane";
        t.album = "Blue Train";
        t.track_number = std::to_string(i + 1);
        t.duration = durations[i];
        t.resource = server.base_url() + "/media/" + std::to_string(i) + ".flac";
        t.album_art = server.base_url() + "/art/0.jpg";
        tracks.push_back(t);
    }
    server.set_folder("a0", tracks);

    app::ControlPoint window;
    // Dialog text goes to stderr and the call returns at once, so a run with nobody at the screen
    // carries on.
    window.seams().show_dialog = [](QMessageBox::Icon, const QString& title, const QString& text) {
        std::fprintf(stderr, "dialog %s: %s\n", title.toUtf8().constData(),
                     text.toUtf8().constData());
    };
    window.seams().print_line = [](const std::string&) {};
    // Put in place before show(), so that the search the window reports as "Found" yields exactly
    // these two devices.
    window.devices().set_discover([&] {
        upnp::DiscoveryResult r;
        r.interfaces = {"192.168.1.20"};
        upnp::UPnPDevice s{upnp::MEDIA_SERVER_TYPE,
                           "Living Room NAS",
                           "",
                           "",
                           server.location(),
                           {{upnp::CONTENT_SERVICE, server.content_url()}}};
        upnp::UPnPDevice d{upnp::MEDIA_RENDERER_TYPE,
                           "Kitchen Speaker",
                           "",
                           "",
                           renderer.location(),
                           {{upnp::AVT_SERVICE, renderer.control_url(upnp::AVT_SERVICE)},
                            {upnp::RC_SERVICE, renderer.control_url(upnp::RC_SERVICE)}}};
        r.servers = {s};
        r.renderers = {d};
        return r;
    });
    // A folder opened as a double-click on it would: its crumb appended, then loaded.
    const auto folder = [](const std::string& id, const std::string& title) {
        upnp::MediaEntry entry;
        entry.entry_type = "container";
        entry.object_id = id;
        entry.title = title;
        return entry;
    };
    window.show();
    if (!wait_until([&] { return window.status_line()->text().startsWith("Found"); }))
        return 1;
    // Each folder has to finish loading before the next is opened, as the window ignores a request
    // to open another meanwhile. A wait that runs out is not treated as an error here.
    window.browser().open_album(folder("music", "Music"));
    wait_until([&] { return !window.busy(); }, 15000);
    window.browser().open_album(folder("albums", "Albums"));
    wait_until([&] { return !window.busy(); }, 15000);
    if (covers) {
        window.browser().choose_view(core::COVER_VIEW);
        // Covers arrive one by one from their workers; give them a moment to land.
        wait_until([] { return false; }, 1500);
    } else {
        window.browser().open_album(folder("a0", "Blue Train"));
        wait_until([&] { return !window.busy(); }, 15000);
    }
    // Cover mode stops at the album grid: nothing is queued or played, so the now-playing pane has
    // no track to wait for.
    if (!covers) {
        for (std::size_t i = 0; i < 4; ++i)
            window.transport().add(window.browser().current_entries()[i]);
        window.transport().play_position(1);
        wait_until([&] { return !window.busy(); }, 15000);
        // Given once the play command is through, for a later poll to pick up. 0:09:10 is the
        // length listed above for Moment's Notice, and the pane shows 0:03:12 as "3:12".
        renderer.set_position("0:03:12", "0:09:10");
        wait_until([&] { return window.now_playing_pane()->art_image().has_value(); });
        wait_until([&] { return window.now_playing_pane()->elapsed_text() == "3:12"; }, 3000);
    }
    // The volume set on the renderer at the start reaches the bar through a request, so both modes
    // wait for it.
    wait_until([&] { return window.transport_bar()->volume_text() == "42"; }, 3000);
    if (size_arg == "min") {
        window.resize(window.minimumSize());
    } else if (!size_arg.empty()) {
        int width = 0;
        int height = 0;
        // Both numbers must be read: "900x600" gives 2 and passes, while "900" gives 1 and is
        // refused.
        if (std::sscanf(size_arg.c_str(), "%dx%d", &width, &height) != 2) {
            std::fprintf(stderr, "not a size: %s\n", size_arg.c_str());
            return 2;
        }
        window.resize(width, height);
    }
    // The condition never holds, so this simply runs the event loop for 200 ms, letting the new
    // layout and pending repaints settle before the grab.
    wait_until([] { return false; }, 200);
    const QPixmap shot = window.grab();
    // The image format follows from the file name's suffix.
    if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    // Reports the size of the picture itself, which can exceed the one asked for, since a window
    // does not shrink below its minimum.
    std::printf("wrote %s (%dx%d)\n", argv[1], shot.width(), shot.height());
    std::fflush(stdout);
    return 0;
}
