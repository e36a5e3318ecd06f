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
#include "app/shared_state.h"
#include "core/browser.h"
#include "core/cover_fetcher.h"
#include "core/device_directory.h"
#include "core/job_runner.h"
#include "core/library.h"
#include "core/player.h"
#include "core/sorting.h"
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
inline constexpr int ALBUM_ART_BOX = 180;
// Quiet time after the last resize before the cover grid is rebuilt, and after the last move
// of the volume slider before the volume is sent.
inline constexpr int COVER_RESIZE_DELAY_MS = 100;
// The first build of the cover grid waits for the canvas to get its size on screen.
inline constexpr int COVER_FIRST_BUILD_DELAY_MS = 20;
inline constexpr int VOLUME_SEND_DELAY_MS = core::VOLUME_SEND_DELAY_MS;

class MediaListModel;
class QueueModel;
class CrumbBar;
class DevicesPane;

using core::AlbumTrackKey;
using core::album_track_sort_key;
using core::lower_text;
using core::media_entry_sort_key;
using core::MediaSortKey;
using core::sort_album_tracks;
using core::sort_folder_entries;

// The program's one window: a view of the core's Library (the folder browser's state and
// rules) and Player (queue, current track, auto-advance), which runs their network work on
// its job runner. The state keeps its fields' names here, as references into the core, and
// they and the widgets are public so that tests drive the real window; all live on the GUI
// thread.
class ControlPoint : public QMainWindow {
  public:
    explicit ControlPoint(QWidget* parent = nullptr);
    ~ControlPoint() override;

    // --- state ---------------------------------------------------------------------------
    core::Player player;
    DeviceHandle renderer;                       // read by the poll job
    std::map<int, QPixmap> cover_images;
    // The grid's item per position, built for the display `cover_items_generation` (-1: none),
    // so that installing a cover touches one item, not the whole scene.
    std::vector<QGraphicsPixmapItem*> cover_items;
    int cover_items_generation = -1;
    QTimer* cover_resize_job = nullptr;
    // The debounce intervals in use; a test on a busy machine stretches them, so that steps
    // it means as one burst are not taken for pauses.
    int cover_resize_delay_ms = COVER_RESIZE_DELAY_MS;
    int& volume_send_delay_ms = player.volume_send_delay_ms;
    std::vector<upnp::MediaEntry>& queue = player.state.queue;
    int& queue_index = player.state.queue_index;
    std::optional<upnp::MediaEntry>& current_track_entry = player.state.current_track_entry;
    std::string& last_transport_state = player.state.last_transport_state;
    bool& manual_stop = player.state.manual_stop;
    bool& poll_running = player.state.poll_running;
    std::shared_ptr<std::atomic<bool>> poll_worker_running_flag =
        std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool>& poll_worker_running = *poll_worker_running_flag;
    core::PendingSend _volume_job = player.pending_volume(); // true while a send is pending
    std::optional<QPixmap> album_art_image;
    std::optional<std::string> album_art_url;
    std::optional<int> cover_context_index;
    int& volume = player.state.volume;
    // The point (seconds) the user is dragging the progress bar to; polls leave the bar alone.
    std::optional<std::int64_t> seek_drag;

    // --- background work -----------------------------------------------------------------
    // Every network and image job runs here. Declared before the widgets' users so that it is
    // shut down (in the destructor) before anything its jobs post to goes away.
    core::JobRunner jobs;
    // Tokens of the request kinds whose newest request alone may deliver a result.
    core::RequestKind poll_request;   // polls: a renderer command drops the polls begun before it
    core::RequestKind art_request;    // now-playing art: each track shown drops the art before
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
    QMenu* queue_menu = nullptr;
    QLabel* album_art_label = nullptr;
    QLabel* current_title = nullptr;
    QLabel* current_meta = nullptr;
    QLabel* elapsed_label = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* duration_label = nullptr;
    QSlider* volume_slider = nullptr;
    QLabel* volume_label = nullptr;
    QPushButton* mute_button = nullptr; // checkable: checked while the renderer is muted
    // Left and Right: seek back and forward while neither the list nor the queue has focus.
    QAction* seek_back_action = nullptr;
    QAction* seek_forward_action = nullptr;
    QTreeView* queue_tree = nullptr; // a QueueView
    QueueModel* queue_model = nullptr;
    QPushButton* previous_button = nullptr;
    QPushButton* play_button = nullptr;
    QPushButton* pause_button = nullptr;
    QPushButton* stop_button = nullptr;
    QPushButton* next_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* clear_button = nullptr;
    QWidget* transport_bar = nullptr;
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
    // Told when the volume changes, which the player does not signal (the desktop's media player
    // interface listens); called on the GUI thread.
    std::function<void()> on_player_change;
    void player_changed() {
        if (on_player_change)
            on_player_change();
    }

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

