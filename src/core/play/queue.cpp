/*
 * Keeps entries_ and ids_ in step as parallel vectors, and carries the marker index_ and the
 * positions in pending_sends_ along with the entries when they shift. Edits end in insert or
 * reorder, which change that state first and then emit the rows' signal, current_changed if the
 * index differs, and edited. Clear, remove and replace also leave a snapshot in undo_steps_, which
 * undo swaps back in. The stepping methods only compute a Step and change nothing. The marker
 * moves to a newly played entry only through track_started, which pairs the answer with the record
 * made by send_requested.
 */
#include "core/play/queue.h"

#include <algorithm>
#include <utility>

namespace core {

namespace {

// Both fields must match. Two copies of one track in the queue compare equal, so callers that care
// which copy is meant need a position as well.
bool same_track(const upnp::MediaEntry& a, const std::string& object_id,
                const std::string& resource) {
    return a.object_id == object_id && a.resource == resource;
}

// The first position holding this track, or -1.
int find_track(const std::vector<upnp::MediaEntry>& entries, const std::string& object_id,
               const std::string& resource) {
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
        return same_track(e, object_id, resource);
    });
    return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
}

} // namespace

bool Queue::is_position(int position) const {
    return position >= 0 && position < size();
}

EntryId Queue::id_at(int position) const {
    return is_position(position) ? ids_[static_cast<std::size_t>(position)] : 0;
}

int Queue::position_of(EntryId id) const {
    // Ids are handed out from 1 up, so 0 cannot be in ids_ and needs no search.
    if (id == 0)
        return -1;
    const auto found = std::find(ids_.begin(), ids_.end(), id);
    return found == ids_.end() ? -1 : static_cast<int>(found - ids_.begin());
}

// With five entries, a marker at 1 gives Play 2 and a marker at 4 gives EndOfQueue. A marker of -1
// gives a Step of kind Nothing, so a queue that is not being played does not start by itself.
Step Queue::after_current() const {
    if (index_ < 0)
        return {};
    if (index_ + 1 >= size())
        return {Step::EndOfQueue};
    return {Step::Play, index_ + 1};
}

Step Queue::next() const {
    if (entries_.empty())
        return {};
    return index_ < 0 ? Step{Step::Play, 0} : after_current();
}

// There is no wrap-around: on the first entry, as without a marker, the result is Nothing.
Step Queue::previous() const {
    if (entries_.empty() || index_ <= 0)
        return {};
    return {Step::Play, index_ - 1};
}

Step Queue::advance_to(EntryId target) const {
    const int position = position_of(target);
    if (position >= 0)
        return {Step::Play, position};
    // As at the end of a track whose entry was removed: without a current entry nothing follows.
    return after_current();
}

// Compares positions, not entries: if another entry comes to stand at the same index, no
// current_changed goes out.
void Queue::tell_current(int before) {
    if (before != index_)
        Q_EMIT current_changed(before, index_);
}

// --- editing -----------------------------------------------------------------------------------

void Queue::add(const upnp::MediaEntry& entry) {
    add_all({entry});
}

void Queue::add_all(const std::vector<upnp::MediaEntry>& tracks) {
    insert(size(), tracks);
}

int Queue::insert(int position, const std::vector<upnp::MediaEntry>& tracks) {
    if (tracks.empty())
        return -1;
    // A negative position becomes 0 and one past the end becomes size(), so the iterator
    // arithmetic below stays in range.
    const int first = std::clamp(position, 0, size());
    const int count = static_cast<int>(tracks.size());
    entries_.insert(entries_.begin() + first, tracks.begin(), tracks.end());
    std::vector<EntryId> ids(tracks.size());
    // last_id_ only grows, and undo does not wind it back, so a new entry cannot take the id of
    // one that a snapshot may still restore.
    for (EntryId& id : ids)
        id = ++last_id_;
    ids_.insert(ids_.begin() + first, ids.begin(), ids.end());
    // Entries at or after the insertion point shift by count. With the marker at 2, three tracks
    // inserted at 2 move it to 5, while inserting at 3 leaves it. A value of -1 stays -1, since
    // first is at least 0.
    auto follow = [&](int p) { return p >= first ? p + count : p; };
    const int before = std::exchange(index_, follow(index_));
    for (QueueSend& send : pending_sends_)
        send.now = follow(send.now);
    Q_EMIT inserted(first, count);
    tell_current(before);
    Q_EMIT edited();
    return first;
}

bool Queue::remove(int position) {
    return remove_positions({position}) == 1;
}

void Queue::clear() {
    // The marker and ids are copied first because reorder resets both. The entries need no copy:
    // with an empty order none are moved from, so reorder hands them back whole.
    const int index = index_;
    std::vector<EntryId> ids = ids_;
    std::vector<upnp::MediaEntry> before = reorder({});
    if (!before.empty())
        remember(QueueEdit::Clear, std::move(before), std::move(ids), index);
}

