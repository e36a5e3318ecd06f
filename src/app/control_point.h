#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "images/images.h"
#include "app/cover_canvas.h"
#include "app/pane_util.h"
#include "app/shared_state.h"
#include "core/browser.h"
#include "core/cover_fetcher.h"
#include "core/device_directory.h"
#include "core/job_runner.h"
#include "core/art_loader.h"
#include "core/library.h"
#include "core/sorting.h"
#include "core/transport.h"
#include "upnp/content_directory.h"
#include "upnp/discovery.h"
#include "upnp/renderer_control.h"

class QAction;
class QComboBox;
class QKeyEvent;
class QGraphicsPixmapItem;
class QGroupBox;
class QIcon;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QTreeView;
class QWidget;

namespace app {

inline constexpr int COVER_FALLBACK_WIDTH = 800;
// Quiet time after the last resize before the cover grid is rebuilt.
inline constexpr int COVER_RESIZE_DELAY_MS = 100;
// The first build of the cover grid waits for the canvas to get its size on screen.
inline constexpr int COVER_FIRST_BUILD_DELAY_MS = 20;

class MediaListModel;
class CrumbBar;
class DevicesPane;
class NowPlayingPane;
class QueuePane;
class TransportBar;

using core::AlbumTrackKey;
using core::album_track_sort_key;
using core::lower_text;
using core::media_entry_sort_key;
using core::MediaSortKey;
using core::sort_album_tracks;
using core::sort_folder_entries;

// The program's one window: a view of the core's Library (the folder browser's state and
// rules) and of the Transport controller (queue, renderer, polling, volume), whose panes it
// composes; all live on the GUI thread.
class ControlPoint : public QMainWindow {
  public:
    explicit ControlPoint(QWidget* parent = nullptr);
    ~ControlPoint() override;

    // Every network and image job runs here. Declared first so that it is shut down (in the
    // destructor) before anything its jobs post to goes away.
    core::JobRunner jobs;

    // --- the playing side, for tests and the desktop's media player interface ---------------
    core::Transport& transport() { return transport_; }
    const core::Transport& transport() const { return transport_; }
    core::ArtLoader& art_loader() { return art_loader_; }
    NowPlayingPane* now_playing_pane() const { return now_playing_pane_; }
    TransportBar* transport_bar() const { return transport_bar_; }
    QueuePane* queue_pane() const { return queue_pane_; }
    // Left and Right: seek back and forward while neither the list nor the queue has focus.
    QAction* seek_back_action() const { return seek_back_action_; }
    QAction* seek_forward_action() const { return seek_forward_action_; }

    // --- state ---------------------------------------------------------------------------
    std::map<int, QPixmap> cover_images;
    // The grid's item per position, built for the display `cover_items_generation` (-1: none),
    // so that installing a cover touches one item, not the whole scene.
    std::vector<QGraphicsPixmapItem*> cover_items;
    int cover_items_generation = -1;
    QTimer* cover_resize_job = nullptr;
    // The debounce intervals in use; a test on a busy machine stretches them, so that steps
    // it means as one burst are not taken for pauses.
    int cover_resize_delay_ms = COVER_RESIZE_DELAY_MS;
    std::optional<int> cover_context_index;

    // --- background work -----------------------------------------------------------------
    // Finding devices, browsing the chosen server and fetching the cover grid's covers.
    core::DeviceDirectory& devices() { return *devices_; }
    core::Browser& browser() { return *browser_; }
    const core::Browser& browser() const { return *browser_; }
    core::CoverFetcher& cover_fetcher() { return *cover_fetcher_; }
    DevicesPane* devices_pane() const { return devices_pane_; }
    CrumbBar* crumb_bar() const { return crumb_bar_; }

    // --- widgets ---------------------------------------------------------------------------
    QLabel* status = nullptr;
    QAction* search_action = nullptr; // Ctrl+F: focuses the search field
    QGroupBox* browser_frame = nullptr;
    QWidget* media_toolbar = nullptr;
    QPushButton* list_button = nullptr;
    QPushButton* covers_button = nullptr;
    QWidget* list_frame = nullptr;
    QTreeView* tree = nullptr;
    MediaListModel* tree_model = nullptr;
    QWidget* cover_frame = nullptr;
    CoverCanvas* cover_canvas = nullptr;
    QWidget* cover_scrollbar = nullptr;
    QMenu* browser_menu = nullptr;
    QMenu* album_menu = nullptr;
    QMenu* cover_album_menu = nullptr;
    QMenu* album_track_menu = nullptr; // a track's menu in the folder of one album
    // Shown while a job the user waits for has run for a while.
    QProgressBar* busy_indicator = nullptr;

    // --- seams for tests -------------------------------------------------------------------
    // Shows a modal dialog and returns when the user has closed it.
    std::function<void(QMessageBox::Icon, const QString& title, const QString& text)> show_dialog;
    // Pops a menu up at a screen position and returns when it has closed.
    std::function<void(QMenu* menu, const QPoint& global_position)> popup_menu;
    // Runs a discovery (on a worker): devices().set_discover.
    // Standard output, for the two album-art lines.
    std::function<void(const std::string& line)> print_line;

    // --- main window and device selection --------------------------------------------------
    void create_widgets();
    void set_status(const QString& text);
    void start_discovery();
    void discovery_finished(const QString& found);
    // `then` runs once the chosen server's root has loaded, failed or been given up.
    void server_selected(std::function<void()> then = {});
    void renderer_selected();

