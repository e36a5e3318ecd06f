/*
 * Sorts each newly read stretch of a folder and merges it into the rows kept so far, publishing
 * the result as a new immutable vector. The keys are kept parallel to the rows, so a row's key is
 * not computed again by later merges. Calls must come in reading order, since on equal keys the
 * earlier row stays first.
 */
#include "core/browse/folder_rows.h"

#include <algorithm>
#include <numeric>

namespace core {

FolderRows::Snapshot FolderRows::add(const EntryVector& all, std::size_t first_new) {
    // The answer's entries in display order, each key computed once.
    const std::size_t first = std::min(first_new, all.size());
    std::vector<MediaSortKey> unsorted_keys;
    unsorted_keys.reserve(all.size() - first);
    for (std::size_t i = first; i < all.size(); ++i)
        unsorted_keys.push_back(media_entry_sort_key(all[i]));
    std::vector<std::size_t> order(unsorted_keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Positions are sorted instead of entries, so one order can then be applied to both the
    // entries and their keys.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return unsorted_keys[a] < unsorted_keys[b];
    });
    EntryVector page;
    std::vector<MediaSortKey> page_keys;
    page.reserve(order.size());
    page_keys.reserve(order.size());
    for (std::size_t i : order) {
        page.push_back(all[first + i]);
        page_keys.push_back(std::move(unsorted_keys[i]));
    }
    Snapshot out;
    // There are no earlier rows to map here, so old_to_new stays empty.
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
        // A new row goes first only if its key is strictly smaller. With old keys 1, 3 and new
        // keys 2, 3 the result is old 1, new 2, old 3, new 3, and old_to_new is {0, 2}.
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