std::vector<int> Queue::valid_positions(const std::vector<int>& positions) const {
    std::vector<int> valid;
    for (int p : positions)
        if (is_position(p))
            valid.push_back(p);
    // Sorting must come before unique, which drops only neighbouring repeats. In a queue of five,
    // {4, 1, 9, 1} becomes {1, 4}.
    std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
    return valid;
}

// Each position in order must be valid and appear once; a repeat would move from the same entry
// twice. Records no undo step, so callers whose edit can be taken back call remember themselves.
std::vector<upnp::MediaEntry> Queue::reorder(const std::vector<int>& order) {
    std::vector<int> new_of_old(entries_.size(), -1);
    std::vector<upnp::MediaEntry> entries;
    std::vector<EntryId> ids;
    entries.reserve(order.size());
    ids.reserve(order.size());
    for (int old : order) {
        new_of_old[static_cast<std::size_t>(old)] = static_cast<int>(entries.size());
        entries.push_back(std::move(entries_[static_cast<std::size_t>(old)]));
        ids.push_back(ids_[static_cast<std::size_t>(old)]);
    }
    // new_of_old turns an old position into its new one, or -1 if left out. For order {2, 0} of
    // three entries it is {1, -1, 0}, so a marker at 2 goes to 0 and one at 1 is lost.
    auto follow = [&](int old) { return old < 0 ? -1 : new_of_old[static_cast<std::size_t>(old)]; };
    const int old_size = size();
    std::swap(entries_, entries);
    ids_ = std::move(ids);
    for (QueueSend& send : pending_sends_)
        send.now = follow(send.now);
    const int before = std::exchange(index_, follow(index_));
    Q_EMIT reordered(order, old_size);
    tell_current(before);
    Q_EMIT edited();
    return entries;
}

int Queue::remove_positions(const std::vector<int>& positions) {
    const std::vector<int> gone = valid_positions(positions);
    if (gone.empty())
        return 0;
    // A full copy is needed here, since reorder moves the kept entries out of the vector it
    // returns.
    std::vector<upnp::MediaEntry> before = entries_;
    std::vector<EntryId> ids = ids_;
    const int index = index_;
    std::vector<int> order;
    order.reserve(entries_.size() - gone.size());
    auto next_gone = gone.begin();
    // gone is ascending, so a single iterator walking alongside p is enough to skip the removed
    // positions.
    for (int p = 0; p < size(); ++p) {
        if (next_gone != gone.end() && *next_gone == p)
            ++next_gone;
        else
            order.push_back(p);
    }
    reorder(order);
    remember(QueueEdit::Remove, std::move(before), std::move(ids), index);
    return static_cast<int>(gone.size());
}

std::vector<int> Queue::move_positions(const std::vector<int>& positions, int destination) {
    const std::vector<int> moved = valid_positions(positions);
    if (moved.empty() || destination < 0 || destination > size())
        return {};
    std::vector<bool> is_moved(entries_.size(), false);
    for (int p : moved)
        is_moved[static_cast<std::size_t>(p)] = true;
    std::vector<int> order;
    order.reserve(entries_.size());
    int first = -1;
    // Runs one past the last entry so that a destination equal to size() is reached. With five
    // entries, moving {1, 3} to 4 builds the order 0, 2, 1, 3, 4 and returns {2, 3}.
    for (int p = 0; p <= size(); ++p) {
        if (p == destination) {
            first = static_cast<int>(order.size());
            order.insert(order.end(), moved.begin(), moved.end());
        }
        if (p < size() && !is_moved[static_cast<std::size_t>(p)])
            order.push_back(p);
    }
    reorder(order);
    std::vector<int> now(moved.size());
    for (std::size_t i = 0; i < moved.size(); ++i)
        now[i] = first + static_cast<int>(i);
    return now;
}

std::vector<int> Queue::move_up(const std::vector<int>& positions) {
    return step_positions(positions, -1);
}

std::vector<int> Queue::move_down(const std::vector<int>& positions) {
    return step_positions(positions, +1);
}

