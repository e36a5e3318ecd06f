#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct XML_ParserStruct;

namespace upnp {

class XmlHandler;

// A block this large is fresh memory that is written once from end to end (a big folder's
// answer runs to tens of megabytes, its entries to about half as much again). Asked for in huge
// pages, it costs one fault per 2 MiB rather than one per 4 KiB, which on a virtual machine is
// a large part of writing it (checked: 10 us a fault here). Where the system has no such pages
// the advice changes nothing.
inline constexpr std::size_t LARGE_BLOCK = std::size_t{8} << 20;
// Advises huge pages for the whole 2 MiB pages inside a block of at least LARGE_BLOCK bytes.
void advise_huge_pages(void* block, std::size_t size);

// One pass over a document that is written straight into the parser's own buffer as it is
// produced, so the text is never held twice: the DIDL-Lite of a Browse answer arrives as over
// a million small pieces (every entity splits it) and is read right after. A document past
// the room made for it is parsed in pieces as it comes.
class XmlFeed {
  public:
    // As xml_parse: encoding nullptr honours the document's declaration.
    XmlFeed(const char* encoding, XmlHandler& handler);
    ~XmlFeed();
    XmlFeed(const XmlFeed&) = delete;
    XmlFeed& operator=(const XmlFeed&) = delete;

    // Room for this many bytes in one block (address space: pages are touched as text arrives).
    void reserve(std::size_t capacity);
    void append(const char* data, std::size_t size) {
        if (size > capacity_ - size_)
            return append_in_pieces(data, size);
        if (size == 1)
            room_[size_] = *data; // entities arrive one character at a time
        else if (size > 0)
            std::memcpy(room_ + size_, data, size);
        size_ += size;
        appended_ += size;
    }
    bool empty() const { return appended_ == 0; }
    // Room to write at least `size` bytes into directly; `commit` then says how many were.
    char* room_for(std::size_t size) {
        reserve(size);
        return room_ + size_;
    }
    void commit(std::size_t size) {
        size_ += size;
        appended_ += size;
    }
    // Forgets what was appended; false when part of it has gone to the parser already.
    bool discard();
    // What was appended and has not gone to the parser yet. A view of it taken before finish
    // stays readable for as long as the feed lives: the parser keeps its buffer.
    std::string_view pending() const { return {room_, size_}; }
    // Parses what is left as the document's end. Throws as xml_parse does.
    void finish();
    // neutralise_forbidden_references over what is pending.
    void neutralise_forbidden_references();
    // Set by whoever filled the feed: its text was found plain (scan_xml_bytes), so what is read
    // from it needs no cleaning beyond its length.
    bool plain_text = false;

  private:
    void append_in_pieces(const char* data, std::size_t size);
    void parse_room(bool last);
    struct Parser;
    std::unique_ptr<Parser> parser_;
    char* room_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t appended_ = 0;
    bool parsed_ = false;
};

// Appends the character data of text that a pass over its document already found well-formed,
// when the text is plain: no markup, no carriage return (the parser would turn it into a line
// feed) and no entity beyond the five predefined and character references. Returns false on
// anything else, which only the parser can read; part of the text may have been appended then.
bool append_plain_text(std::string_view text, XmlFeed& out);

// Receives the events of one Expat pass. Names arrive expanded as "uri}local"
// (or a bare local name); attributes as a null-terminated name/value array.
class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual void start_element(const char* name, const char** attributes) = 0;
    virtual void end_element(const char* name) = 0;
    virtual void character_data(const char* data, int length) = 0;
    // While set, character data is appended here instead of going to character_data.
    XmlFeed* text_sink = nullptr;

  protected:
    // While a pass runs, in a handler: where the bytes of the current event begin and end in
    // the document (an empty element's end is an event of no bytes).
    std::size_t event_begin() const;
    std::size_t event_end() const;
    // Text nobody reads need not reach the handler at all: then the parser goes over it at the
    // pace of a bare pass, without a call for every piece between two entities.
    void want_text(bool wanted);

  private:
    friend class XmlPass;
    XML_ParserStruct* parser_ = nullptr;
};

// Expat's guard against entity-expansion bombs, set far below its defaults (a hundredfold past
// 8 MiB) for every document: real descriptions, SOAP answers and DIDL-Lite use no entities of
// their own, so their expansion stays near 1. Past the threshold a document whose entities make
// it more than this many times its size is refused with an error that says so.
inline constexpr float XML_MAX_AMPLIFICATION = 4.0f;
inline constexpr unsigned long long XML_AMPLIFICATION_THRESHOLD = 1ULL << 20;

// Appends to an element's text while it holds less than `limit` bytes (MAX_ELEMENT_TEXT_BYTES
// unless given); the rest is dropped, so no element, however its entities expand, grows past it.
void append_bounded(std::string& text, const char* data, std::size_t length, std::size_t limit);
void append_bounded(std::string& text, const char* data, std::size_t length);

// Character references to a code point XML forbids ("&#7;", "&#xFFFE;", "&#0;") rewritten in
// place as U+FFFD: the parser would refuse the whole document for one of them. Returns the new
// size, never larger. Other text, malformed references included, is left as it is.
std::size_t neutralise_forbidden_references(char* text, std::size_t size);
void neutralise_forbidden_references(std::string& text);

// One namespace-aware pass over a document. encoding nullptr honours the document's
// declaration (bytes); "UTF-8" reads already decoded text whatever it declares.
// Throws upnp::Error with the parser's message, line and column; loads nothing external.
void xml_parse(std::string_view data, const char* encoding, XmlHandler& handler);

// The local part of a name as xml_parse hands it over ("uri}local") or as "{uri}local".
std::string_view expat_local_name(const char* name);

// A parsed document kept flat (no per-node allocation chain, no recursion on
// destruction), so any nesting depth the parser accepts is safe to hold.
struct XmlNode {
    std::string tag; // "{uri}local" or "local"
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text; // character data before the first child element, untrimmed
    std::int32_t first_child = -1;
    std::int32_t last_child = -1;
    std::int32_t next_sibling = -1;
};

class XmlDocument;

// A read-only view of one element; valid while its document lives.
class Element {
  public:
    Element(const XmlDocument* document, std::int32_t index) : doc_(document), index_(index) {}
    const std::string& tag() const;
    const std::string& text() const;
    // Value of the attribute without namespace called name, or "" when absent.
    std::string attribute(std::string_view name) const;
    bool has_attribute(std::string_view name) const;
    std::vector<Element> children() const;
    std::int32_t index() const { return index_; }

  private:
    const XmlDocument* doc_;
    std::int32_t index_;
};

class XmlDocument {
  public:
    static XmlDocument parse(std::string_view data, const char* encoding);
    Element root() const { return Element(this, 0); }
    const std::vector<XmlNode>& nodes() const { return nodes_; }

  private:
    std::vector<XmlNode> nodes_;
    friend class TreeBuilder;
};

// XML escaping of a SOAP argument value: & < > " ' in that order, nothing else.
std::string xml_escape(std::string_view value);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

} // namespace upnp
