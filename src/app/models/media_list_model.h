#pragma once

#include <QAbstractTableModel>

#include "core/browse/entries.h"

namespace app {

// The folder list's rows, read straight from the shared entries: the view asks only for the
// rows it shows, so a folder of tens of thousands of entries appears at once.
class MediaListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { TRACK, TITLE, ARTIST, ALBUM, DURATION, TYPE, COLUMN_COUNT };

    using QAbstractTableModel::QAbstractTableModel;
    void set_entries(std::shared_ptr<const core::EntryVector> entries);
    // The same folder with more rows: row r of the entries shown so far is row old_to_new[r]
    // of the new ones. Selection and other persistent indexes follow their rows.
    void grow_entries(std::shared_ptr<const core::EntryVector> entries,
                      const std::vector<int>& old_to_new);
    const core::EntryVector& rows() const { return *entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Playable tracks drag (onto the queue), as copies; containers do not.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // A TrackDrag of the playable tracks among the rows of indexes, in list order, each once;
    // nullptr when there is none.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // Text of one cell as the list shows it.
    static QString cell_text(const upnp::MediaEntry& entry, int column);
    // A column's heading; empty for no column.
    static QString heading(int column);

  private:
    std::shared_ptr<const core::EntryVector> entries_ = std::make_shared<const core::EntryVector>();
};

} // namespace app
