#pragma once

// The play queue without a window: its entries, the current entry (the marker), what was sent
// ahead for the renderer to move on to, the sends on their way and Undo. The one owner of which
// entry is current and which comes next; the rows are told as they change.

#include <QObject>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "upnp/content_directory.h"

namespace core {

// Destructive queue edits that Undo can take back, newest first. Each step holds a whole queue,
// so the entries all steps hold together are bounded too (about a few hundred bytes each); the
// newest step is kept whatever its size.
inline constexpr std::size_t QUEUE_UNDO_STEPS = 20;
inline constexpr std::size_t QUEUE_UNDO_ENTRIES = 100000;

// The queue edits Undo takes back.
enum class QueueEdit { Clear, Remove, Replace };

// Names one entry of the queue for as long as it stays there, wherever edits move it; 0 names
// none. An entry brought back by Undo keeps the name it had.
using EntryId = std::uint64_t;

// What a queue command or a poll asks the transport to do next.
struct Step {
    enum Kind { Nothing, Play, EndOfQueue, Resume } kind = Nothing;
    int position = -1; // for Play
    bool operator==(const Step&) const = default;
};

class Queue : public QObject {
    Q_OBJECT
  public:
    Queue() = default;

    const std::vector<upnp::MediaEntry>& entries() const { return entries_; }
    int size() const { return static_cast<int>(entries_.size()); }
    bool is_position(int position) const;
    // The position of the entry last sent from the queue, or -1.
    int current() const { return index_; }
    // The name of the entry at a position (0 when none), and where a named entry stands now
    // (-1 once it left the queue).
    EntryId id_at(int position) const;
    int position_of(EntryId id) const;

    // The entry after the current one (nothing while none is current; the end of the queue
    // after the last); what Next plays (the first while none is current); the one before.
    Step after_current() const;
    Step next() const;
    Step previous() const;
    // The advance to an entry chosen a moment ago: that entry wherever it stands now; when it
    // left the queue, the entry after the current one (nothing without a current entry).
    Step advance_to(EntryId target) const;

    // --- editing ---------------------------------------------------------------------------
    // Every edit keeps the marker on the entry it named (-1 once that entry is gone), and a
    // queue position on its way to the renderer lands on the entry that was sent, wherever
    // edits made meanwhile have moved it.
    void add(const upnp::MediaEntry& entry);
    void add_all(const std::vector<upnp::MediaEntry>& tracks);
    // The tracks go before `position` (the queue's end when past it); returns where the first
    // of them now stands, or -1 when there were none.
    int insert(int position, const std::vector<upnp::MediaEntry>& tracks);
    // Removes a position; true when it was one.
    bool remove(int position);
    // Removes every valid position given (in any order, repeats ignored); returns how many.
    int remove_positions(const std::vector<int>& positions);
    void clear();
    // The given positions, in queue order, move to stand together before `destination` (a
    // position of the queue as it is, or its size for the end). Returns their new positions.
    std::vector<int> move_positions(const std::vector<int>& positions, int destination);
    // Each given position steps one towards the top (bottom), unless the edge, or a given
    // neighbour already held there, stops it. Returns the new positions of the given ones.
    std::vector<int> move_up(const std::vector<int>& positions);
    std::vector<int> move_down(const std::vector<int>& positions);
    // The queue becomes these tracks, with no position sent.
    void replace(std::vector<upnp::MediaEntry> tracks);

    // --- undo ------------------------------------------------------------------------------
    // Clear, Remove and Replace can be taken back, the newest first: the queue returns to what
    // it was before that edit (edits made since are lost with it). The marker then stands on
    // the entry last sent, when the restored queue holds it (at its old place if it is there,
    // else its first), and nowhere otherwise.
    std::optional<QueueEdit> undo_step() const;
    bool undo();

    // --- sends -----------------------------------------------------------------------------
    // The entry at this position is being sent; track_started with the position then marks
    // that entry wherever it stands by then.
    void send_requested(int position);
    // A track was sent and started, from queue position `asked` or (-1) from elsewhere: it
    // becomes the entry last sent, the marker moves to where it stands now (returned), and
    // nothing is sent ahead of it yet.
    int track_started(const upnp::MediaEntry& entry, int asked);

    // --- the track sent ahead --------------------------------------------------------------
    // The entry being sent (or sent) ahead (0: none), and the URI the renderer was given for
    // it ("" until it took it).
    EntryId ahead() const { return ahead_; }
    const std::string& next_uri() const { return next_uri_; }
    void aim_ahead(EntryId id) { ahead_ = id; }
    void ahead_sent(std::string uri) { next_uri_ = std::move(uri); }
    // Nothing is sent ahead any more.
    void forget_ahead();

  Q_SIGNALS:
    // Entries were inserted at position `first` (at the end when appended).
    void inserted(int first, int count);
    // The queue became the entries at `order` (positions before the edit, in their new order);
    // positions of the old queue (of `old_size` entries) left out were removed.
    void reordered(const std::vector<int>& order, int old_size);
    // The marker moved (after the rows' own news). After Undo it is told from -1, as the rows
    // all came anew.
    void current_changed(int previous, int current);
    // The edit Undo would take back changed (none: nothing to undo).
    void undo_changed(std::optional<core::QueueEdit> step);
    // An edit ended: whatever asks the queue may answer otherwise now.
    void edited();

  private:
    // Tells the marker's move from `before`, once the rows' own news is told (the marker itself
    // is set before, so that those who hear of the rows find it in place).
    void tell_current(int before);
    // The valid positions among these, ascending, each once.
    std::vector<int> valid_positions(const std::vector<int>& positions) const;
    // The queue becomes the entries at `order` (old positions, in their new order); entries
    // left out are removed. The marker and pending sends follow their entries. Returns the old
    // queue, whose entries kept are moved-from (whole when none were kept).
    std::vector<upnp::MediaEntry> reorder(const std::vector<int>& order);
    // move_up (direction -1) and move_down (+1).
    std::vector<int> step_positions(const std::vector<int>& positions, int direction);
    // Where the entry sent as `asked` stands now (see send_requested).
    int landed_position(const upnp::MediaEntry& entry, int asked);

    std::vector<upnp::MediaEntry> entries_;
    std::vector<EntryId> ids_; // beside entries_, one each
    EntryId last_id_ = 0;
    int index_ = -1;
    // The entry last sent, from the queue or not (Undo looks for it).
    std::optional<upnp::MediaEntry> last_sent_;
    EntryId ahead_ = 0;
    std::string next_uri_;

    struct QueueSend {
        int asked; // the position given to the send
        int now;   // where that entry stands now, -1 when removed
        std::string object_id;
        std::string resource;
    };
    // Sends are answered in the order asked, each once; a failed one is never reported, so
    // its record goes when a later send lands, or when there are more than this many.
    static constexpr std::size_t MAX_PENDING_SENDS = 64;
    std::deque<QueueSend> pending_sends_;

    struct UndoStep {
        QueueEdit edit;
        std::vector<upnp::MediaEntry> entries; // as they were before the edit
        std::vector<EntryId> ids;
        int index;
    };
    std::deque<UndoStep> undo_steps_; // the newest last
    // Keeps the queue as it was before an edit of this kind, and its marker, for Undo.
    void remember(QueueEdit edit, std::vector<upnp::MediaEntry> entries, std::vector<EntryId> ids,
                  int index);
    // Where the entry last sent stands in a restored queue (see undo).
    int marker_after_undo(const UndoStep& step) const;
};

} // namespace core
