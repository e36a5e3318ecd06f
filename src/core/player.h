#pragma once

// The play queue and what the window knows of the renderer, without a window: queue and
// position, the current track, the last transport state and the rules of auto-advance. The
// window sends what these rules decide and draws the state.

#include <cstdint>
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
};

} // namespace core
