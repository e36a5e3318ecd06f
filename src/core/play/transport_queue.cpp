// The parts of Transport that edit the queue and tell its rows: each edit goes to the queue,
// and its news goes out one row at a time, so that a view keeps its selection.

#include "core/play/transport.h"

#include <algorithm>

namespace core {

// One reorder told as the removals (last rows first) and then the single-row moves that turn
// the rows kept into their new order. The marker's new row follows as current_row_changed.
void Transport::queue_reordered(const std::vector<int>& order, int old_size) {
    std::vector<bool> kept(static_cast<std::size_t>(old_size), false);
    for (int old : order)
        kept[static_cast<std::size_t>(old)] = true;
    for (int p = old_size - 1; p >= 0;) {
        if (kept[static_cast<std::size_t>(p)]) {
            --p;
            continue;
        }
        const int last = p;
        while (p >= 0 && !kept[static_cast<std::size_t>(p)])
            --p;
        Q_EMIT rows_removed(p + 1, last - p);
    }
    std::vector<int> compact(static_cast<std::size_t>(old_size), -1);
    int count = 0;
    for (int p = 0; p < old_size; ++p)
        if (kept[static_cast<std::size_t>(p)])
            compact[static_cast<std::size_t>(p)] = count++;
    std::vector<int> rows(static_cast<std::size_t>(count)); // rows[i]: the entry shown at row i
    for (int i = 0; i < count; ++i)
        rows[static_cast<std::size_t>(i)] = i;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int wanted = compact[static_cast<std::size_t>(order[i])];
        const auto at = std::find(rows.begin() + static_cast<long>(i), rows.end(), wanted);
        const int from = static_cast<int>(at - rows.begin());
        if (from == static_cast<int>(i))
            continue;
        std::rotate(rows.begin() + static_cast<long>(i), at, at + 1);
        Q_EMIT row_moved(from, static_cast<int>(i));
    }
}

void Transport::add(const upnp::MediaEntry& entry) {
    queue_.add(entry);
    Q_EMIT status(tr("Added to queue: %1").arg(QString::fromStdString(entry.title)));
}

void Transport::add_all(const std::vector<upnp::MediaEntry>& tracks) {
    queue_.add_all(tracks);
}

int Transport::remove(const std::vector<int>& positions) {
    return queue_.remove_positions(positions);
}

void Transport::clear() {
    queue_.clear();
}

std::vector<int> Transport::move(const std::vector<int>& positions, int destination) {
    return queue_.move_positions(positions, destination);
}

std::vector<int> Transport::move_up(const std::vector<int>& positions) {
    return queue_.move_up(positions);
}

std::vector<int> Transport::move_down(const std::vector<int>& positions) {
    return queue_.move_down(positions);
}

void Transport::replace_queue(std::vector<upnp::MediaEntry> tracks) {
    queue_.replace(std::move(tracks));
}

void Transport::insert(int position, const std::vector<upnp::MediaEntry>& tracks) {
    if (queue_.insert(position, tracks) < 0)
        return;
    if (tracks.size() == 1)
        Q_EMIT status(tr("Added to queue: %1").arg(QString::fromStdString(tracks[0].title)));
    else
        Q_EMIT status(tr("Added %1 tracks to queue").arg(tracks.size()));
}

void Transport::undo() {
    queue_.undo();
}

} // namespace core
