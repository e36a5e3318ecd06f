#pragma once

// The renderer's transport state, read once from the text of its GetTransportInfo answer, and
// what the transport commands may do in each state. Buttons, keys and the media player interface
// all ask these, so that they agree in every state.

#include <string_view>

namespace core {

enum class TransportState {
    None, // nothing heard from the renderer and nothing sent yet
    Playing,
    PausedPlayback,
    PausedRecording,
    Stopped,
    Transitioning,
    NoMediaPresent,
    Recording,
    Unknown, // a text outside AVTransport's list (states are case-sensitive)
};

// The state named by the renderer's CurrentTransportState text, matched exactly.
TransportState parse_transport_state(std::string_view text);
// The AVTransport text of a state ("" for None, "UNKNOWN" for Unknown).
const char* transport_state_text(TransportState state);

// What a player shows as its playback: Playing also while the renderer moves between states.
enum class Playback { Stopped, Playing, Paused };
Playback playback_of(TransportState state);

// What the Play/Pause toggle (Space, the media player interface's PlayPause) does in a state:
// pause what plays or is on its way to playing, play anything else.
enum class ToggleAction { Play, Pause };
ToggleAction toggle_action(TransportState state);

// Whether Pause, Stop and Seek make sense in a state, with a renderer chosen.
bool pausable(TransportState state);
bool stoppable(TransportState state);
bool seekable(TransportState state);

} // namespace core