    // True while a job the user waits for is pending: a folder load or a renderer command.
    bool busy() const;

    // --- folder browser --------------------------------------------------------------------
    // Starts loading a folder under the trail as it stands.
    void load_folder(const std::string& object_id);
    // The search field's text, searched for from the server's root.
    // The search field is shown while the chosen server can search.
    void update_search_field(bool can_search);
    bool folder_loading() const { return browser_->loading(); }
    // Esc: abandons a pending folder load; the folder, trail and view shown before stay.
    void cancel_folder_load();
    void activate();
    void breadcrumb_clicked(int position);
    void update_media_view_buttons();
    void show_list_view();
    void show_cover_view();
    void display_list_view();
    // Fraction of the list's content above its visible part, and scrolling to one.
    double list_yview() const;
    void set_list_yview(double fraction);
    // Position of the first selected list row in display order, if any.
    std::optional<std::size_t> first_selected_row() const;

    // --- the browser's links to the playing side ------------------------------------------
    // Sent to the renderer behind any command still pending.
    void play_track(const upnp::MediaEntry& entry) { transport_.play_entry(entry); }
    void play_queue_index(int position) { transport_.play_position(position); }
    void add_to_queue(const upnp::MediaEntry& entry) { transport_.add(entry); }
    bool renderer_busy() const { return transport_.busy(); }

    // --- context menus and album enqueueing ------------------------------------------------
    void browser_right_click(const QPoint& viewport_position, const QPoint& global_position);
    const upnp::MediaEntry* selected_browser_entry() const;
    void context_play_now();
    void context_add_queue();
    void context_add_album_queue();
    // The folder's playable tracks in album order from the selected one replace the queue,
    // and the first of them plays.
    void context_play_album_from_here();
    void cover_album_right_click(const QPoint& global_position, int position);
    void context_add_cover_album_queue();
    void add_album_to_queue(const upnp::MediaEntry& album);
    void finish_add_album(const upnp::MediaEntry& album, const EntryVector& tracks);

    // --- cover grid ------------------------------------------------------------------------
    void display_cover_view();
    void cover_canvas_resized();
    void cover_mousewheel(int delta);
    QPixmap create_placeholder_cover() const;
    void rebuild_cover_grid();
    void open_cover_album(int position);
    void install_cover_image(int generation, int position, const images::Pixels& image);
    int cover_count() const { return static_cast<int>(cover_fetcher_->albums().size()); }

    // --- keyboard ----------------------------------------------------------------------------
    // The window's key actions; made once, with the window.
    void make_keyboard_actions();
    // Enter in the list, the queue or the cover grid.
    void open_or_play_focused();
    // Backspace and Alt+Left: the crumb above the folder shown.
    void go_up_one_crumb();
    QAction* up_action = nullptr;
    QAction* play_pause_action = nullptr; // Space: the transport's toggle
    QAction* quit_action = nullptr;
    QAction* rediscover_action = nullptr;

    // --- pending work (GUI thread only) ----------------------------------------------------

    // Runs f(window) on the GUI thread at a later turn of the event loop. For jobs of `jobs`,
    // which is shut down before the window goes.
    template <class F> void post(F&& f) {
        core::JobRunner::post(this, [this, f = std::forward<F>(f)]() mutable { f(*this); });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* make_devices_pane();
    QWidget* make_breadcrumb_bar();
    QWidget* make_media_pane();
    void make_menus();
    void make_cover_view(QWidget* pane);
    QWidget* make_status_line();
    void show_error(const QString& title, const QString& text);
    // The playing side: its controllers' news to the panes and the panes' requests to them.
    void connect_transport();
    // A controller's failure: a dialog or the status line, as its kind says.
    void report(const core::Failure& failure);
    void update_transport_abilities();
    // The seek keys, and the arrows kept by the widgets that move with them.
    void install_seek_controls();
    // A job the user waits for starts or ends over pane: busy cursor there, and the busy
    // indicator once any such job has run for a while.
    void set_waiting(QWidget* pane, bool waiting);
    int waiting_jobs = 0;
    QTimer* busy_timer = nullptr;
    std::unique_ptr<core::DeviceDirectory> devices_;
    std::unique_ptr<core::Browser> browser_;
    std::unique_ptr<core::CoverFetcher> cover_fetcher_;
    // Wires the browsing side's controllers to the panes.
    void connect_browsing();
    void rows_grown(const std::shared_ptr<const EntryVector>& rows,
                    const std::vector<int>& old_to_new);
    void folder_load_ended(core::LoadEnd end);
    QString status_before_load;           // Esc brings it back
    QTimer* cover_build_timer = nullptr;  // the first build of a display
    QTimer* list_restore_timer = nullptr; // an album folder's list scrolled back after a load
    // Cancels the pending timer in `job`, if any, and arms a new one-shot timer there.
    void restart_timer(QTimer*& job, int milliseconds, std::function<void()> fire);
    core::Transport transport_{jobs};
    core::ArtLoader art_loader_{jobs};
    NowPlayingPane* now_playing_pane_ = nullptr;
    TransportBar* transport_bar_ = nullptr;
    QueuePane* queue_pane_ = nullptr;
    QAction* seek_back_action_ = nullptr;
    QAction* seek_forward_action_ = nullptr;
    DevicesPane* devices_pane_ = nullptr;
    CrumbBar* crumb_bar_ = nullptr;
};

} // namespace app

