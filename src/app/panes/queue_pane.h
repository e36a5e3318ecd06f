#pragma once

// The "Queue" pane: the queue list with a summary of it, its Remove and Clear buttons, its menu
// (Play now, Move up, Move down; Remove, Clear; Undo) by mouse or keyboard, its keys (Enter
// plays, Delete removes, Ctrl+Z undoes), dragging rows to reorder them and library tracks
// dropped in. It shows the queue it is told of, row by row, and asks for every change.

#include <QWidget>

#include <optional>
#include <vector>

#include "core/play/queue.h"
#include "upnp/content_directory.h"

class QAction;
class QLabel;
class QLayout;
class QMenu;
class QPushButton;
class QTreeView;

namespace app {

class QueueModel;
class QueueView;

class QueuePane : public QWidget {
    Q_OBJECT
  public:
    explicit QueuePane(QWidget* parent = nullptr);

    // The child widgets, for tests and for keys that need to know where the focus is.
    QTreeView* view() const;
    QMenu* menu() const { return menu_; }
    QPushButton* remove_button() const { return remove_; }
    QPushButton* clear_button() const { return clear_; }
    // "N tracks · 1:02:33" under the list.
    QLabel* summary_label() const { return summary_; }
    // Undo (Ctrl+Z, anywhere in the window but a text field): named for the step it takes
    // back, disabled when there is none. The window puts it in its menu too.
    QAction* undo_action() const { return undo_; }
    const QueueModel& model() const { return *model_; }

    // Every selected position, ascending; the first of them.
    std::vector<int> selected_positions() const;
    std::optional<int> selected_position() const;
    void select_positions(const std::vector<int>& positions);

  public Q_SLOTS:
    void insert_rows(int first, const std::vector<upnp::MediaEntry>& entries);
    void remove_rows(int first, int count);
    void move_row(int from, int to);
    void set_current_row(int previous, int current);
    void show_undo(std::optional<core::QueueEdit> step);

  Q_SIGNALS:
    // Double-click, Enter or "Play now" on the selection: its first position.
    void play_requested(int position);
    void remove_requested(const std::vector<int>& positions);
    void clear_requested();
    void move_up_requested(const std::vector<int>& positions);
    void move_down_requested(const std::vector<int>& positions);
    // Rows dropped before `destination`.
    void move_requested(const std::vector<int>& positions, int destination);
    // Library tracks dropped before `position`.
    void tracks_dropped(int position, const std::vector<upnp::MediaEntry>& tracks);
    void undo_requested();
    // The menu, to pop up at this screen position (the window's seam shows it).
    void menu_requested(QMenu* menu, const QPoint& global_position);
    // The first selected position changed (Play starts there while nothing was sent).
    void selection_changed(std::optional<int> first);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* make_list();
    // Enter, Delete and the menu keys in the list; Undo in the whole window.
    void make_keys();
    void make_menu();
    // The summary and the Remove and Clear buttons under the list.
    QLayout* make_buttons();
    void play_selected();
    void remove_selected();
    void right_click(const QPoint& viewport_position, const QPoint& global_position);
    // Menu key, Shift+F10: the menu for the selection, at its row.
    void menu_for_selection();
    void update_summary();

    QueueView* view_ = nullptr;
    QueueModel* model_ = nullptr;
    QMenu* menu_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* summary_ = nullptr;
    QAction* undo_ = nullptr;
};

} // namespace app
