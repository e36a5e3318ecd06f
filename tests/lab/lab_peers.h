#pragma once

// Where the lab's real peers are, as scripts/lab tells a command it runs (TOVALIS_LAB_*
// variables), and the few things tests of both levels need from them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "upnp/constants.h"
#include "upnp/content_directory.h"
#include "upnp/discovery.h"
#include "upnp/renderer_control.h"

namespace lab {

// What scripts/lab generates; the tests and the script must agree on it.
inline const std::vector<std::string> ALBUMS = {"Harbour Lights", "Northern Fields",
                                                "Paper Lanterns", "Quiet Rooms"};
// Harbour Lights spans two discs; this is its real order, disc then track.
inline const std::vector<std::string> HARBOUR_LIGHTS = {"Tide Tables", "Gulls", "Anchor Chain",
                                                        "Lighthouse", "Breakwater"};
// Tagged with "n/total" track numbers.
inline const std::vector<std::string> NORTHERN_FIELDS = {"Frost", "Birches", "Long Light"};
// The album without any cover; its tracks last long enough to pause and stop by hand.
inline const std::vector<std::string> QUIET_ROOMS = {"Hallway", "Attic"};
inline constexpr int QUIET_ROOMS_SECONDS = 12;
// Gerbera's library adds a compilation: each track has its own artist, the album "Various
// Artists" as album artist.
inline const std::string COMPILATION = "Lab Sampler";
inline const std::vector<std::string> COMPILATION_TITLES = {"Opening Bell", "Second Wind",
                                                            "Last Orders"};
inline const std::vector<std::string> COMPILATION_ARTISTS = {"Ada Lark", "Bruno Vale",
                                                             "Cleo Marsh"};
// Gerbera's albums, in its order (by title).
inline const std::vector<std::string> GERBERA_ALBUMS = {
    "Harbour Lights", "Lab Sampler", "Northern Fields", "Paper Lanterns", "Quiet Rooms"};

struct Peers {
    std::string address;        // the control point's side
    std::string device_address; // the peers' side (the same address in a one-namespace lab)
    std::string server_name;
    std::string server_location; // MiniDLNA's description URL
    std::string gerbera_name;
    std::string gerbera_location; // Gerbera's description URL
    std::string renderer_name;
    std::string renderer_location; // gmediarender's description URL
    std::string renderer_log;      // gmediarender's log file
    int bulk_tracks = 0;           // tracks of the bulk folder, 0 when the lab has none
    std::string big_album;         // the album of many tracks both servers have with --big
    int big_album_tracks = 0;      // its tracks, 0 when the lab has none
};

inline std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The lab around this process, or nothing outside a lab.
inline std::optional<Peers> peers() {
    if (variable("TOVALIS_LAB") != "1")
        return std::nullopt;
    Peers p;
    p.address = variable("TOVALIS_LAB_ADDR");
    p.device_address = variable("TOVALIS_LAB_DEVICE_ADDR");
    p.server_name = variable("TOVALIS_LAB_SERVER_NAME");
    p.server_location = variable("TOVALIS_LAB_SERVER_LOCATION");
    p.gerbera_name = variable("TOVALIS_LAB_GERBERA_NAME");
    p.gerbera_location = variable("TOVALIS_LAB_GERBERA_LOCATION");
    p.renderer_name = variable("TOVALIS_LAB_RENDERER_NAME");
    p.renderer_location = variable("TOVALIS_LAB_RENDERER_LOCATION");
    p.renderer_log = variable("TOVALIS_LAB_RENDERER_LOG");
    const std::string bulk = variable("TOVALIS_LAB_BIG_TRACKS");
    p.bulk_tracks = bulk.empty() ? 0 : std::stoi(bulk);
    p.big_album = variable("TOVALIS_LAB_BIG_ALBUM");
    const std::string big_album = variable("TOVALIS_LAB_BIG_ALBUM_TRACKS");
    p.big_album_tracks = big_album.empty() ? 0 : std::stoi(big_album);
    return p;
}

inline constexpr const char* NOT_IN_LAB =
    "needs the lab's real peers: run it as scripts/lab exec -- BINARY (CTest does)";

// The device of a description URL, read straight from the document (no SSDP).
inline upnp::UPnPDevice device_at(const std::string& location, const std::string& type) {
    for (auto& device : upnp::parse_device_description(location))
        if (device.device_type == type)
            return device;
    ADD_FAILURE() << "no " << type << " in " << location;
    return {};
}

inline upnp::UPnPDevice server(const Peers& p) {
    return device_at(p.server_location, upnp::MEDIA_SERVER_TYPE);
}
inline upnp::UPnPDevice gerbera(const Peers& p) {
    return device_at(p.gerbera_location, upnp::MEDIA_SERVER_TYPE);
}
inline upnp::UPnPDevice renderer(const Peers& p) {
    return device_at(p.renderer_location, upnp::MEDIA_RENDERER_TYPE);
}

inline std::string content_url(const upnp::UPnPDevice& server) {
    const std::string* url = server.service_url(upnp::CONTENT_SERVICE);
    return url ? *url : std::string();
}

// The child of a folder with this title; fails the test when there is none.
inline upnp::MediaEntry child_titled(const std::vector<upnp::MediaEntry>& children,
                                     const std::string& title) {
    for (const auto& child : children)
        if (child.title == title)
            return child;
    ADD_FAILURE() << "no entry titled '" << title << "'";
    return {};
}

// Follows a path of titles down from the root.
inline upnp::MediaEntry folder_at(const std::string& url, const std::vector<std::string>& titles) {
    upnp::MediaEntry folder;
    folder.object_id = "0";
    for (const auto& title : titles)
        folder = child_titled(upnp::browse(url, folder.object_id), title);
    return folder;
}

inline std::vector<std::string> artists_of(const std::vector<upnp::MediaEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.artist);
    return out;
}

inline std::vector<std::string> titles_of(const std::vector<upnp::MediaEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.title);
    return out;
}

// Asks until pred holds or the time is up; for conditions on a peer, not on the window.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit,
                       std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

inline std::string transport_state(const upnp::UPnPDevice& renderer) {
    return upnp::renderer_get_transport_info(renderer).state;
}

} // namespace lab
