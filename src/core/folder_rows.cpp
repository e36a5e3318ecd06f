/*
 * Keeps a folder's rows sorted while its entries arrive page by page. Each add sorts just the new
 * entries, merges them with the rows published before and publishes a fresh immutable vector. The
 * sort keys are kept beside the rows, index for index, so old rows need no new keys.
 */
#include "core/folder_rows.h"

#include <algorithm>

namespace core {

FolderRows::Snapshot FolderRows::add(const EntryVector& all, std::size_t first_new) {
    // A first_new past the end is clamped, which makes an empty page.
    EntryVector page(all.begin() + static_cast<std::ptrdiff_t>(std::min(first_new, all.size())), all.end());
    sort_folder_entries(page);
    std::vector<MediaSortKey> page_keys;
    page_keys.reserve(page.size());
    for (const auto& e : page)
        page_keys.push_back(media_entry_sort_key(e));
    Snapshot out;
    if (!rows_ || rows_->empty()) {
        keys_ = std::move(page_keys);
        rows_ = std::make_shared<const EntryVector>(std::move(page));
        out.rows = rows_;
        return out;
    }
    // The rows shown so far stay untouched (the GUI thread reads them): the merge copies them.
    EntryVector merged;
    std::vector<MediaSortKey> keys;
    merged.reserve(rows_->size() + page.size());
    keys.reserve(merged.capacity());
    out.old_to_new.resize(rows_->size());
    std::size_t a = 0, b = 0;
    while (a < rows_->size() || b < page.size()) {
        // On equal keys the old row goes first. Old keys A, C and a page of B give old_to_new {0,
        // 2}.
        const bool take_old = b == page.size() || (a < rows_->size() && !(page_keys[b] < keys_[a]));
        if (take_old) {
            out.old_to_new[a] = static_cast<int>(merged.size());
            merged.push_back((*rows_)[a]);
            keys.push_back(std::move(keys_[a]));
            ++a;
        } else {
            merged.push_back(std::move(page[b]));
            keys.push_back(std::move(page_keys[b]));
            ++b;
        }
    }
    keys_ = std::move(keys);
    rows_ = std::make_shared<const EntryVector>(std::move(merged));
    out.rows = rows_;
    return out;
}

std::shared_ptr<const EntryVector> FolderRows::rows() const {
    return rows_ ? rows_ : std::make_shared<const EntryVector>();
}

} // namespace core
