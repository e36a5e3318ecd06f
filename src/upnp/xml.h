#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace upnp {

// Text gathered from many small pieces into one block, grown rarely: the fast path for a long
// text that reaches a handler as a great many character-data callbacks.
class TextBuffer {
  public:
    void reserve(std::size_t capacity);
    void append(const char* data, std::size_t size) {
        if (size > capacity_ - size_)
            grow(size);
        if (size == 1)
            data_[size_] = *data; // entities arrive one character at a time
        else if (size > 0)
            std::memcpy(data_.get() + size_, data, size);
        size_ += size;
    }
    std::string_view view() const { return {data_.get(), size_}; }
    bool empty() const { return size_ == 0; }

  private:
    void grow(std::size_t more);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Receives the events of one Expat pass. Names arrive expanded as "uri}local"
// (or a bare local name); attributes as a null-terminated name/value array.
class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual void start_element(const char* name, const char** attributes) = 0;
    virtual void end_element(const char* name) = 0;
    virtual void character_data(const char* data, int length) = 0;
    // While set, character data is appended here instead of going to character_data.
    TextBuffer* text_sink = nullptr;
};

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
