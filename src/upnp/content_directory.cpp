#include "upnp/content_directory.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>

#include "upnp/constants.h"
#include "upnp/log.h"
#include "upnp/media_values.h"
#include "upnp/protocol.h"
#include "upnp/text.h"
#include "upnp/xml.h"

namespace upnp {

namespace {

// The attribute without namespace called name: with namespace processing on, Expat hands
// prefixed attributes over as "uri}local", so a plain name can only be an unprefixed one.
const char* plain_attribute(const char** attributes, const char* name) {
    for (const char** a = attributes; *a; a += 2)
        if (std::strcmp(a[0], name) == 0)
            return a[1];
    return nullptr;
}

// The four fields of a protocolInfo ("http-get:*:audio/flac:DLNA.ORG_PN=..."); the last keeps
// any further colons.
struct ProtocolFields {
    std::string_view protocol;
    std::string_view network;
    std::string_view mime;
    std::string_view info;
};

ProtocolFields protocol_fields(std::string_view text) {
    ProtocolFields fields;
    std::string_view* parts[] = {&fields.protocol, &fields.network, &fields.mime};
    for (std::string_view* part : parts) {
        const auto colon = text.find(':');
        *part = trim_space(text.substr(0, colon));
        text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    }
    fields.info = trim_space(text);
    return fields;
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    // Equal bytes first: every item of a folder names the same few protocols, mostly in one case.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return x == y || std::tolower(static_cast<unsigned char>(x)) ==
                                    std::tolower(static_cast<unsigned char>(y));
           });
}

// The MIME type without its parameters ("audio/L16;rate=44100" -> "audio/L16").
std::string_view mime_type(std::string_view mime) {
    return trim_space(mime.substr(0, mime.find(';')));
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           same_text_ignoring_case(text.substr(0, prefix.size()), prefix);
}

bool is_image(const MediaResource& res) {
    return starts_with_ignoring_case(mime_type(protocol_fields(res.protocol_info).mime), "image/");
}

// The DLNA.ORG_PN of a protocolInfo's fourth field, or "" when it names none.
std::string_view dlna_profile(std::string_view info) {
    while (!info.empty()) {
        const auto semicolon = info.find(';');
        const std::string_view flag = trim_space(info.substr(0, semicolon));
        if (flag.starts_with("DLNA.ORG_PN="))
            return flag.substr(12);
        info =
            semicolon == std::string_view::npos ? std::string_view() : info.substr(semicolon + 1);
    }
    return {};
}

// Whether a Sink entry accepts a resource: same protocol, same MIME type ("*" for any, "audio/*"
// for any of a kind), the same DLNA profile when both name one.
bool sink_accepts(const ProtocolFields& sink, const ProtocolFields& res) {
    if (sink.protocol != "*" && !same_text_ignoring_case(sink.protocol, res.protocol))
        return false;
    const std::string_view sink_mime = mime_type(sink.mime);
    const std::string_view res_mime = mime_type(res.mime);
    if (sink_mime != "*") {
        if (sink_mime.ends_with("/*")) {
            if (!starts_with_ignoring_case(res_mime, sink_mime.substr(0, sink_mime.size() - 1)))
                return false;
        } else if (!same_text_ignoring_case(sink_mime, res_mime)) {
            return false;
        }
    }
    const std::string_view sink_profile = dlna_profile(sink.info);
    const std::string_view res_profile = dlna_profile(res.info);
    return sink_profile.empty() || res_profile.empty() || sink_profile == res_profile;
}

// An absolute http(s) URL without brackets: one that make_absolute keeps exactly as it is, told
// apart without its general parse (every item of a big folder names one).
bool plain_http_url(std::string_view url) {
    return (url.starts_with("http://") || url.starts_with("https://")) &&
           std::none_of(url.begin(), url.end(), [](char c) { return c == '[' || c == ']'; });
}

// Builds entries straight from the parser's events: no tree is kept, so a folder of tens of
// thousands of entries costs one pass and the records themselves.
class DidlReader : public XmlHandler {
  public:
    DidlReader(const std::string& base_url, std::vector<MediaEntry>& out,
               std::size_t max_entries = SIZE_MAX)
        : base_url_(base_url), out_(out), max_entries_(max_entries),
          check_art_(!points_at_loopback(base_url)) {}

