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
#include "app/shared_state.h"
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

inline constexpr int COVER_SIZE = 160;
inline constexpr int COVER_PADDING = 10;
inline constexpr int COVER_CELL = COVER_SIZE + 2 * COVER_PADDING;
inline constexpr int COVER_FALLBACK_WIDTH = 800;
// Quiet time after the last resize before the cover grid is rebuilt.
inline constexpr int COVER_RESIZE_DELAY_MS = 100;
// Covers fetched or decoded at once. A fetched cover's bytes wait for one of the two decoders:
// sixteen keep the downloads ahead of them, where starting every album of a large folder at
// once held hundreds of downloaded images in memory (480 MB for 1,000 albums).
inline constexpr int COVER_FETCHES_AT_ONCE = 16;

class MediaListModel;
class CoverCanvas;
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
    core::Library library;
    std::vector<upnp::UPnPDevice> servers;
    std::vector<upnp::UPnPDevice> renderers;
    DeviceHandle& server = library.state.server; // read by album and cover jobs
    RowEntries& entries = library.state.entries;
    EntryList& current_entries = library.state.current_entries;
    core::Trail& breadcrumbs = library.state.breadcrumbs; // (object id, title)
    core::ViewMode& media_view = library.state.media_view;
    core::ViewMode& album_view_preference = library.state.album_view_preference;
    bool& album_view_available = library.state.album_view_available;
    double& album_list_yview = library.state.album_list_yview;
    std::vector<upnp::MediaEntry> cover_entries;
    std::map<int, QPixmap> cover_images;
    int cover_generation = 0;
    // One per position of the grid built for the display `cover_cells_generation` (-1: none).
    // The item is kept so that installing a cover touches one item, not the whole scene; what
    // is shown or on its way is kept so that a rebuild fetches only what neither came nor is
    // coming (a resize moves the covers, it does not fetch them again).
    struct CoverCell {
        QGraphicsPixmapItem* item = nullptr;
        bool shown = false;     // its cover is installed
        int fetching = -1;      // the build whose fetch is on its way, or -1
    };
    std::vector<CoverCell> cover_cells;
    int cover_cells_generation = -1;
    int cover_builds = 0; // builds so far, of any display
    int cover_fetches_running = 0; // of the grid's display
    int cover_next_fetch = 0;      // no position before it waits for a fetch
    QTimer* cover_resize_job = nullptr;
    // The debounce intervals in use; a test on a busy machine stretches them, so that steps
    // it means as one burst are not taken for pauses.
    int cover_resize_delay_ms = COVER_RESIZE_DELAY_MS;
    std::optional<int> cover_context_index;

    // --- background work -----------------------------------------------------------------
    // Tokens of the request kinds whose newest request alone may deliver a result.
    core::RequestKind folder_request; // folder loads: a newer load or Esc drops the older
    core::RequestKind cover_request;  // cover grid: each display drops the covers before

    // --- widgets ---------------------------------------------------------------------------
    QComboBox* server_combo = nullptr;
    QComboBox* renderer_combo = nullptr;
    QPushButton* discover_button = nullptr;
    QLabel* status = nullptr;
    QWidget* breadcrumb_frame = nullptr;
    // Beside the crumbs; shown only while the chosen server can search.
    QLineEdit* search_field = nullptr;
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
    // Runs a discovery (on the discovery worker's thread).
    std::function<upnp::DiscoveryResult()> discover_devices;
    // Standard output, for the two album-art lines.
    std::function<void(const std::string& line)> print_line;

    // --- main window and device selection --------------------------------------------------
    void create_widgets();
    void set_status(const QString& text);
    void start_discovery();
    void discovery_finished(const upnp::DiscoveryResult& result);
    void discovery_failed(const std::string& text);
    void server_selected(std::function<void()> then = {});
    void renderer_selected();

    // True while a job the user waits for is pending: a folder load or a renderer command.
    bool busy() const;

    // --- folder browser --------------------------------------------------------------------
    // Starts loading a folder; `then` runs once the load has ended, whether it succeeded,
    // failed, was cancelled or was replaced by a newer load.
    void load_folder(const std::string& object_id, std::function<void()> then = {});
    // The same for what a crumb lists, a folder or a search; with read_search_capabilities the
    // server's search capabilities are read after it (the root of a server just chosen).
    void load_listing(const core::Listing& listing, std::function<void()> then = {},
                      bool read_search_capabilities = false);
    // The search field's text, searched for from the server's root.
    void start_search();
    void focus_search();
    // The search field is shown while the chosen server can search.
    void update_search_field();
    // On a worker: reads the search capabilities of the server at content_url and posts them.
    void read_search_capabilities_of(const std::string& content_url);
    bool folder_loading() const { return folder_load.has_value(); }
    // Esc: abandons a pending folder load; the folder, trail and view shown before stay.
    void cancel_folder_load();
    void activate();
    void breadcrumb_clicked(int position);
    void rebuild_breadcrumbs();
    bool is_album_container_view() const;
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
    // The folder shown is one album: its playable tracks all name the same album.
    bool folder_is_one_album() const;
    // The folder's playable tracks in album order from the selected one replace the queue,
    // and the first of them plays.
    void context_play_album_from_here();
    void cover_album_right_click(const QPoint& global_position, int position);
    void context_add_cover_album_queue();
    void add_album_to_queue(const upnp::MediaEntry& album);
    void finish_add_album(const upnp::MediaEntry& album, const EntryVector& tracks);
    void album_queue_failed(const upnp::MediaEntry& album, const std::string& text);

    // --- cover grid ------------------------------------------------------------------------
    void display_cover_view();
    void cover_canvas_resized();
    void cover_mousewheel(int delta);
    QPixmap create_placeholder_cover() const;
    void rebuild_cover_grid();
    void open_cover_album(int position);
    void install_cover_image(int generation, int position, const images::Pixels& image);
    // The fetch a build started for that position has ended without a cover.
    void cover_fetch_failed(int generation, int position, int build);
    // Starts the fetches of positions neither shown nor on their way, in order, while fewer than
    // COVER_FETCHES_AT_ONCE run.
    void start_cover_fetches();
    // Fetches, squares and installs one album's cover, off the GUI thread.
    void fetch_cover(int generation, int position, const upnp::MediaEntry& album, int build);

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
    // The cover the keyboard is on in the cover grid, or -1.
    int cover_focus = -1;
    void set_cover_focus(int position);
    // Arrow keys in the cover grid: columns and rows to move by.
    void move_cover_focus(int columns, int rows);
    int cover_grid_columns = 1; // of the grid last built

    // --- pending work (GUI thread only) ----------------------------------------------------
    struct FolderLoad {
        core::RequestKind::Token token = 0;
        core::CancelFlag cancel;
        std::vector<std::function<void()>> then; // continuations of this and replaced loads
        QString status_before;
        bool rows_replaced = false; // an answer of the new folder is in the list
    };
    std::optional<FolderLoad> folder_load;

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
    void folder_page(core::RequestKind::Token token, std::shared_ptr<const EntryVector> rows,
                     std::vector<int> old_to_new);
    void folder_loaded(core::RequestKind::Token token, std::shared_ptr<const EntryVector> rows);
    void folder_failed(core::RequestKind::Token token, const std::string& text);
    // Ends the pending load's bookkeeping and returns its continuations.
    std::vector<std::function<void()>> end_folder_load();
    void show_rows(const std::shared_ptr<const EntryVector>& rows);
    // Cancels the pending timer in `job`, if any, and arms a new one-shot timer there.
    void restart_timer(QTimer*& job, int milliseconds, std::function<void()> fire);
    static void replace_combo_entries(QComboBox* combo, const std::vector<upnp::UPnPDevice>& devices);

    core::Transport transport_{jobs};
    core::ArtLoader art_loader_{jobs};
    NowPlayingPane* now_playing_pane_ = nullptr;
    TransportBar* transport_bar_ = nullptr;
    QueuePane* queue_pane_ = nullptr;
    QAction* seek_back_action_ = nullptr;
    QAction* seek_forward_action_ = nullptr;
};

QPixmap pixmap_from_pixels(const images::Pixels& pixels);
// The desktop theme's icon of that freedesktop name, else the one drawn for Tovalis (data/icons;
// "audio-volume-muted" and "audio-volume-high" are there for a mute button).
QIcon themed_icon(const QString& name);

} // namespace app

