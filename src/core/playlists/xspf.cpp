#include "core/playlists/xspf.h"

// Debian's Expat is built with DTD support; its header declares the entity-expansion guards only
// when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <cstring>
#include <exception>
#include <utility>

#include "core/playlists/playlist_format.h"
#include "upnp/media_values.h"
#include "upnp/text.h"
#include "upnp/xml.h"

namespace core {

namespace {

// The length of the UTF-8 sequence a lead byte starts; 1 for a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

// Where the last, unfinished UTF-8 sequence of a piece starts (its end comes with the next
// piece); the piece's size when it ends on a whole character.
std::size_t unfinished_tail(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        return byte >= 0xC0 && sequence_length(byte) > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

enum class Field { None, Location, Title, Creator, Album, Duration, Image, TrackNum };

Field field_of(std::string_view local) {
    static constexpr std::pair<std::string_view, Field> FIELDS[] = {
        {"location", Field::Location}, {"title", Field::Title},       {"creator", Field::Creator},
        {"album", Field::Album},       {"duration", Field::Duration}, {"image", Field::Image},
        {"trackNum", Field::TrackNum}};
    for (const auto& [name, field] : FIELDS)
        if (local == name)
            return field;
    return Field::None;
}

// A non-negative decimal number, trimmed; -1 when it is not one.
std::int64_t non_negative(std::string_view text) {
    const auto value = upnp::read_integer(upnp::trim_space(text));
    return value && *value >= 0 && text.find_first_of("+-") == std::string_view::npos ? *value : -1;
}

void add_element(std::string& out, std::string_view name, std::string_view text) {
    out += "      <";
    out += name;
    out += '>';
    out += upnp::xml_escape(text);
    out += "</";
    out += name;
    out += ">\n";
}

} // namespace

struct XspfReader::State {
    XML_Parser parser = nullptr;
    std::exception_ptr failure;
    std::size_t depth = 0;
    bool rooted = false; // the root element has begun
    bool in_track_list = false;
    bool in_track = false;
    Field field = Field::None;
    std::size_t field_depth = 0;
    std::string text;
    PlaylistTrack track;
    std::vector<upnp::MediaEntry> entries;
    std::string utf8_tail; // the start of a character whose end has not come yet

    std::size_t line() const { return XML_GetCurrentLineNumber(parser); }
    void fail(PlaylistFailure failure_kind, const std::string& why) {
        if (!failure)
            failure = std::make_exception_ptr(PlaylistError(failure_kind, why, line()));
        XML_StopParser(parser, XML_FALSE);
    }
    void start(const char* name);
    void end();
    void end_field();
};

namespace {

std::string_view xspf_local(const char* name) {
    // Names arrive as "uri}local"; only XSPF's own elements count.
    const std::string_view full(name);
    const auto brace = full.find('}');
    if (brace == std::string_view::npos || full.substr(0, brace) != XSPF_NAMESPACE)
        return {};
    return full.substr(brace + 1);
}

extern "C" void xspf_start(void* user, const XML_Char* name, const XML_Char**) {
    static_cast<XspfReader::State*>(user)->start(name);
}
extern "C" void xspf_end(void* user, const XML_Char*) {
    static_cast<XspfReader::State*>(user)->end();
}
extern "C" void xspf_text(void* user, const XML_Char* data, int length) {
    auto* state = static_cast<XspfReader::State*>(user);
    if (state->field != Field::None && state->depth == state->field_depth)
        upnp::append_bounded(state->text, data, static_cast<std::size_t>(length));
}
extern "C" void xspf_entity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                            const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<XspfReader::State*>(user)->fail(PlaylistFailure::Entities,
                                                "the document declares XML entities");
}

} // namespace

void XspfReader::State::start(const char* name) {
    ++depth;
    const std::string_view local = xspf_local(name);
    if (depth == 1) {
        rooted = true;
        if (local != "playlist")
            fail(PlaylistFailure::NotPlaylist, "its root is not an XSPF playlist");
    } else if (depth == 2) {
        in_track_list = local == "trackList";
    } else if (depth == 3 && in_track_list) {
        in_track = local == "track";
        track = PlaylistTrack();
    } else if (depth == 4 && in_track) {
        field = field_of(local);
        field_depth = depth;
        text.clear();
    }
}

void XspfReader::State::end() {
    if (field != Field::None && depth == field_depth)
        end_field();
    if (depth == 3 && in_track) {
        in_track = false;
        try {
            if (auto entry = playlist_entry(std::move(track)))
                add_playlist_entry(entries, std::move(*entry), line());
        } catch (...) {
            // Not through Expat's C frames: kept, and thrown once the parser has returned.
            failure = std::current_exception();
            XML_StopParser(parser, XML_FALSE);
        }
    }
    if (depth == 2)
        in_track_list = false;
    --depth;
}

void XspfReader::State::end_field() {
    switch (field) {
    case Field::Location:
        // A track may list several locations; the first a renderer can fetch is the one.
        if (!is_fetchable_url(upnp::trim_space(track.url)))
            track.url = std::move(text);
        break;
    case Field::Title:
        track.title = std::move(text);
        break;
    case Field::Creator:
        track.artist = std::move(text);
        break;
    case Field::Album:
        track.album = std::move(text);
        break;
    case Field::Duration:
        track.duration_ms = non_negative(text);
        break;
    case Field::Image:
        track.art = std::move(text);
        break;
    case Field::TrackNum:
        track.track_number = non_negative(text) > 0 ? std::string(upnp::trim_space(text)) : "";
        break;
    case Field::None:
        break;
    }
    field = Field::None;
    text.clear();
}

XspfReader::XspfReader() : state_(std::make_unique<State>()) {
    // Read as UTF-8 whatever the document declares: feed checks that it is.
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '}');
    if (!parser)
        throw PlaylistError(PlaylistFailure::System, "no room to start reading a document");
    state_->parser = parser;
    // The guards every device document gets (upnp/xml.cpp): nothing outside the document is
    // loaded, and entities may not expand it much. A playlist needs no entity at all, so the
    // first declaration stops the reading before anything is expanded.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, upnp::XML_MAX_AMPLIFICATION);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser,
                                                            upnp::XML_AMPLIFICATION_THRESHOLD);
    XML_SetEntityDeclHandler(parser, xspf_entity);
    XML_SetElementHandler(parser, xspf_start, xspf_end);
    XML_SetCharacterDataHandler(parser, xspf_text);
    XML_SetUserData(parser, state_.get());
}