    ~DidlReader() override {
        if (art_refused_ > 0)
            log_line(LogArea::Browse, LogLevel::Warning, [&] {
                return "The server at " + base_url_ + " named album art on this machine for " +
                       std::to_string(art_refused_) + " entries; it was left out";
            });
    }

    void start_element(const char* name, const char** attributes) override {
        ++depth_;
        if (depth_ == 2)
            start_entry(name, attributes);
        else if (depth_ == 3)
            start_field(name, attributes);
        else if (depth_ == 4)
            field_child_seen_ = true; // text after a child element is not the field's text
    }

    void end_element(const char*) override {
        if (depth_ == 3) {
            apply_field();
        } else if (depth_ == 2) {
            MediaEntry& entry = out_.back();
            if (artist_rank_ == 0)
                entry.artist = std::move(creator_);
            bound(entry);
            pick_resource(entry);
        }
        --depth_;
    }

    void character_data(const char* data, int length) override {
        if (depth_ == 3 && !field_child_seen_)
            append_bounded(*target_, data, static_cast<std::size_t>(length));
    }

  private:
    enum class Field { Other, Title, Class, Artist, Creator, Album, Track, Disc, Art, Res };

    // By length first: every comparison is then of a size known here, a few loads rather than
    // a call, for each of the ten or so fields of every entry.
    static Field field_of(std::string_view local) {
        switch (local.size()) {
        case 3:
            return local == "res" ? Field::Res : Field::Other;
        case 5:
            return local == "title"   ? Field::Title
                   : local == "class" ? Field::Class
                   : local == "album" ? Field::Album
                                      : Field::Other;
        case 6:
            return local == "artist" ? Field::Artist : Field::Other;
        case 7:
            return local == "creator" ? Field::Creator : Field::Other;
        case 11:
            return local == "albumArtURI" ? Field::Art : Field::Other;
        case 18:
            return local == "originalDiscNumber" ? Field::Disc : Field::Other;
        case 19:
            return local == "originalTrackNumber" ? Field::Track : Field::Other;
        default:
            return Field::Other;
        }
    }

    // The entry is built where it stays: a folder's entries are the bulk of its memory, and
    // building each once in place spares moving it there.
    void start_entry(const char* name, const char** attributes) {
        // Stops while parsing, so a huge answer is refused before its entries pile up.
        if (out_.size() >= max_entries_)
            throw Error("The folder holds more than " + std::to_string(max_entries_) +
                        " entries; Tovalis lists no more than that");
        MediaEntry& entry = out_.emplace_back();
        artist_rank_ = 0;
        creator_.clear();
        entry.entry_type = expat_local_name(name);
        for (const char** a = attributes; *a; a += 2) {
            // Prefixed attributes arrive as "uri}local": a plain name is an unprefixed one.
            if (std::strcmp(a[0], "id") == 0)
                entry.object_id = a[1];
            else if (std::strcmp(a[0], "parentID") == 0)
                entry.parent_id = a[1];
        }
    }

    void start_field(const char* name, const char** attributes) {
        MediaEntry& entry = out_.back();
        field_ = field_of(expat_local_name(name));
        field_child_seen_ = false;
        // Plain fields take their text straight into the entry (a later duplicate replaces
        // it, as the last one read always did); the others need it whole first.
        target_ = direct_target(entry);
        target_->clear();
        if (field_ == Field::Artist) {
            // Compilations name the album's artist beside the track's own, as another
            // upnp:artist with a role (Gerbera: role="AlbumArtist", after the track's);
            // other servers name the track's as role="Performer".
            const char* role = plain_attribute(attributes, "role");
            const char* own_role = entry.is_container() ? "AlbumArtist" : "Performer";
            artist_field_rank_ = !role || !*role ? 3 : std::strcmp(role, own_role) == 0 ? 2 : 1;
        } else if (field_ == Field::Res && entry.resources.size() < MAX_RESOURCES_PER_ENTRY) {
            // Read into its place; dropped again at its end when it names no URI.
            MediaResource& res = entry.resources.emplace_back();
            read_res_attributes(res, attributes);
            target_ = &res.uri;
        }
    }

