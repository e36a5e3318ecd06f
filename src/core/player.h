#pragma once

// The play queue and what the window knows of the renderer, without a window: queue and
// position, the current track, the last transport state and the rules of auto-advance. The
// window sends what these rules decide and draws the state.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "upnp/content_directory.h"
#include "upnp/renderer_control.h"

namespace core {

struct PlayerState {
    std::vector<upnp::MediaEntry> queue;
    int queue_index = -1; // position last sent from the queue, or -1
    std::optional<upnp::MediaEntry> current_track_entry;
    std::string last_transport_state;
    bool manual_stop = false;
    bool poll_running = false;
    int volume = 20;
};

// What a queue command or a poll asks the window to do next.
struct Step {
    enum Kind { Nothing, Play, EndOfQueue } kind = Nothing;
    int position = -1; // for Play
    bool operator==(const Step&) const = default;
};

// The now-playing figures of one poll.
struct PollView {
    std::int64_t elapsed = 0;
    std::int64_t duration = 0;
    int progress = 0; // 0 to 100
    Step advance;     // Play: send that position 100 ms later
};

class Player {
  public:
    PlayerState state;

    bool is_position(int position) const;
    void add(const upnp::MediaEntry& entry);
    void add_all(const std::vector<upnp::MediaEntry>& tracks);
    // Removes a position; the index follows its track, or becomes -1 with it.
    bool remove(int position);
    void clear();
    Step next() const;
    Step previous() const;

    // A send starts (play_track), and the Play and Stop buttons.
    void send_started() { state.manual_stop = false; }
    void play_pressed() { state.manual_stop = false; }
    void stop_pressed() { state.manual_stop = true; }
    // A track was sent and started, from the queue at position q or (-1) not.
    void track_started(const upnp::MediaEntry& entry, int queue_position);
    // A handled poll: the figures to show and whether the queue advances.
    PollView poll_result(const upnp::TransportInfo& transport, const upnp::PositionInfo& position);

    // --- queue editing ---------------------------------------------------------------------
    // Every edit keeps queue_index on the entry it named (-1 once that entry is gone), and a
    // queue position on its way to the renderer lands on the entry that was sent, wherever
    // edits made meanwhile have moved it.

    // Removes every valid position given (in any order, repeats ignored); returns how many.
    int remove_positions(const std::vector<int>& positions);
    // The given positions, in queue order, move to stand together before `destination` (a
    // position of the queue as it is, or its size for the end). Returns their new positions.
    std::vector<int> move_positions(const std::vector<int>& positions, int destination);
    // Each given position steps one towards the top (bottom), unless the edge, or a given
    // neighbour already held there, stops it. Returns the new positions of the given ones.
    std::vector<int> move_up(const std::vector<int>& positions);
    std::vector<int> move_down(const std::vector<int>& positions);
    // The queue becomes these tracks, with no position sent.
    void replace(std::vector<upnp::MediaEntry> tracks);
    // The entry at this position is being sent; track_started with the position then marks
    // that entry wherever it stands by then.
    void queue_send_requested(int position);

  private:
    struct PendingSend {
        int asked;       // the position given to the send
        int now;         // where that entry stands now, -1 when removed
        std::string object_id;
        std::string resource;
    };
    // Sends are answered in the order asked, each once; a failed one is never reported, so
    // its record goes when a later send lands, or when there are more than this many.
    static constexpr std::size_t MAX_PENDING_SENDS = 64;
    std::deque<PendingSend> pending_sends_;

    // The valid positions among these, ascending, each once.
    std::vector<int> valid_positions(const std::vector<int>& positions) const;
    // The queue becomes the entries at `order` (old positions, in their new order); entries
    // left out are removed. The marker and pending sends follow their entries.
    void reorder(const std::vector<int>& order);
    // move_up (direction -1) and move_down (+1).
    std::vector<int> step_positions(const std::vector<int>& positions, int direction);
    // Where the entry sent as `asked` stands now (see queue_send_requested).
    int landed_position(const upnp::MediaEntry& entry, int asked);
};

} // namespace core
