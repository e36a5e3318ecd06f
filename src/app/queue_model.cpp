/*
 * Shows the player's queue as a flat table and lets its rows be dragged to a new place. The model
 * reads its cells from the player's state on demand, so views need reset() once that state has
 * changed. mimeData() writes the dragged rows as a comma-separated list of positions, and
 * dragged_positions() reads it back when a drag enters the view and again when it drops. The view
 * then works out the destination and hands both to rows_dropped; neither class changes the queue
 * itself.
 */
#include "app/queue_model.h"

#include <QDrag>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>

#include <algorithm>

#include "upnp/media_values.h"

namespace app {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

void QueueModel::reset() {
    beginResetModel();
    endResetModel();
}

int QueueModel::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has rows; a tree view would otherwise find the whole queue again
    // beneath each entry.
    return parent.isValid() ? 0 : static_cast<int>(player_.state.queue.size());
}

int QueueModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    // The queue can change before reset() is called, so a row that a view still holds is checked
    // again before it indexes the vector.
    if (!index.isValid() || !player_.is_position(index.row()))
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(
            index.column() == DURATION ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter)));
    if (role != Qt::DisplayRole)
        return {};
    const upnp::MediaEntry& entry = player_.state.queue[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case TITLE:
        return (index.row() == player_.state.queue_index ? QStringLiteral("> ") : QString()) +
               qt(entry.title);
    case ARTIST:
        return qt(entry.artist);
    case ALBUM:
        return qt(entry.album);
    case DURATION:
        // A known duration goes to seconds and back, so it appears in the form seconds_to_time
        // writes; an empty one stays blank instead of being parsed.
        return entry.duration.empty()
                   ? QString()
                   : qt(upnp::seconds_to_time(upnp::time_to_seconds(entry.duration)));
    default:
        return {};
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT)
        return {};
    if (role == Qt::DisplayRole) {
        // Indexed by Column, so the order must match the enum; the check above keeps section in
        // range.
        static const char* const headings[] = {"Title", "Artist", "Album", "Duration"};
        return QString::fromLatin1(headings[section]);
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(
            section == DURATION ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter)));
    return {};
}

Qt::ItemFlags QueueModel::flags(const QModelIndex& index) const {
    // Drops go between rows (onto the list itself), never onto a row.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
           Qt::ItemNeverHasChildren;
}

QStringList QueueModel::mimeTypes() const {
    return {QString::fromLatin1(ROWS_MIME_TYPE)};
}

QMimeData* QueueModel::mimeData(const QModelIndexList& indexes) const {
    QStringList rows;
    // A selection can hold one index per column, so only column 0 counts: rows 2 and 5 give "2,5",
    // not a repeat for every cell.
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.column() == 0)
            rows << QString::number(index.row());
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(ROWS_MIME_TYPE), rows.join(QLatin1Char(',')).toLatin1());
    return data;
}

std::vector<int> QueueModel::dragged_positions(const QMimeData* data) {
    std::vector<int> positions;
    if (!data || !data->hasFormat(QString::fromLatin1(ROWS_MIME_TYPE)))
        return positions;
    const QByteArray text = data->data(QString::fromLatin1(ROWS_MIME_TYPE));
    // Parts that are not whole numbers are skipped: "2,x,5" gives 2 and 5, and an empty payload
    // gives no positions.
    for (const QByteArray& part : text.split(',')) {
        bool ok = false;
        const int row = part.toInt(&ok);
        if (ok)
            positions.push_back(row);
    }
    return positions;
}

int QueueView::drop_destination(const QPoint& viewport_position) const {
    const QModelIndex index = indexAt(viewport_position);
    if (!index.isValid())
        return model() ? model()->rowCount() : 0;
    // The upper half of row 3 gives 3, the lower half 4, which puts the entries after it.
    return index.row() + (viewport_position.y() >= visualRect(index).center().y() ? 1 : 0);
}

void QueueView::startDrag(Qt::DropActions) {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(model()->mimeData(rows));
    // The drop itself moves the entries: nothing is removed here whatever the drag returns.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

// Queue rows are taken whoever carries them (the toolkit's own test wants the drag to come
// from this very view, which a drag made by hand, such as a test's, does not).
void QueueView::dragEnterEvent(QDragEnterEvent* event) {
    // The base class runs first for its own drag state; its verdict on the event is then replaced
    // below.
    QTreeView::dragEnterEvent(event);
    if (QueueModel::dragged_positions(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    // accept() keeps the action set here, where acceptProposedAction() would go back to the
    // proposed one.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void QueueView::dropEvent(QDropEvent* event) {
    const std::vector<int> positions = QueueModel::dragged_positions(event->mimeData());
    if (positions.empty()) {
        event->ignore();
        return;
    }
    const int destination = drop_destination(event->position().toPoint());
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The base handler is not called, so its clean-up after a drop is done by hand.
    stopAutoScroll();
    setState(NoState); // hides the drop indicator
    viewport()->update();
    // Last, because the callback may change the queue; the destination counts rows as they stood
    // before the move.
    if (rows_dropped)
        rows_dropped(positions, destination);
}

} // namespace app