    static void read_res_attributes(MediaResource& res, const char** attributes) {
        // First of each name, as a lookup by name finds it.
        bool seen[4] = {};
        std::string* fields[4] = {&res.protocol_info, &res.duration, &res.size, &res.bitrate};
        static constexpr const char* NAMES[4] = {"protocolInfo", "duration", "size", "bitrate"};
        for (const char** a = attributes; *a; a += 2)
            for (int i = 0; i < 4; ++i)
                if (!seen[i] && std::strcmp(a[0], NAMES[i]) == 0) {
                    seen[i] = true;
                    *fields[i] = a[1];
                    break;
                }
    }

    std::string* direct_target(MediaEntry& entry) {
        switch (field_) {
        case Field::Title:
            return &entry.title;
        case Field::Class:
            return &entry.upnp_class;
        case Field::Album:
            return &entry.album;
        case Field::Track:
            return &entry.track_number;
        case Field::Disc:
            return &entry.disc_number;
        case Field::Art:
            return &entry.album_art;
        default:
            return &text_;
        }
    }

    void apply_field() {
        MediaEntry& entry = out_.back();
        switch (field_) {
        case Field::Title:
        case Field::Class:
        case Field::Album:
        case Field::Track:
        case Field::Disc:
            break; // read in place
        case Field::Artist:
            // The first plain upnp:artist, else the first with the object's own role (a track's
            // Performer, an album's AlbumArtist), else the last of any other role. Servers put
            // "Unknown" in dc:creator beside the real artist, so dc:creator counts only
            // without any upnp:artist.
            if (!text_.empty() && (artist_field_rank_ > artist_rank_ ||
                                   (artist_field_rank_ == 1 && artist_rank_ == 1))) {
                entry.artist = std::move(text_);
                artist_rank_ = artist_field_rank_;
            }
            break;
        case Field::Creator:
            if (creator_.empty())
                creator_ = std::move(text_);
            break;
        case Field::Art:
            if (!plain_http_url(entry.album_art))
                entry.album_art = make_absolute(base_url_, std::move(entry.album_art));
            break;
        case Field::Res:
            // A res without text cannot be fetched: it does not count.
            if (target_ != &text_ && target_->empty())
                entry.resources.pop_back();
            break;
        case Field::Other:
            break;
        }
    }

    // The track is the first audio resource; without one, the first that is not a picture
    // (a video, or a res whose protocolInfo says nothing).
    static void pick_resource(MediaEntry& entry) {
        const auto& all = entry.resources;
        auto chosen = std::find_if(all.begin(), all.end(), is_http_audio);
        if (chosen == all.end())
            chosen = std::find_if(all.begin(), all.end(),
                                  [](const MediaResource& res) { return !is_image(res); });
        if (chosen == all.end())
            return;
        entry.resource = chosen->uri;
        entry.duration = chosen->duration;
        entry.protocol_info = chosen->protocol_info;
    }

  public:
    // The document's text was found plain (scan_xml_bytes): only lengths need checking.
    void set_plain(bool plain) { plain_ = plain; }

  private:
    // Every text of the entry fit to show, every reference usable or gone. A folder of 20,000
    // plain entries pays only for the length checks.
    void bound(MediaEntry& entry) {
        const auto fit = [&](std::string& text, std::size_t cap) {
            if (!plain_ || text.size() > cap)
                bound_device_text(text, cap);
        };
        const auto keep_usable = [&](std::string& reference) {
            if (!plain_ || reference.size() > MAX_URL_BYTES)
                bound_reference(reference);
        };
        fit(entry.entry_type, MAX_VALUE_BYTES);
        fit(entry.title, MAX_TITLE_BYTES);
        fit(entry.artist, MAX_TITLE_BYTES);
        fit(entry.album, MAX_TITLE_BYTES);
        fit(entry.upnp_class, MAX_VALUE_BYTES);
        fit(entry.track_number, MAX_VALUE_BYTES);
        fit(entry.disc_number, MAX_VALUE_BYTES);
        fit(entry.parent_id, MAX_VALUE_BYTES);
        for (MediaResource& res : entry.resources) {
            fit(res.duration, MAX_VALUE_BYTES);
            // Only a minus or hours of three digits and more can make a time dishonest.
            const std::string& d = res.duration;
            if ((d.find('-') != std::string::npos || d.find(':') > 2) && !is_honest_time(d))
                res.duration.clear();
            fit(res.size, MAX_VALUE_BYTES);
            fit(res.bitrate, MAX_VALUE_BYTES);
            keep_usable(res.uri);
            keep_usable(res.protocol_info);
        }
        std::erase_if(entry.resources, [](const MediaResource& res) { return res.uri.empty(); });
        keep_usable(entry.album_art);
        if (check_art_ && !device_url_allowed(entry.album_art, base_url_)) {
            entry.album_art.clear();
            ++art_refused_;
        }
    }

