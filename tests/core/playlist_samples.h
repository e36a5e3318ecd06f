#pragma once

// A queue as servers fill one: the texts a round trip must keep, shared by the playlist tests and
// the program that writes a playlist for the Python check.

#include <string>
#include <vector>

#include "upnp/content_directory.h"

namespace playlist_samples {

inline upnp::MediaEntry track(const std::string& url, const std::string& title,
                              const std::string& artist, const std::string& album,
                              const std::string& duration, const std::string& art,
                              const std::string& track_number) {
    upnp::MediaEntry e;
    e.entry_type = "item";
    e.object_id = "64$1$2";
    e.upnp_class = "object.item.audioItem.musicTrack";
    e.title = title;
    e.artist = artist;
    e.album = album;
    e.duration = duration;
    e.album_art = art;
    e.track_number = track_number;
    e.resource = url;
    e.protocol_info = "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3";
    e.resources.push_back({url, e.protocol_info, duration, "4000000", "16000"});
    return e;
}

// Titles with the M3U separator inside, non-ASCII, XML's special characters, a fraction of a
// second, an unknown duration and no album or art.
inline std::vector<upnp::MediaEntry> queue() {
    return {
        track("http://192.168.1.2:8200/MediaItems/21.mp3", "Blue - Green - Red", "Ann Arbor",
              "Colours", "0:03:45.000", "http://192.168.1.2:8200/AlbumArt/21-7.jpg", "3"),
        track("http://192.168.1.2:8200/MediaItems/22.flac", "Ÿ Straße 東京 ☃", "Björk", "Homogenic",
              "1:02:03.500", "", "12"),
        track("https://music.example:8443/a.ogg?x=1&y=2", "<a href=\"x\">&amp; 'quoted'</a>",
              "Tom & Jerry", "Salt <&> Pepper", "", "https://music.example/cover.png?s=1&t=2", ""),
        track("http://192.168.1.2:8200/MediaItems/24.wav", "Untitled", "", "", "0:00:07", "", "1"),
    };
}

} // namespace playlist_samples
