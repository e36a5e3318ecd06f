/*
 * Turns the renderer's AVTransport state text into an enum and back, and answers which commands
 * suit each state. One table serves both directions. The pause, stop and toggle answers all rest
 * on playback_of, so moving a state to another group there changes all three together, while
 * seeking keeps its own, narrower list.
 */
#include "core/play/transport_state.h"

#include <array>
#include <utility>

namespace core {

namespace {

constexpr std::array<std::pair<std::string_view, TransportState>, 7> STATES = {{
    {"PLAYING", TransportState::Playing},
    {"PAUSED_PLAYBACK", TransportState::PausedPlayback},
    {"PAUSED_RECORDING", TransportState::PausedRecording},
    {"STOPPED", TransportState::Stopped},
    {"TRANSITIONING", TransportState::Transitioning},
    {"NO_MEDIA_PRESENT", TransportState::NoMediaPresent},
    {"RECORDING", TransportState::Recording},
}};

} // namespace

TransportState parse_transport_state(std::string_view text) {
    if (text.empty())
        return TransportState::Unknown;
    for (const auto& [name, state] : STATES)
        if (name == text)
            return state;
    return TransportState::Unknown;
}

const char* transport_state_text(TransportState state) {
    if (state == TransportState::None)
        return "";
    for (const auto& [name, s] : STATES)
        if (s == state)
            return name.data();
    // Unknown has no row in the table, so it ends up here; data() above is a terminated C string
    // because the names are literals.
    return "UNKNOWN";
}

Playback playback_of(TransportState state) {
    switch (state) {
    case TransportState::Playing:
    case TransportState::Transitioning:
        return Playback::Playing;
    case TransportState::PausedPlayback:
    case TransportState::PausedRecording:
        return Playback::Paused;
    // Recording, NoMediaPresent, Unknown and None land here, so neither Pause nor Stop is offered
    // for them.
    default:
        return Playback::Stopped;
    }
}

// Sending Play to a renderer that is already on its way to playing does nothing a user can
// see; pausing it is what the toggle's "Playing" look promises.
ToggleAction toggle_action(TransportState state) {
    return playback_of(state) == Playback::Playing ? ToggleAction::Pause : ToggleAction::Play;
}

bool pausable(TransportState state) {
    return playback_of(state) == Playback::Playing;
}

bool stoppable(TransportState state) {
    return playback_of(state) != Playback::Stopped;
}

// Transitioning counts as Playing and PausedRecording as Paused, yet neither can be sought.
bool seekable(TransportState state) {
    return state == TransportState::Playing || state == TransportState::PausedPlayback;
}

} // namespace core
