#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/browse/sorting.h"

namespace core {

// A folder's rows in display order, grown answer by answer off the GUI thread. Each answer is
// sorted and merged into the rows so far; a stable merge that takes the earlier answer's entry
// on equal keys gives exactly the order of a stable sort of the whole folder.
class FolderRows {
  public:
    struct Snapshot {
        std::shared_ptr<const EntryVector> rows;
        std::vector<int> old_to_new; // new position of each row of the previous snapshot
    };

    // Adds the entries of `all` from first_new on (the answer just read).
    Snapshot add(const EntryVector& all, std::size_t first_new);
    // Every row so far (empty before the first answer).
    std::shared_ptr<const EntryVector> rows() const;

  private:
    std::shared_ptr<const EntryVector> rows_;
    std::vector<MediaSortKey> keys_;
};

} // namespace core
