#pragma once

// The "Media" pane: the chosen server's folder as a list, or an album folder's albums as a cover
// grid (the List and Covers buttons), with their menus and keys. It draws what the browser says
// and opens what the user opens through it; playing and queueing go out as signals.

#include <QGroupBox>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/art/cover_fetcher.h"
#include "core/browse/browser.h"

class QAction;
class QMenu;
class QTimer;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace app {

class CoverCanvas;
class CoverGrid;
class MediaListModel;

class BrowserPane : public QGroupBox {
    Q_OBJECT
  public:
    BrowserPane(core::Browser& browser, core::CoverFetcher& covers, QWidget* parent = nullptr);

    // The child widgets, for tests and for keys that need to know where the focus is.
    QTreeView* list() const { return list_; }
    const MediaListModel& list_model() const { return *model_; }
    CoverGrid* cover_grid() const { return grid_; }
    CoverCanvas* cover_canvas() const;
    QPushButton* list_button() const { return list_button_; }
    QPushButton* covers_button() const { return covers_button_; }
    bool showing_covers() const;
    // A line in the middle of the empty list saying what to do; none for an empty text.
    void set_hint(const QString& text);
    QString hint() const;
    // A track's menu; a track's menu in the folder of one album; a container's and a cover's.
    QMenu* track_menu() const { return track_menu_; }
    QMenu* album_track_menu() const { return album_track_menu_; }
    QMenu* album_menu() const { return album_menu_; }
    QMenu* cover_menu() const { return cover_menu_; }
    // The cover menu's checkable "Show titles".
    QAction* show_titles_action() const { return show_titles_; }
    // The cover whose menu was opened last.
    std::optional<int> cover_menu_position() const { return cover_menu_position_; }

    // Fraction of the list's content above its visible part, and scrolling to one.
    double list_yview() const;
    void set_list_yview(double fraction);
    // Position of the first selected list row in display order, if any.
    std::optional<std::size_t> first_selected_row() const;
    // The row a menu acts on: the current row when it is selected, else the first selected.
    std::optional<std::size_t> menu_row() const;

  public Q_SLOTS:
    // Double-click and Enter in the list: opens the selected container or plays the track.
    void activate();
    void open_cover_album(int position);
    // The menus' entries, acting on the list's selection or the cover the menu was opened on.
    void play_selected();
    void add_selected();
    void add_selected_album();
    void play_album_from_selected();
    void add_cover_album();
    // Ctrl+Enter: every selected track in list order, then the selected containers as albums;
    // in the cover grid, the album the keyboard is on.
    void add_selection_to_queue();
    // The Menu key and Shift+F10: the menu a right-click opens, for the row or cover the
    // keyboard is on, at that row or cover.
    void open_keyboard_menu();

  Q_SIGNALS:
    void play_requested(const upnp::MediaEntry& track);
    void add_requested(const upnp::MediaEntry& track);
    // Several tracks for the end of the queue, in this order.
    void add_tracks_requested(const core::EntryVector& tracks);
    // "Play album from here": these tracks replace the queue and the first plays.
    void play_album_requested(const core::EntryVector& tracks);
    // A menu to pop up at this screen position (the window's seam shows it).
    void menu_requested(QMenu* menu, const QPoint& global_position);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* make_toolbar();
    QWidget* make_list();
    void make_menus();
    // The rows, view and list position follow what the browser says.
    void follow_browser();
    void right_click(const QPoint& viewport_position, const QPoint& global_position);
    // The menu for a row (by right-click or key), when its entry has one.
    void offer_menu(int row, const QPoint& global_position);
    void cover_right_click(const QPoint& global_position, int position);
    const upnp::MediaEntry* selected_entry() const;
    // The selected tracks, then (with containers, or in an album folder) the selected
    // containers read as albums, each in list order.
    void add_selection(bool containers);
    void add_focused();
    // Actions bound to keys of the list and the cover grid while they have the focus.
    void add_view_key(const QList<QKeySequence>& keys, void (BrowserPane::*slot)());
    void rows_grown(const std::shared_ptr<const core::EntryVector>& rows,
                    const std::vector<int>& old_to_new);
    void show_view(core::ViewMode mode, bool album_folder);
    void open_focused();

    core::Browser& browser_;
    QStackedWidget* stack_ = nullptr;
    QTreeView* list_ = nullptr;
    MediaListModel* model_ = nullptr;
    CoverGrid* grid_ = nullptr;
    QPushButton* list_button_ = nullptr;
    QPushButton* covers_button_ = nullptr;
    QLabel* hint_ = nullptr;
    QMenu* track_menu_ = nullptr;
    QMenu* album_track_menu_ = nullptr;
    QMenu* album_menu_ = nullptr;
    QMenu* cover_menu_ = nullptr;
    QAction* show_titles_ = nullptr;
    std::optional<int> cover_menu_position_;
    QTimer* list_restore_timer_ = nullptr; // an album folder's list scrolled back after a load
};

} // namespace app