    const std::string& base_url_;
    std::vector<MediaEntry>& out_;
    std::size_t max_entries_;
    bool plain_ = false;
    bool check_art_; // the server is not on this machine: its art may not be either
    std::size_t art_refused_ = 0;
    int depth_ = 0;
    Field field_ = Field::Other;
    std::string text_;
    std::string* target_ = &text_; // where the field's text goes
    bool field_child_seen_ = false;
    // How well an upnp:artist names the object: 3 plain, 2 the object's own role, 1 another
    // role; artist_rank_ is that of the artist kept so far (0: none yet).
    int artist_field_rank_ = 0;
    int artist_rank_ = 0;
    std::string creator_; // the first non-empty dc:creator, for an object without upnp:artist
};

// Picks the first Result, NumberReturned and TotalMatches out of a Browse answer, as
// xml_response_values does. Result holds the DIDL-Lite escaped, and its text is most of the
// answer: over a million pieces split by entities. Where it is plain escaped text, the parser
// goes over it without handing out the pieces and only its place is kept, to be unescaped
// straight into the DIDL-Lite parser's buffer afterwards. Otherwise (markup or other entities
// in it) the parser's own pieces are gathered, on a pass of their own.
class BrowseAnswerReader : public XmlHandler {
  public:
    BrowseAnswerReader(XmlFeed& result, bool gather) : result_(result), gather_(gather) {}
    // The text the pass goes over, where the Result's place is read from afterwards.
    void read_from(std::string_view answer) { answer_ = answer; }

    void start_element(const char* name, const char**) override {
        if (!open_.empty()) {
            open_.back().child_seen = true;
            if (open_.back().what == What::Result && !gather_) {
                plain_ = false;
                want_text(true);
            }
        }
        text_sink = nullptr; // only the text before the first child counts
        What what = What::Other;
        const std::string_view local = expat_local_name(name);
        if (!result_found_ && local == "Result") {
            result_found_ = true;
            what = What::Result;
            if (gather_) {
                result_.reserve(answer_.size());
                text_sink = &result_;
            } else {
                result_begin_ = event_end();
                want_text(false);
            }
        } else if (!returned_found_ && local == "NumberReturned") {
            returned_found_ = true;
            what = What::Returned;
        } else if (!total_found_ && local == "TotalMatches") {
            total_found_ = true;
            what = What::Total;
        }
        open_.push_back({what, false});
    }

    void end_element(const char*) override {
        if (open_.back().what == What::Result && !gather_) {
            result_end_ = std::max(event_begin(), result_begin_); // <Result/> ends where it began
            want_text(true);
        }
        open_.pop_back();
        text_sink = nullptr;
    }

    void character_data(const char* data, int length) override {
        const Open& top = open_.back();
        if (top.child_seen)
            return;
        if (top.what == What::Total)
            total_.append(data, static_cast<std::size_t>(length));
        else if (top.what == What::Returned)
            returned_.append(data, static_cast<std::size_t>(length));
    }

    // After the pass: the Result text into its parser's buffer, unless only gathering reads it.
    bool result_taken() {
        if (gather_ || !plain_)
            return gather_;
        const std::string_view text = answer_.substr(result_begin_, result_end_ - result_begin_);
        result_.reserve(text.size());
        if (append_plain_text(text, result_))
            return true;
        result_.discard();
        return false;
    }

    const std::string& total() const { return total_; }
    const std::string& returned() const { return returned_; }

