#pragma once

// XSPF, the XML Shareable Playlist Format: <playlist version="1" xmlns="http://xspf.org/ns/0/">
// with a <trackList> of <track>s.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "upnp/content_directory.h"

namespace core {

inline constexpr std::string_view XSPF_NAMESPACE = "http://xspf.org/ns/0/";

// The entries as an XSPF document in UTF-8, in their order: per entry with a URL a track with
// location, title, creator (the artist), image, album, trackNum and duration (milliseconds), each
// only when known, every text escaped.
std::string xspf_text(const std::vector<upnp::MediaEntry>& entries);

// Reads an XSPF document fed in pieces of any size, with Expat set up as for every device
// document (nothing external loaded, entity expansion capped) and stricter: a document that
// declares an entity is refused before any is expanded. Tracks whose locations hold no http or
// https URL are skipped.
class XspfReader {
  public:
    XspfReader();
    ~XspfReader();
    XspfReader(const XspfReader&) = delete;
    XspfReader& operator=(const XspfReader&) = delete;

    // Throws PlaylistError: NotUtf8, NotPlaylist (a root that is not XSPF's playlist),
    // Malformed, Entities, TooManyEntries.
    void feed(std::string_view bytes);
    // The entries of the whole document; throws as feed does.
    std::vector<upnp::MediaEntry> finish();

    // What the parser's callbacks share; opaque outside xspf.cpp.
    struct State;

  private:
    void parse(std::string_view bytes, bool last);
    std::unique_ptr<State> state_;
};

} // namespace core
