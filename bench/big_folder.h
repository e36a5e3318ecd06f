/*
 * Builds numbered music tracks as fake objects and wraps DIDL-Lite text in the SOAP envelope of a
 * Browse response. Between the two steps the caller turns the objects into DIDL-Lite, and
 * browse_answer does the XML escaping, so its input must arrive unescaped. The contents depend on
 * the index alone, so equal counts give equal bytes from run to run.
 */
#pragma once

// A big folder shaped like a real server's answer, served verbatim by the fake server so the
// server's own work does not take part in the measurement.

#include <string>
#include <vector>

#include "fake_devices.h"

namespace bench_support {

inline std::vector<fake::FakeObject> big_folder(int count) {
    std::vector<fake::FakeObject> objects;
    // A negative count would turn into a huge size here and make reserve throw.
    objects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        fake::FakeObject o;
        // Twelve tracks share an album: index 25 gives 64$2$25, album 2, track number 2.
        o.id = "64$" + std::to_string(i / 12) + "$" + std::to_string(i);
        o.title = "Track title number " + std::to_string(i) + " (Remastered)";
        o.artist = "Artist " + std::to_string(i % 700);
        o.album = "Album " + std::to_string(i / 12);
        o.track_number = std::to_string(i % 12 + 1);
        o.disc_number = std::to_string(i % 2 + 1);
        o.album_art = "http://10.0.0.2:8200/AlbumArt/" + std::to_string(i / 12) + "-" +
                      std::to_string(i) + ".jpg";
        o.resource = "http://10.0.0.2:8200/MediaItems/" + std::to_string(i) + ".flac";
        o.duration = "0:0" + std::to_string(i % 10) + ":1" + std::to_string(i % 10) + ".000";
        o.protocol_info =
            "http-get:*:audio/"
            "x-flac:DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";
        o.upnp_class = "object.item.audioItem.musicTrack";
        objects.push_back(std::move(o));
    }
    return objects;
}

// A negative total means count; a larger one claims that more entries remain.
inline std::string browse_answer(const std::string& didl, int count, int total = -1) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
           "<u:BrowseResponse "
           "xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><Result>" +
           fake::xml_escape(didl) + "</Result><NumberReturned>" + std::to_string(count) +
           "</NumberReturned><TotalMatches>" + std::to_string(total < 0 ? count : total) +
           "</TotalMatches><UpdateID>1</UpdateID></u:BrowseResponse></s:Body></s:Envelope>\r\n";
}

} // namespace bench_support