  private:
    enum class What { Other, Result, Returned, Total };
    struct Open {
        What what;
        bool child_seen;
    };
    std::string_view answer_;
    XmlFeed& result_;
    bool gather_;
    bool plain_ = true;
    std::size_t result_begin_ = 0;
    std::size_t result_end_ = 0;
    std::string total_;
    std::string returned_;
    bool result_found_ = false;
    bool returned_found_ = false;
    bool total_found_ = false;
    std::vector<Open> open_;
};

} // namespace

bool is_http_audio(const MediaResource& resource) {
    const ProtocolFields fields = protocol_fields(resource.protocol_info);
    return same_text_ignoring_case(fields.protocol, "http-get") &&
           starts_with_ignoring_case(mime_type(fields.mime), "audio/");
}

const MediaResource* choose_resource(const MediaEntry& entry,
                                     const std::vector<std::string>& sink) {
    std::vector<ProtocolFields> accepted;
    accepted.reserve(sink.size());
    for (const std::string& text : sink)
        accepted.push_back(protocol_fields(text));
    for (const MediaResource& res : entry.resources) {
        const ProtocolFields fields = protocol_fields(res.protocol_info);
        // Pictures are never the track, nor is what names no MIME type (a Kodi
        // "xbmc.org:*:album.thumb:*"), whatever a Sink of "*" would take.
        if (is_image(res) || mime_type(fields.mime).find('/') == std::string_view::npos)
            continue;
        for (const ProtocolFields& entry_of_sink : accepted)
            if (sink_accepts(entry_of_sink, fields))
                return &res;
    }
    const auto audio = std::find_if(entry.resources.begin(), entry.resources.end(), is_http_audio);
    return audio == entry.resources.end() ? nullptr : &*audio;
}

std::string didl_metadata(const MediaEntry& item, const MediaResource& res) {
    std::string didl = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                       "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";
    didl += "<item id=\"" + xml_escape(item.object_id) + "\" parentID=\"" +
            xml_escape(item.parent_id.empty() ? "-1" : item.parent_id) + "\" restricted=\"1\">";
    const auto element = [&](const char* name, const std::string& text) {
        if (!text.empty())
            didl += std::string("<") + name + ">" + xml_escape(text) + "</" + name + ">";
    };
    didl += "<dc:title>" + xml_escape(item.title) + "</dc:title>";
    element("upnp:artist", item.artist);
    element("dc:creator", item.artist);
    element("upnp:album", item.album);
    element("upnp:albumArtURI", item.album_art);
    // The number is an integer there; servers send "3/12" as often as "3".
    const std::int64_t track = numeric_track_number(item.track_number);
    if (track != NO_TRACK_NUMBER)
        element("upnp:originalTrackNumber", std::to_string(track));
    element("upnp:class", item.upnp_class.empty() ? std::string("object.item.audioItem.musicTrack")
                                                  : item.upnp_class);
    didl += "<res protocolInfo=\"" + xml_escape(res.protocol_info) + "\"";
    if (!res.duration.empty())
        didl += " duration=\"" + xml_escape(res.duration) + "\"";
    if (!res.size.empty())
        didl += " size=\"" + xml_escape(res.size) + "\"";
    didl += ">" + xml_escape(res.uri) + "</res></item></DIDL-Lite>";
    return didl;
}

bool holds_music_albums(const std::vector<MediaEntry>& children) {
    constexpr std::string_view MUSIC_ALBUM = "object.container.album.musicAlbum";
    for (const auto& child : children)
        if (child.is_container() &&
            child.upnp_class.compare(0, MUSIC_ALBUM.size(), MUSIC_ALBUM) == 0)
            return true;
    return false;
}

std::vector<MediaEntry> parse_didl(std::string_view didl, const std::string& content_dir_url) {
    std::vector<MediaEntry> entries;
    DidlReader reader(content_dir_url, entries);
    std::string text(didl);
    neutralise_forbidden_references(text);
    // Already decoded text: an encoding in its own declaration must not change the reading.
    xml_parse(text, "UTF-8", reader);
    return entries;
}

std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id) {
    return browse(content_dir_url, object_id, MAX_BROWSE_ENTRIES);
}

