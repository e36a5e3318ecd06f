#pragma once

// The program's one window, and the composition root: it makes the job runner, the controllers
// that do the work (devices, browser, covers, transport, art) and the panes that show it,
// connects them, and owns the window-wide keys and the one failure reporter.

#include <QMainWindow>

#include <memory>

#include "app/window/failure_reporter.h"
#include "core/art/art_loader.h"
#include "core/art/cover_fetcher.h"
#include "core/browse/browser.h"
#include "core/devices/device_directory.h"
#include "core/jobs/job_runner.h"
#include "core/play/transport.h"

class QAction;
class QKeyEvent;
class QShowEvent;
class QSplitter;
class QTimer;

namespace app {

class BrowserPane;
class CrumbBar;
class DevicesPane;
class NowPlayingPane;
class QueuePane;
class StatusLine;
class TransportBar;

// The first discovery waits for the window to be painted, so the user sees it start.
inline constexpr int FIRST_DISCOVERY_DELAY_MS = 200;
// Polling the renderer starts a moment after start-up, once discovery has had its chance.
inline constexpr int POLLING_START_DELAY_MS = 1000;

// The window's first size on a screen whose free area (without its panels) is `available`:
// roomy where that fits, else all the room the area leaves once the window frame is in; never
// below `minimum`.
QSize first_window_size(const QSize& available, const QSize& minimum);

class ControlPoint : public QMainWindow {
    Q_OBJECT
  public:
    explicit ControlPoint(QWidget* parent = nullptr);
    ~ControlPoint() override;

    // The controllers, for tests and the desktop's media player interface.
    core::DeviceDirectory& devices() { return devices_; }
    core::Browser& browser() { return browser_; }
    const core::Browser& browser() const { return browser_; }
    core::CoverFetcher& cover_fetcher() { return cover_fetcher_; }
    core::Transport& transport() { return transport_; }
    const core::Transport& transport() const { return transport_; }
    core::ArtLoader& art_loader() { return art_loader_; }

    // The panes.
    DevicesPane* devices_pane() const { return devices_pane_; }
    CrumbBar* crumb_bar() const { return crumb_bar_; }
    BrowserPane* browser_pane() const { return browser_pane_; }
    NowPlayingPane* now_playing_pane() const { return now_playing_pane_; }
    TransportBar* transport_bar() const { return transport_bar_; }
    QueuePane* queue_pane() const { return queue_pane_; }
    StatusLine* status_line() const { return status_line_; }
    // The library, the playing part (now playing and the transport bar) and the queue, sized by
    // the user.
    QSplitter* pane_splitter() const { return pane_splitter_; }

    // Dialogs, menus and printed lines: a test replaces them.
    Seams& seams() { return seams_; }

    // The window-wide key actions.
    QAction* search_action() const { return search_action_; } // Ctrl+F
    // Left and Right: seek back and forward while neither the list nor the queue has focus.
    QAction* seek_back_action() const { return seek_back_action_; }
    QAction* seek_forward_action() const { return seek_forward_action_; }
    // Playback > Gapless.
    QAction* gapless_action() const { return gapless_action_; }
    // Help > Using Tovalis: the README's section of that name, as plain text.
    static QString usage_text();

    // True while a job the user waits for is pending: a folder load or a renderer command.
    bool busy() const { return browser_.loading() || transport_.busy(); }

  public Q_SLOTS:
    void start_discovery();
    // The server chosen in the devices pane; its root loads.
    void server_selected();
    void renderer_selected();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void make_panes();
    // Tab walks the window top to bottom: devices, crumbs and search, the library, the seek
    // bar, volume and mute, the queue. Crumbs are made anew with each folder, so again then.
    void order_tab_stops();
    // The devices pane and the directory: discovery, and the servers and renderers it found.
    void connect_devices();
    // The crumbs, the search and the media pane over the browser.
    void connect_browsing();
    void connect_transport();
    // The now-playing pane and the art loader.
    void connect_now_playing();
    void connect_queue();
    void make_keyboard_actions();
    // Library, Playback and Help, of the window's actions.
    void make_menus();
    void discovery_finished(const QString& found);
    void show_server_hint();
    void album_fetched(const upnp::MediaEntry& album, const core::EntryVector& tracks);
    void update_transport_abilities();
    void update_window_title();
    // The seek keys, and the arrows kept by the widgets that move with them.
    void install_seek_controls();
    // A job the user waits for starts or ends over pane: busy cursor there, and the status
    // line's busy indicator once any such job has run for a while.
    void set_waiting(QWidget* pane, bool waiting);

    // Every network and image job runs here. Declared first so that it is shut down (in the
    // destructor) before anything its jobs post to goes away.
    core::JobRunner jobs_;
    core::DeviceDirectory devices_{jobs_};
    core::Browser browser_{jobs_};
    core::CoverFetcher cover_fetcher_{jobs_, browser_.server()};
    core::Transport transport_{jobs_};
    core::ArtLoader art_loader_{jobs_};
    Seams seams_;

    DevicesPane* devices_pane_ = nullptr;
    CrumbBar* crumb_bar_ = nullptr;
    BrowserPane* browser_pane_ = nullptr;
    NowPlayingPane* now_playing_pane_ = nullptr;
    TransportBar* transport_bar_ = nullptr;
    QueuePane* queue_pane_ = nullptr;
    StatusLine* status_line_ = nullptr;
    QSplitter* pane_splitter_ = nullptr;
    bool panes_sized_ = false; // the splitter's first sizes are set when the window first shows
    FailureReporter* reporter_ = nullptr;

    QAction* search_action_ = nullptr;
    QAction* seek_back_action_ = nullptr;
    QAction* seek_forward_action_ = nullptr;
    QAction* play_pause_action_ = nullptr;
    QAction* up_action_ = nullptr;
    QAction* discover_action_ = nullptr;
    QAction* quit_action_ = nullptr;
    QAction* gapless_action_ = nullptr;
    QTimer* discovery_timer_ = nullptr;
    QTimer* polling_timer_ = nullptr;
    QString status_before_load_; // Esc brings it back
    // Chosen while the lone server's root loads: the rest of a discovery's news waits for it.
    std::function<void()> after_root_load_;
};

} // namespace app