    // --- playback and now playing ----------------------------------------------------------
    // Queued behind any renderer command still pending, then sent off the GUI thread.
    void play_track(const upnp::MediaEntry& entry, std::optional<int> queue_position = std::nullopt);
    bool renderer_busy() const { return renderer_command_running; }
    void update_now_playing(const upnp::MediaEntry& entry);
    void safe_play();
    void safe_pause();
    void safe_stop();
    // Seeks the current track; nothing unless the player can seek. A refusal goes to the
    // status line.
    // `sought` runs once the renderer has accepted the seek.
    void seek_to(std::int64_t seconds, std::function<void()> sought = {});
    void seek_relative(int delta_seconds);
    // Elapsed label and progress bar at a point of the track.
    void show_position(std::int64_t elapsed, std::int64_t duration);
    // Enables the transport buttons and the mute toggle as the player's state allows.
    void update_transport_buttons();
    void load_current_album_art(const std::string& url);
    void album_art_failed(const std::string& url);
    // The worker has fetched and decoded the art (already fitted to the art box), or failed
    // to decode it (display_error set).
    void show_album_art(const std::string& url, const std::optional<images::Pixels>& image,
                        const std::string& display_error);

    // --- play queue ------------------------------------------------------------------------
    void add_to_queue(const upnp::MediaEntry& entry);
    void refresh_queue();
    void queue_double_click();
    void play_queue_index(int position);
    void remove_from_queue();
    void clear_queue();
    void next_track();
    void previous_track();
    std::optional<int> selected_queue_position() const;
    // Every selected queue position, ascending.
    std::vector<int> selected_queue_positions() const;
    void select_queue_positions(const std::vector<int>& positions);
    void configure_queue_view();
    void queue_right_click(const QPoint& viewport_position, const QPoint& global_position);
    void queue_context_play_now();
    void move_queue_selection_up();
    void move_queue_selection_down();
    // A drop of queue rows: the dragged positions go before `destination`.
    void move_queue_rows(const std::vector<int>& positions, int destination);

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

    // --- polling and auto-advance ----------------------------------------------------------
    void start_polling();
    void poll_renderer();
    void handle_poll_result(const upnp::TransportInfo& transport, const upnp::PositionInfo& position);
    void handle_poll_failure();

    // --- volume ----------------------------------------------------------------------------
    void load_volume();
    void volume_changed(double position);
    void send_volume(int value);
    void send_mute(bool mute);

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
    void toggle_play_pause();
    QAction* up_action = nullptr;
    QAction* play_pause_action = nullptr;
    QAction* quit_action = nullptr;
    QAction* rediscover_action = nullptr;
    QAction* remove_queue_rows_action = nullptr;

    // --- pending work (GUI thread only) ----------------------------------------------------
    // Renderer commands run one after the other, in the order asked, as if each blocked.
    using RendererCommand = std::function<void(std::function<void()> done)>;
    std::deque<RendererCommand> renderer_commands;
    bool renderer_command_running = false;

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
    QWidget* make_now_playing_pane();
    QWidget* make_transport_bar();
    QWidget* make_queue_pane();
    QWidget* make_status_line();
    void show_error(const QString& title, const QString& text);
    // Play, Pause and Stop: nothing without a renderer; the flag is set before the request.
    void transport_button(void (*action)(const upnp::UPnPDevice&), const QString& done,
                          void (core::Player::*before)());
    // Click and drag on the progress bar, and arrows kept by the widgets that move with them.
    void install_seek_controls();
    // Runs the command when every renderer command asked before it has ended.
    void renderer_command(RendererCommand command);
    void next_renderer_command();
    // Runs request(device) on a worker, then finish(failure text, empty on success) here.
    void renderer_request(DevicePtr device, std::function<void(const upnp::UPnPDevice&)> request,
                          std::function<void(const std::string& failure)> finish);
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
    DevicesPane* devices_pane_ = nullptr;
    CrumbBar* crumb_bar_ = nullptr;
};

QPixmap pixmap_from_pixels(const images::Pixels& pixels);
// The desktop theme's icon of that freedesktop name, else the one drawn for Tovalis (data/icons;
// "audio-volume-muted" and "audio-volume-high" are there for a mute button).
QIcon themed_icon(const QString& name);

} // namespace app

