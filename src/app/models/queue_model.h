#pragma once

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QIcon>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <vector>

#include "upnp/content_directory.h"

namespace app {

// The queue list's rows: row r is queue position r. It keeps its own copy of the entries and is
// told each change row by row (rows inserted, removed, moved, the current row), so that the
// view's selection stays on its entries. The current row is bold with a "playing" icon before
// its title, and a screen reader reads its title as "Playing: <title>".
class QueueModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { TITLE, ARTIST, ALBUM, DURATION, COLUMN_COUNT };
    // What a drag of queue rows carries: their positions.
    static constexpr const char* ROWS_MIME_TYPE = "application/x-tovalis-queue-rows";

    using QAbstractTableModel::QAbstractTableModel;

    void insert_rows(int first, const std::vector<upnp::MediaEntry>& entries);
    void remove_rows(int first, int count);
    // The row at `from` comes to stand at `to`.
    void move_row(int from, int to);
    // The row carrying the current-entry marker, or -1.
    void set_current_row(int row);
    int current_row() const { return current_; }
    // The summary under the list: "N tracks · 1:02:33", the time the sum of the durations
    // known (left out while none is).
    QString summary() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Queue rows move; library tracks (TrackDrag) come in as copies.
    Qt::DropActions supportedDropActions() const override {
        return Qt::MoveAction | Qt::CopyAction;
    }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    // The positions a drag of queue rows carries; empty for anything else.
    static std::vector<int> dragged_positions(const QMimeData* data);

  private:
    void row_changed(int row);
    std::vector<upnp::MediaEntry> rows_;
    int current_ = -1;
    // Kept as rows come and go, so that the summary never walks the queue.
    std::int64_t known_seconds_ = 0;
    QIcon playing_icon_;
};

// The queue list: its own drag and drop, so that a drop moves the dragged entries within the
// queue in one step instead of the toolkit's copy-then-delete.
class QueueView : public QTreeView {
    Q_OBJECT
  public:
    using QTreeView::QTreeView;
    // The queue position a drop at this viewport point goes before.
    int drop_destination(const QPoint& viewport_position) const;

  Q_SIGNALS:
    // The dragged positions go before `destination` (the queue's size for the end).
    void rows_dropped(const std::vector<int>& positions, int destination);
    // Tracks dragged from the library were dropped before `position`.
    void tracks_dropped(int position, const std::vector<upnp::MediaEntry>& tracks);
    // A context menu is asked for: at this viewport point (mouse), or for the selection
    // (keyboard).
    void menu_wanted(QContextMenuEvent::Reason reason, const QPoint& viewport_position);

  protected:
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace app
