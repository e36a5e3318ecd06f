/*
 * Serves the folder list's cells, headings and drags from a shared, constant vector of entries,
 * which is replaced whole and not edited. A new folder comes in through set_entries, which resets
 * the view, while more rows of the same folder come in through grow_entries, which carries the
 * selection along. The data methods read entries_ on demand, so the pointer may change only
 * between the paired notifications that tell the views about it.
 */
#include "app/models/media_list_model.h"

#include "app/widgets/texts.h"
#include "app/widgets/track_drag.h"

#include "upnp/media_values.h"

#include <algorithm>

namespace app {

namespace {

// The columns of short values, which stand centred under their headings.
bool centred(int column) {
    return column == MediaListModel::TRACK || column == MediaListModel::DURATION ||
           column == MediaListModel::TYPE;
}

} // namespace

// A reset makes views drop their selection and every persistent index, which suits a different
// folder but not a growing one.
void MediaListModel::set_entries(std::shared_ptr<const core::EntryVector> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void MediaListModel::grow_entries(std::shared_ptr<const core::EntryVector> entries,
                                  const std::vector<int>& old_to_new) {
    // This signal must come before the indexes are collected, as views may save their selection as
    // persistent indexes in response to it.
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        const auto row = static_cast<std::size_t>(index.row());
        // With old_to_new {0, 2}, an index on row 1 moves to row 2 in the same column; a row
        // outside the map becomes invalid. createIndex is used because index() checks against
        // rowCount, which still counts the old entries and could reject a new row.
        after.append(row < old_to_new.size() ? createIndex(old_to_new[row], index.column())
                                             : QModelIndex());
    }
    entries_ = std::move(entries);
    // Views read their saved indexes again on layoutChanged, so the new entries and the moved
    // indexes must both be in place before it.
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
}

int MediaListModel::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has rows. Answering 0 for a real cell keeps a tree view from looking
    // for children.
    return parent.isValid() ? 0 : static_cast<int>(entries_->size());
}

int MediaListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QString MediaListModel::cell_text(const upnp::MediaEntry& entry, int column) {
    switch (column) {
    case TRACK:
        return entry.is_track() ? QString::fromStdString(entry.track_number) : QString();
    case TITLE:
        return QString::fromStdString(entry.title);
    case ARTIST:
        return QString::fromStdString(entry.artist);
    case ALBUM:
        return QString::fromStdString(entry.album);
    case DURATION:
        return entry.duration.empty() ? QString() : duration_text_of(entry.duration);
    case TYPE:
        return entry.is_container() ? tr("Container") : tr("Track");
    default:
        return {};
    }
}

QVariant MediaListModel::data(const QModelIndex& index, int role) const {
    // An index held from before a change may point past the present entries, and then gets an
    // empty value.
    if (!index.isValid() || index.row() >= static_cast<int>(entries_->size()))
        return {};
    if (role == Qt::DisplayRole)
        return cell_text((*entries_)[static_cast<std::size_t>(index.row())], index.column());
    if (role == Qt::TextAlignmentRole)
        return cell_alignment(centred(index.column()));
    return {};
}

Qt::ItemFlags MediaListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.row() < static_cast<int>(entries_->size()) &&
        core::playable((*entries_)[static_cast<std::size_t>(index.row())]))
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList MediaListModel::mimeTypes() const {
    return {tracks_mime_type()};
}

QMimeData* MediaListModel::mimeData(const QModelIndexList& indexes) const {
    // One index per column of each row, in the order they were selected.
    std::vector<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() < static_cast<int>(entries_->size()))
            rows.push_back(index.row());
    // A row selected across its columns arrives once per column. Sorting puts equal numbers side
    // by side for unique to drop: 4, 4, 2, 2 becomes 2, 4, which is also list order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<upnp::MediaEntry> tracks;
    for (const int row : rows)
        if (const upnp::MediaEntry& entry = (*entries_)[static_cast<std::size_t>(row)];
            core::playable(entry))
            tracks.push_back(entry);
    // Qt's item views start no drag when the model returns nullptr.
    return tracks.empty() ? nullptr : new TrackDrag(std::move(tracks));
}

Qt::DropActions MediaListModel::supportedDragActions() const {
    return Qt::CopyAction;
}

QString MediaListModel::heading(int column) {
    // The "Track" heading is a number, the "Track" type a piece of music: told apart for the
    // translator.
    switch (column) {
    case TRACK:
        return tr("Track", "the column of track numbers");
    case TITLE:
        return tr("Title");
    case ARTIST:
        return tr("Artist");
    case ALBUM:
        return tr("Album");
    case DURATION:
        return tr("Duration");
    case TYPE:
        return tr("Type");
    default:
        return {};
    }
}

QVariant MediaListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        const QString text = heading(section);
        // An unknown section yields an invalid variant, not an empty string, so the view sees that
        // there is no heading.
        return text.isEmpty() ? QVariant() : text;
    }
    if (role == Qt::TextAlignmentRole)
        return cell_alignment(centred(section));
    return {};
}

} // namespace app
