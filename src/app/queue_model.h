#pragma once

#include <QAbstractTableModel>
#include <QTreeView>

#include <functional>
#include <vector>

#include "core/player.h"

namespace app {

// The queue list's rows, read straight from the player's queue: row r is queue position r.
// The model holds no copy; reset() after every change of the queue or its marker.
class QueueModel : public QAbstractTableModel {
  public:
    enum Column { TITLE, ARTIST, ALBUM, DURATION, COLUMN_COUNT };
    // What a drag of queue rows carries: their positions.
    static constexpr const char* ROWS_MIME_TYPE = "application/x-tovalis-queue-rows";

    QueueModel(const core::Player& player, QObject* parent)
        : QAbstractTableModel(parent), player_(player) {}
    // The queue changed: every row is read again, and the selection goes.
    void reset();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    // The positions a drag of queue rows carries; empty for anything else.
    static std::vector<int> dragged_positions(const QMimeData* data);

  private:
    const core::Player& player_;
};

// The queue list: its own drag and drop, so that a drop moves the dragged entries within the
// player's queue in one step instead of the toolkit's copy-then-delete.
class QueueView : public QTreeView {
  public:
    using QTreeView::QTreeView;
    // Called with the dragged positions and the position they go before (the queue's size for
    // the end).
    std::function<void(const std::vector<int>& positions, int destination)> rows_dropped;
    // The queue position a drop at this viewport point goes before.
    int drop_destination(const QPoint& viewport_position) const;

  protected:
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace app
