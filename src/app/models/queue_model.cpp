/*
 * Holds the play queue's rows and the view that lets them be reordered or added to by dragging.
 * The model keeps two values in step with rows_ through each insertion, removal and move:
 * current_, the playing row or -1, and known_seconds_, the sum behind the summary. A drag writes
 * row numbers as text into the mime data. On a drop the view reads them back and emits a signal
 * with the destination, leaving the change of rows to whoever receives it.
 */
#include "app/models/queue_model.h"

#include <QDrag>
#include <QDropEvent>
#include <QFont>
#include <QItemSelectionModel>
#include <QMimeData>

#include <algorithm>
#include <utility>

#include "app/widgets/icons.h"
#include "app/widgets/texts.h"
#include "app/widgets/track_drag.h"
#include "upnp/media_values.h"

namespace app {

namespace {

// Seconds of a duration the entry knows; 0 for none or one that does not read as a time.
std::int64_t known_seconds_of(const upnp::MediaEntry& entry) {
    return entry.duration.empty() ? 0 : upnp::time_to_seconds(entry.duration);
}

} // namespace

// Puts the entries before row first; first equal to the row count appends. An empty list or a
// position out of range changes nothing.
void QueueModel::insert_rows(int first, const std::vector<upnp::MediaEntry>& entries) {
    if (entries.empty() || first < 0 || first > rowCount())
        return;
    // Qt wants the last new row inclusive, hence the minus one: three entries at row 2 are
    // announced as rows 2 to 4.
    beginInsertRows({}, first, first + static_cast<int>(entries.size()) - 1);
    rows_.insert(rows_.begin() + first, entries.begin(), entries.end());
    for (const upnp::MediaEntry& entry : entries)
        known_seconds_ += known_seconds_of(entry);
    // The playing track keeps its mark: with current_ at 2, three entries inserted at row 2 move
    // it to 5, and at row 3 leave it alone. A current_ of -1 is below any valid first and stays.
    if (current_ >= first)
        current_ += static_cast<int>(entries.size());
    endInsertRows();
}

void QueueModel::remove_rows(int first, int count) {
    if (count <= 0 || first < 0 || first + count > rowCount())
        return;
    beginRemoveRows({}, first, first + count - 1);
    // The durations have to be subtracted while the entries still exist, before the erase.
    for (int r = first; r < first + count; ++r)
        known_seconds_ -= known_seconds_of(rows_[static_cast<std::size_t>(r)]);
    rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
    // With current_ at 5, removing rows 2 and 3 makes it 3. Removing rows 4 and 5 takes the
    // playing row itself, so current_ becomes -1 and no row is marked.
    if (current_ >= first + count)
        current_ -= count;
    else if (current_ >= first)
        current_ = -1;
    endRemoveRows();
}

// The argument to is the position the row has after the move, not the row it goes before.
void QueueModel::move_row(int from, int to) {
    const int size = rowCount();
    if (from == to || from < 0 || to < 0 || from >= size || to >= size)
        return;
    // Qt names the row a moved row goes before, in the positions before the move.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    upnp::MediaEntry moved = std::move(rows_[static_cast<std::size_t>(from)]);
    // Erasing first makes to the final index in both directions. Moving row 0 to 2 in A B C D
    // leaves B C D, then inserts A at 2 for B C A D, while Qt was told destination 3.
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, std::move(moved));
    // Either the moved row is the playing one, or the rows between the two positions shift by one
    // towards the gap. In a move from 0 to 2, a current_ of 1 becomes 0 and one of 3 stays.
    if (current_ == from)
        current_ = to;
    else if (from < to && current_ > from && current_ <= to)
        --current_;
    else if (to < from && current_ >= to && current_ < from)
        ++current_;
    endMoveRows();
}

void QueueModel::set_current_row(int row) {
    // current_ changes before either row is announced, because a view that repaints asks data(),
    // which compares with current_. Both rows are announced: one loses its marks, the other gains
    // them.
    const int before = std::exchange(current_, row);
    if (before == row)
        return;
    row_changed(before);
    row_changed(row);
}

// Ignores rows outside the list, so set_current_row can pass -1 for no playing row. The roles
// named are the ones data() answers differently for the playing row.
void QueueModel::row_changed(int row) {
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row, 0), index(row, COLUMN_COUNT - 1),
                           {Qt::FontRole, Qt::DecorationRole, Qt::AccessibleTextRole});
}

QString QueueModel::summary() const {
    const int count = rowCount();
    if (count == 0)
        return tr("No tracks");
    QString text = count == 1 ? tr("1 track") : tr("%1 tracks").arg(count);
    // Tracks without a known duration count in the number but add nothing to the time; when the
    // sum is 0 the time is left out.
    if (known_seconds_ > 0)
        text += QStringLiteral(" \u00b7 ") + qt(upnp::seconds_to_time(known_seconds_));
    return text;
}

int QueueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int QueueModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole)
        return cell_alignment(index.column() == DURATION);
    const upnp::MediaEntry& entry = rows_[static_cast<std::size_t>(index.row())];
    const bool playing = index.row() == current_;
    if (role == Qt::FontRole && playing) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::DecorationRole && playing && index.column() == TITLE) {
        // The icon is looked up when a playing row is first drawn and then kept. The cast is
        // needed because data() is const.
        if (playing_icon_.isNull())
            const_cast<QueueModel*>(this)->playing_icon_ =
                themed_icon(QStringLiteral("media-playback-start"));
        return playing_icon_;
    }
    // What a screen reader says of the row, which it cannot tell by the bold and the icon.
    if (role == Qt::AccessibleTextRole && playing && index.column() == TITLE)
        return tr("Playing: %1").arg(qt(entry.title));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case TITLE:
        return qt(entry.title);
    case ARTIST:
        return qt(entry.artist);
    case ALBUM:
        return qt(entry.album);
    case DURATION:
        return entry.duration.empty() ? QString() : duration_text_of(entry.duration);
    default:
        return {};
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT)
        return {};
    if (role == Qt::DisplayRole) {
        // The literals are only marked for translation here; tr() looks them up at each call, in
        // the language then in use. The section indexes the array, so the order must match the
        // column numbers.
        static const char* const headings[] = {QT_TR_NOOP("Title"), QT_TR_NOOP("Artist"),
                                               QT_TR_NOOP("Album"), QT_TR_NOOP("Duration")};
        return tr(headings[section]);
    }
    if (role == Qt::TextAlignmentRole)
        return cell_alignment(section == DURATION);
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
    return {QString::fromLatin1(ROWS_MIME_TYPE), tracks_mime_type()};
}

QMimeData* QueueModel::mimeData(const QModelIndexList& indexes) const {
    QStringList rows;
    // Counting column 0 alone gives each selected row one number. Rows 2 and 5 are written as
    // "2,5", in the order of the indexes.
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
    for (const QByteArray& part : text.split(',')) {
        bool ok = false;
        const int row = part.toInt(&ok);
        // A part that is no number is skipped, so an empty payload, which splits into one empty
        // part, gives no positions.
        if (ok)
            positions.push_back(row);
    }
    return positions;
}

// Gives the row to insert before, counted before anything moves. On row 3, the upper half gives 3
// and the centre or below gives 4; below the last row it is the row count, which means the end.
int QueueView::drop_destination(const QPoint& viewport_position) const {
    const QModelIndex index = indexAt(viewport_position);
    if (!index.isValid())
        return model() ? model()->rowCount() : 0;
    return index.row() + (viewport_position.y() >= visualRect(index).center().y() ? 1 : 0);
}

void QueueView::startDrag(Qt::DropActions) {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    auto* drag = new QDrag(this);
    // selectedRows returns indexes of column 0, the column mimeData counts. The drag takes
    // ownership of the mime data.
    drag->setMimeData(model()->mimeData(rows));
    // The drop itself moves the entries: nothing is removed here whatever the drag returns.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

namespace {

// Queue rows move; library tracks are copied in. Anything else is not taken.
bool take(QDropEvent* event) {
    // Sets the drop action as well as accepting, so the cursor shows copy or move to match what
    // the drop will do.
    if (TrackDrag::of(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
    } else if (!QueueModel::dragged_positions(event->mimeData()).empty()) {
        event->setDropAction(Qt::MoveAction);
    } else {
        event->ignore();
        return false;
    }
    event->accept();
    return true;
}

} // namespace

// Queue rows are taken whoever carries them (the toolkit's own test wants the drag to come
// from this very view, which a drag made by hand, such as a test's, does not).
void QueueView::dragEnterEvent(QDragEnterEvent* event) {
    // The base class runs first because it may ignore the event; take() then has the last word.
    QTreeView::dragEnterEvent(event);
    take(event);
}

// The toolkit draws the drop indicator between rows; whether the drop is taken is decided here.
void QueueView::dragMoveEvent(QDragMoveEvent* event) {
    QTreeView::dragMoveEvent(event);
    take(event);
}

void QueueView::dropEvent(QDropEvent* event) {
    // The base class's dropEvent is not called, so the model's own drop handling never runs, and
    // the clean-up after a drag has to be done below.
    if (!take(event))
        return;
    const int destination = drop_destination(event->position().toPoint());
    stopAutoScroll();
    setState(NoState); // hides the drop indicator
    viewport()->update();
    if (const TrackDrag* tracks = TrackDrag::of(event->mimeData())) {
        if (!tracks->tracks().empty())
            Q_EMIT tracks_dropped(destination, tracks->tracks());
        return;
    }
    // The positions and the destination both refer to the rows as they stand before the move.
    Q_EMIT rows_dropped(QueueModel::dragged_positions(event->mimeData()), destination);
}

void QueueView::contextMenuEvent(QContextMenuEvent* event) {
    // A keyboard's event comes to the view itself, a mouse's through the viewport.
    Q_EMIT menu_wanted(event->reason(), event->reason() == QContextMenuEvent::Mouse
                                            ? event->pos()
                                            : viewport()->mapFrom(this, event->pos()));
    // Accepting keeps the event from going on to the parent widget.
    event->accept();
}

} // namespace app