XspfReader::~XspfReader() {
    XML_ParserFree(state_->parser);
}

void XspfReader::feed(std::string_view bytes) {
    std::string_view rest = bytes;
    std::string& tail = state_->utf8_tail;
    if (!tail.empty()) {
        // Finish the character the piece before ended inside.
        const std::size_t need = sequence_length(static_cast<unsigned char>(tail[0]));
        const std::size_t take = std::min(need - tail.size(), rest.size());
        tail.append(rest.substr(0, take));
        rest.remove_prefix(take);
        if (tail.size() < need)
            return;
        if (!upnp::is_valid_utf8(tail))
            throw PlaylistError(PlaylistFailure::NotUtf8, "text that is not UTF-8", state_->line());
        parse(tail, false);
        tail.clear();
    }
    const std::size_t whole = unfinished_tail(rest);
    if (!upnp::is_valid_utf8(rest.substr(0, whole)))
        throw PlaylistError(PlaylistFailure::NotUtf8, "text that is not UTF-8", state_->line());
    parse(rest.substr(0, whole), false);
    tail.assign(rest.substr(whole));
}

std::vector<upnp::MediaEntry> XspfReader::finish() {
    if (!state_->utf8_tail.empty())
        throw PlaylistError(PlaylistFailure::NotUtf8, "text that is not UTF-8", state_->line());
    parse({}, true);
    return std::move(state_->entries);
}

void XspfReader::parse(std::string_view bytes, bool last) {
    State& state = *state_;
    const XML_Status status = XML_Parse(state.parser, bytes.data(), static_cast<int>(bytes.size()),
                                        last ? XML_TRUE : XML_FALSE);
    if (state.failure)
        std::rethrow_exception(state.failure);
    if (status != XML_STATUS_ERROR)
        return;
    const XML_Error code = XML_GetErrorCode(state.parser);
    if (code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH)
        throw PlaylistError(PlaylistFailure::Entities, "its entities expand it", state.line());
    if (!state.rooted)
        throw PlaylistError(PlaylistFailure::NotPlaylist, "it is no XML document", state.line());
    throw PlaylistError(PlaylistFailure::Malformed,
                        std::string(XML_ErrorString(code)) + " at line " +
                            std::to_string(state.line()) + ", column " +
                            std::to_string(XML_GetCurrentColumnNumber(state.parser) + 1),
                        state.line());
}

std::string xspf_text(const std::vector<upnp::MediaEntry>& entries) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<playlist version=\"1\" xmlns=\"";
    out += XSPF_NAMESPACE;
    out += "\">\n  <trackList>\n";
    const auto text = [](std::string_view value) {
        // Cleaned as a device's text is, and of U+FFFE and U+FFFF, so no character XML forbids
        // reaches the file.
        return upnp::repair_xml_bytes(upnp::device_text(value, upnp::MAX_TITLE_BYTES));
    };
    for (const auto& entry : entries) {
        const std::string url = playlist_url(entry);
        if (url.empty())
            continue;
        out += "    <track>\n";
        add_element(out, "location", url);
        // The order XSPF's schema gives a track's elements.
        if (!entry.title.empty())
            add_element(out, "title", text(entry.title));
        if (!entry.artist.empty())
            add_element(out, "creator", text(entry.artist));
        if (std::string art = entry.album_art;
            !art.empty() && !upnp::bound_reference(art) && upnp::is_clean_xml_bytes(art))
            add_element(out, "image", art);
        if (!entry.album.empty())
            add_element(out, "album", text(entry.album));
        const std::int64_t number = upnp::numeric_track_number(entry.track_number);
        if (number > 0 && number != upnp::NO_TRACK_NUMBER)
            add_element(out, "trackNum", std::to_string(number));
        if (const std::int64_t milliseconds = duration_milliseconds(entry.duration);
            milliseconds > 0)
            add_element(out, "duration", std::to_string(milliseconds));
        out += "    </track>\n";
    }
    out += "  </trackList>\n</playlist>\n";
    return out;
}

} // namespace core
