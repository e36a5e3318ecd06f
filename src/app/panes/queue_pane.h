#pragma once

// The "Queue" pane: the queue list with its Clear and Remove buttons, its menu (Play now,
// Remove, Move up, Move down, Clear), its keys (Enter plays, Delete removes) and dragging rows to
// reorder them. It shows the queue it is told of, row by row, and asks for every change.

#include <QWidget>

#include <optional>
#include <vector>

#include "upnp/content_directory.h"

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

  Q_SIGNALS:
    // Double-click, Enter or "Play now" on the selection: its first position.
    void play_requested(int position);
    void remove_requested(const std::vector<int>& positions);
    void clear_requested();
    void move_up_requested(const std::vector<int>& positions);
    void move_down_requested(const std::vector<int>& positions);
    // Rows dropped before `destination`.
    void move_requested(const std::vector<int>& positions, int destination);
    // The menu, to pop up at this screen position (the window's seam shows it).
    void menu_requested(QMenu* menu, const QPoint& global_position);
    // The first selected position changed (Play starts there while nothing was sent).
    void selection_changed(std::optional<int> first);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void play_selected();
    void remove_selected();
    void right_click(const QPoint& viewport_position, const QPoint& global_position);

    QueueView* view_ = nullptr;
    QueueModel* model_ = nullptr;
    QMenu* menu_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* clear_ = nullptr;
};

} // namespace app