std::size_t next_browse_page(std::size_t page, double seconds) {
    const std::size_t grown = std::min(page * BROWSE_PAGE_GROWTH, BROWSE_MAX_PAGE);
    std::size_t next = grown;
    if (seconds > 0) {
        const double aimed = static_cast<double>(page) * BROWSE_PAGE_SECONDS / seconds;
        if (aimed < static_cast<double>(grown))
            next = static_cast<std::size_t>(aimed);
    }
    return std::clamp(next, BROWSE_MIN_PAGE, BROWSE_MAX_PAGE);
}

std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id,
                               const BrowsePage& on_page) {
    return browse(content_dir_url, object_id, MAX_BROWSE_ENTRIES, next_browse_page, on_page);
}

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// Room for the entries an answer says it holds, so that they are not moved again and again as
// the list grows; the claim is believed only as far as the answer's size makes it possible.
void reserve_for(std::vector<MediaEntry>& entries, const std::string& returned,
                 std::size_t answer_size, std::size_t max_entries) {
    constexpr std::size_t SHORTEST_ENTRY = 32; // "&lt;item&gt;&lt;/item&gt;" and some
    const auto claimed = read_integer(trim_space(returned));
    if (!claimed || *claimed <= 0 || entries.size() >= max_entries)
        return;
    const std::size_t room = std::min({static_cast<std::size_t>(*claimed),
                                       answer_size / SHORTEST_ENTRY, max_entries - entries.size()});
    // Pages after the first still grow the list by doubling at least: one page's worth at a
    // time would move every entry again for every page.
    if (entries.size() + room <= entries.capacity())
        return;
    std::size_t capacity = std::max(entries.size() + room, 2 * entries.capacity());
    // A large list reaches one huge page further, so that its last entries lie inside the pages
    // asked for rather than on 4 KiB pages past them (checked: about 350 faults fewer for 20,000
    // entries); what is never written of that page costs address space only.
    if (capacity * sizeof(MediaEntry) >= LARGE_BLOCK)
        capacity += HUGE_PAGE / sizeof(MediaEntry);
    entries.reserve(capacity);
    advise_huge_pages(entries.data() + entries.size(),
                      (entries.capacity() - entries.size()) * sizeof(MediaEntry));
}

// The arguments of one page's request: from the first entry not yet read, at most count.
using PageArguments = std::function<Arguments(std::size_t start, std::size_t count)>;

// Browse and Search answer alike (Result, NumberReturned, TotalMatches) and page alike.
std::vector<MediaEntry> collect_pages(const std::string& content_dir_url, const char* action,
                                      const PageArguments& arguments_for, std::size_t max_entries,
                                      const BrowsePageSizer& next_page, const BrowsePage& on_page,
                                      const BrowseProgressed& on_progress = {}) {
    using clock = std::chrono::steady_clock;
    std::vector<MediaEntry> entries;
    std::size_t page = BROWSE_PAGE_SIZE;
    for (std::size_t request = 1;; ++request) {
        const Arguments arguments = arguments_for(entries.size(), page);
        const std::size_t before = entries.size();
        DidlReader reader(content_dir_url, entries, max_entries);
        // Already decoded text: an encoding in its own declaration must not change the reading.
        XmlFeed didl("UTF-8", reader);
        BrowseAnswerReader values(didl, false);
        // The answer of announced length arrives straight in its parser's buffer.
        XmlFeed soap("UTF-8", values);
        const auto started = clock::now();
        const std::string body =
            soap_request(content_dir_url, CONTENT_SERVICE, action, arguments, SOAP_LIMITS, &soap);
        const double seconds = std::chrono::duration<double>(clock::now() - started).count();
        const std::string_view answer = soap.empty() ? std::string_view(body) : soap.pending();
        values.read_from(answer);
        if (soap.empty())
            xml_parse(answer, "UTF-8", values);
        else
            soap.finish();
        if (!values.result_taken()) {
            BrowseAnswerReader gathering(didl, true);
            gathering.read_from(answer);
            xml_parse(answer, "UTF-8", gathering);
        }
        if (didl.empty())
            return entries;
        reserve_for(entries, values.returned(), answer.size(), max_entries);
        // "&#7;" in one title would make the parser refuse the whole folder; without a '#' in the
        // answer there is no reference at all.
        const bool plain = !soap.empty() && soap.plain_text;
        if (!plain)
            didl.neutralise_forbidden_references();
        reader.set_plain(plain);
        didl.finish();
        if (on_page)
            on_page(entries, before);
        // Ask again from where this answer ended until TotalMatches is reached: besides our
        // page, servers cap an answer themselves (MiniDLNA at about 2 MiB) and say so only
        // there. A server that cannot count reports 0 (or nothing): then only a full page
        // suggests more.
        const std::size_t got = entries.size() - before;
        const auto total = read_integer(trim_space(values.total()));
        const bool more =
            total && *total > 0 ? *total > static_cast<std::int64_t>(entries.size()) : got >= page;
        const bool again = more && got > 0 && request < MAX_BROWSE_REQUESTS;
        if (on_progress)
            on_progress({entries.size(), total && *total > 0 ? static_cast<std::size_t>(*total) : 0,
                         again});
        if (!again)
            return entries;
        page = next_page(page, seconds);
    }
}

} // namespace

