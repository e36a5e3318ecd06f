#include "app/models/media_list_model.h"

#include <QCoreApplication>

#include "app/widgets/texts.h"
#include "app/widgets/track_drag.h"

#include "upnp/media_values.h"

#include <algorithm>

namespace app {

void MediaListModel::set_entries(std::shared_ptr<const core::EntryVector> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void MediaListModel::grow_entries(std::shared_ptr<const core::EntryVector> entries,
                                  const std::vector<int>& old_to_new) {
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        const auto row = static_cast<std::size_t>(index.row());
        after.append(row < old_to_new.size() ? createIndex(old_to_new[row], index.column())
                                             : QModelIndex());
    }
    entries_ = std::move(entries);
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
}

int MediaListModel::rowCount(const QModelIndex& parent) const {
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
        return entry.is_container()
                   ? QCoreApplication::translate("app::MediaListModel", "Container")
                   : QCoreApplication::translate("app::MediaListModel", "Track");
    default:
        return {};
    }
}

QVariant MediaListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(entries_->size()))
        return {};
    if (role == Qt::DisplayRole)
        return cell_text((*entries_)[static_cast<std::size_t>(index.row())], index.column());
    if (role == Qt::TextAlignmentRole) {
        const bool centred =
            index.column() == TRACK || index.column() == DURATION || index.column() == TYPE;
        return QVariant::fromValue(
            Qt::Alignment(centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter)));
    }
    return {};
}

namespace {

bool playable(const upnp::MediaEntry& entry) {
    return entry.is_track() && !entry.resource.empty();
}

} // namespace

Qt::ItemFlags MediaListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.row() < static_cast<int>(entries_->size()) &&
        playable((*entries_)[static_cast<std::size_t>(index.row())]))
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
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<upnp::MediaEntry> tracks;
    for (const int row : rows)
        if (const upnp::MediaEntry& entry = (*entries_)[static_cast<std::size_t>(row)];
            playable(entry))
            tracks.push_back(entry);
    return tracks.empty() ? nullptr : new TrackDrag(std::move(tracks));
}

Qt::DropActions MediaListModel::supportedDragActions() const {
    return Qt::CopyAction;
}

QVariant MediaListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        // Their own context: the "Track" heading is a number, the "Track" type a piece of music.
        static const char* const headings[] = {
            QT_TRANSLATE_NOOP("app::MediaListModel::headings", "Track"),
            QT_TRANSLATE_NOOP("app::MediaListModel::headings", "Title"),
            QT_TRANSLATE_NOOP("app::MediaListModel::headings", "Artist"),
            QT_TRANSLATE_NOOP("app::MediaListModel::headings", "Album"),
            QT_TRANSLATE_NOOP("app::MediaListModel::headings", "Duration"),
            QT_TRANSLATE_NOOP("app::MediaListModel::headings", "Type")};
        return section >= 0 && section < COLUMN_COUNT
                   ? QCoreApplication::translate("app::MediaListModel::headings", headings[section])
                   : QVariant();
    }
    if (role == Qt::TextAlignmentRole) {
        const bool centred = section == TRACK || section == DURATION || section == TYPE;
        return QVariant::fromValue(
            Qt::Alignment(centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter)));
    }
    return {};
}

} // namespace app