std::vector<int> Queue::step_positions(const std::vector<int>& positions, int direction) {
    std::vector<int> moving = valid_positions(positions);
    if (direction > 0) // the entry nearest the edge it heads for goes first
        std::reverse(moving.begin(), moving.end());
    std::vector<int> order(entries_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    // The nearest place to the edge that a given entry may still step into.
    int free = direction < 0 ? 0 : size() - 1;
    std::vector<int> now;
    for (int p : moving) {
        const int target = p + direction;
        if ((direction < 0 && target < free) || (direction > 0 && target > free)) {
            now.push_back(p); // at the edge, or behind given ones held there
            free = p - direction;
            continue;
        }
        std::swap(order[static_cast<std::size_t>(target)], order[static_cast<std::size_t>(p)]);
        now.push_back(target);
        free = p;
    }
    reorder(order);
    std::sort(now.begin(), now.end());
    return now;
}

// tracks is taken by value, so a caller may pass this queue's own entries() although they are
// emptied before being added again. A Replace step is recorded even when the old queue was empty.
void Queue::replace(std::vector<upnp::MediaEntry> tracks) {
    const int index = index_;
    std::vector<EntryId> ids = ids_;
    remember(QueueEdit::Replace, reorder({}), std::move(ids), index);
    add_all(tracks);
}

// --- undo --------------------------------------------------------------------------------------

void Queue::remember(QueueEdit edit, std::vector<upnp::MediaEntry> entries,
                     std::vector<EntryId> ids, int index) {
    undo_steps_.push_back({edit, std::move(entries), std::move(ids), index});
    std::size_t held = 0;
    for (const UndoStep& step : undo_steps_)
        held += step.entries.size();
    // Drops the oldest steps until both limits hold. Two steps of 60000 entries exceed 100000
    // together, so the older goes; a single step of 150000 stays because the last one is not
    // dropped.
    while (undo_steps_.size() > 1 &&
           (undo_steps_.size() > QUEUE_UNDO_STEPS || held > QUEUE_UNDO_ENTRIES)) {
        held -= undo_steps_.front().entries.size();
        undo_steps_.pop_front();
    }
    Q_EMIT undo_changed(edit);
}

std::optional<QueueEdit> Queue::undo_step() const {
    if (undo_steps_.empty())
        return std::nullopt;
    return undo_steps_.back().edit;
}

int Queue::marker_after_undo(const UndoStep& step) const {
    if (!last_sent_)
        return -1;
    const upnp::MediaEntry& sent = *last_sent_;
    const int size = static_cast<int>(step.entries.size());
    // The old marker position is tried first to tell copies apart: with the sent track at 1 and 4
    // and the old marker at 4, the result is 4, where a plain search would give 1.
    if (step.index >= 0 && step.index < size &&
        same_track(step.entries[static_cast<std::size_t>(step.index)], sent.object_id,
                   sent.resource))
        return step.index;
    return find_track(step.entries, sent.object_id, sent.resource);
}

bool Queue::undo() {
    if (undo_steps_.empty())
        return false;
    UndoStep step = std::move(undo_steps_.back());
    undo_steps_.pop_back();
    const int old_size = size();
    // Must run before the step's entries are moved out, as it searches them.
    index_ = marker_after_undo(step);
    entries_ = std::move(step.entries);
    ids_ = std::move(step.ids);
    // A send on its way lands on its entry in the restored queue, if it is there.
    for (QueueSend& send : pending_sends_)
        send.now = find_track(entries_, send.object_id, send.resource);
    // Told as every old row going and the restored ones coming, the marker's row with them.
    Q_EMIT reordered({}, old_size);
    if (!entries_.empty())
        Q_EMIT inserted(0, size());
    Q_EMIT undo_changed(undo_step());
    tell_current(-1);
    Q_EMIT edited();
    return true;
}

// --- sends -------------------------------------------------------------------------------------

void Queue::send_requested(int position) {
    if (!is_position(position))
        return;
    const upnp::MediaEntry& entry = entries_[static_cast<std::size_t>(position)];
    // Position is stored twice: asked stays fixed as the key for matching the answer, while now is
    // updated by later edits.
    pending_sends_.push_back({position, position, entry.object_id, entry.resource});
    if (pending_sends_.size() > MAX_PENDING_SENDS)
        pending_sends_.pop_front();
}

// Searches from the oldest record. If sends for 3 and then 5 are pending and 5 lands, both records
// go. The result is -1 when the entry was removed meanwhile; with no matching record, asked itself
// is used if it is still a position.
int Queue::landed_position(const upnp::MediaEntry& entry, int asked) {
    if (asked < 0)
        return -1;
    for (auto send = pending_sends_.begin(); send != pending_sends_.end(); ++send) {
        if (send->asked != asked || !same_track(entry, send->object_id, send->resource))
            continue;
        // Copied out first, because the erase below destroys the record.
        const int now = send->now;
        // Sends asked before this one have been answered, whichever way.
        pending_sends_.erase(pending_sends_.begin(), send + 1);
        return now;
    }
    return is_position(asked) ? asked : -1;
}

int Queue::track_started(const upnp::MediaEntry& entry, int asked) {
    const int position = landed_position(entry, asked);
    last_sent_ = entry;
    forget_ahead();
    // The exchange runs before the call, so listeners to current_changed already see the new
    // marker. The track sent ahead was forgotten just before, so they find none.
    tell_current(std::exchange(index_, position));
    return position;
}

void Queue::forget_ahead() {
    ahead_ = 0;
    next_uri_.clear();
}

} // namespace core