namespace {

PageArguments browse_arguments(const std::string& object_id) {
    return [&object_id](std::size_t start, std::size_t count) {
        return Arguments{
            {"ObjectID", object_id},
            {"BrowseFlag", "BrowseDirectChildren"},
            {"Filter", "*"},
            {"StartingIndex", std::to_string(start)},
            {"RequestedCount", std::to_string(count)},
            {"SortCriteria", ""},
        };
    };
}

} // namespace

std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id,
                               std::size_t max_entries, const BrowsePageSizer& next_page,
                               const BrowsePage& on_page) {
    return collect_pages(content_dir_url, "Browse", browse_arguments(object_id), max_entries,
                         next_page, on_page);
}

std::vector<MediaEntry> browse(const std::string& content_dir_url, const std::string& object_id,
                               std::size_t max_entries, const BrowseProgressed& on_progress) {
    return collect_pages(content_dir_url, "Browse", browse_arguments(object_id), max_entries,
                         next_browse_page, {}, on_progress);
}

std::vector<std::string> search_capabilities(const std::string& content_dir_url) {
    const std::string answer =
        soap_request(content_dir_url, CONTENT_SERVICE, "GetSearchCapabilities", {});
    const std::string caps = xml_response_values(answer, {"SearchCaps"}, MAX_ELEMENT_TEXT_BYTES)[0];
    std::vector<std::string> properties;
    std::size_t from = 0;
    while (from <= caps.size()) {
        std::size_t comma = caps.find(',', from);
        if (comma == std::string::npos)
            comma = caps.size();
        std::string property(trim_space(std::string_view(caps).substr(from, comma - from)));
        bound_reference(property); // sent back as it is: kept whole or dropped
        if (!property.empty())
            properties.push_back(std::move(property));
        from = comma + 1;
    }
    return properties;
}

std::string search_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string contains_criteria(const std::vector<std::string>& properties, std::string_view text) {
    const std::string literal = search_literal(text);
    std::string criteria;
    for (const auto& property : properties) {
        if (!criteria.empty())
            criteria += " or ";
        criteria += property + " contains " + literal;
    }
    return criteria;
}

std::vector<MediaEntry> search(const std::string& content_dir_url, const std::string& container_id,
                               const std::string& criteria, const BrowsePage& on_page) {
    return search(content_dir_url, container_id, criteria, MAX_BROWSE_ENTRIES, next_browse_page,
                  on_page);
}

std::vector<MediaEntry> search(const std::string& content_dir_url, const std::string& container_id,
                               const std::string& criteria, std::size_t max_entries,
                               const BrowsePageSizer& next_page, const BrowsePage& on_page) {
    const auto arguments_for = [&](std::size_t start, std::size_t count) {
        return Arguments{
            {"ContainerID", container_id},
            {"SearchCriteria", criteria},
            {"Filter", "*"},
            {"StartingIndex", std::to_string(start)},
            {"RequestedCount", std::to_string(count)},
            {"SortCriteria", ""},
        };
    };
    return collect_pages(content_dir_url, "Search", arguments_for, max_entries, next_page, on_page);
}

} // namespace upnp
