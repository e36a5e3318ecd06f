#pragma once

// What tests of the playing side compare: tracks as the fakes would list them, and the commands a
// fake renderer received, with the polls and reads that come on their own left out.

#include <string>
#include <vector>

#include "fake_devices.h"
#include "upnp/content_directory.h"

namespace fake {

// A playable track whose resource is http://127.0.0.1:9/<id>.mp3.
inline upnp::MediaEntry track_entry(const std::string& id, const std::string& title,
                                    const std::string& duration = "", const std::string& art = "") {
    upnp::MediaEntry e;
    e.entry_type = "item";
    e.object_id = id;
    e.title = title;
    e.upnp_class = "object.item.audioItem.musicTrack";
    e.resource = "http://127.0.0.1:9/" + id + ".mp3";
    e.duration = duration;
    e.album_art = art;
    return e;
}

// Requests the renderer answers on its own schedule: the polls and the volume and mute reads.
inline bool is_read(const RecordedRequest& r) {
    const std::string a = r.soap_action();
    return a == "GetTransportInfo" || a == "GetPositionInfo" || a == "GetVolume" || a == "GetMute";
}

// The SOAP requests a device received, in order, reads left out unless asked for.
inline std::vector<RecordedRequest> commands_of(const FakeDevice& device, bool with_reads = false) {
    std::vector<RecordedRequest> out;
    for (auto& r : device.soap_requests())
        if (with_reads || !is_read(r))
            out.push_back(std::move(r));
    return out;
}

} // namespace fake
