#include "upnp/xml.h"

// Debian's Expat is built with DTD support; its header declares the entity-expansion guards only
// when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "upnp/error.h"
#include "upnp/text.h"

namespace upnp {

namespace {

// A document in memory goes to Expat in one final call: every call that is not the last makes
// Expat rescan what it consumed to keep its line and column, which costs about a fifth of a
// bare pass (checked: 15.6 MB SOAP answer, 125 ms CPU whole against 180 ms in 64 KiB pieces).
// Only a document past what one call takes is fed in pieces.
constexpr std::size_t LARGEST_CALL = INT_MAX;

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

} // namespace

void advise_huge_pages(void* block, std::size_t size) {
    if (size < LARGE_BLOCK)
        return;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const auto start = (at + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const auto end = (at + size) & ~(HUGE_PAGE - 1);
    if (end > start)
        (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

namespace {

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// A handler's exception must not unwind through Expat's C frames: it is kept here, the parser
// is stopped, and xml_parse throws it once Expat has returned.
struct Pass {
    XmlHandler* handler;
    XML_Parser parser;
    std::exception_ptr failure;
};

template <typename Call> void guarded(void* user, Call&& call) {
    auto* pass = static_cast<Pass*>(user);
    if (pass->failure)
        return;
    try {
        call(*pass->handler);
    } catch (...) {
        pass->failure = std::current_exception();
        XML_StopParser(pass->parser, XML_FALSE);
    }
}

extern "C" void on_start(void* user, const XML_Char* name, const XML_Char** attributes) {
    guarded(user, [&](XmlHandler& h) { h.start_element(name, attributes); });
}
extern "C" void on_end(void* user, const XML_Char* name) {
    guarded(user, [&](XmlHandler& h) { h.end_element(name); });
}
extern "C" void on_text(void* user, const XML_Char* data, int length) {
    auto* pass = static_cast<Pass*>(user);
    if (XmlFeed* sink = pass->handler->text_sink; sink && !pass->failure) {
        guarded(user, [&](XmlHandler&) { sink->append(data, static_cast<std::size_t>(length)); });
        return;
    }
    guarded(user, [&](XmlHandler& h) { h.character_data(data, length); });
}

[[noreturn]] void throw_parse_error(XML_Parser parser) {
    std::string text = "XML error: ";
    switch (XML_GetErrorCode(parser)) {
    case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
        text += "the document's entities expand it more than " +
                std::to_string(static_cast<int>(XML_MAX_AMPLIFICATION)) + " times; it was refused";
        break;
    case XML_ERROR_NO_MEMORY:
        text += "the document is too large to read";
        break;
    default:
        text += XML_ErrorString(XML_GetErrorCode(parser));
    }
    text += " at line " + std::to_string(XML_GetCurrentLineNumber(parser));
    text += ", column " + std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
    throw Error(text);
}

std::string expanded(const char* name) {
    // Expat hands over "uri}local"; the rest of the program reads "{uri}local".
    const char* brace = std::strchr(name, '}');
    if (!brace)
        return name;
    std::string out;
    out.reserve(std::strlen(name) + 1);
    out += '{';
    out += name;
    return out;
}

} // namespace

namespace {

std::unique_ptr<XML_ParserStruct, ParserDeleter> new_parser(const char* encoding) {
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS(encoding, '}'));
    if (!parser)
        throw Error("XML error: no room to start reading a document");
    // No external entity handler and no parameter entity parsing: nothing outside the
    // document is ever loaded.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // Every document read here comes from a device. Expat's own guard lets entities expand a
    // document a hundredfold, and only past 8 MiB: a 2 MiB description still grows to 184 MB.
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), XML_MAX_AMPLIFICATION);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(),
                                                            XML_AMPLIFICATION_THRESHOLD);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    return parser;
}

} // namespace

// Lends a handler its parser for the length of a pass.
class XmlPass {
  public:
    XmlPass(XmlHandler& handler, XML_Parser parser) : handler_(handler) {
        handler_.parser_ = parser;
    }
    ~XmlPass() { handler_.parser_ = nullptr; }
    XmlPass(const XmlPass&) = delete;
    XmlPass& operator=(const XmlPass&) = delete;

  private:
    XmlHandler& handler_;
};

std::size_t XmlHandler::event_begin() const {
    return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
}

std::size_t XmlHandler::event_end() const {
    return event_begin() + static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
}

void XmlHandler::want_text(bool wanted) {
    XML_SetCharacterDataHandler(parser_, wanted ? on_text : nullptr);
}

namespace {

void check_status(XML_Status status, const Pass& pass) {
    if (pass.failure)
        std::rethrow_exception(pass.failure);
    if (status == XML_STATUS_ERROR)
        throw_parse_error(pass.parser);
}

} // namespace

void xml_parse(std::string_view data, const char* encoding, XmlHandler& handler) {
    const auto parser = new_parser(encoding);
    Pass pass{&handler, parser.get(), nullptr};
    XML_SetUserData(parser.get(), &pass);
    const XmlPass lent(handler, parser.get());
    std::size_t offset = 0;
    do {
        const std::size_t n = std::min(LARGEST_CALL, data.size() - offset);
        const bool last = offset + n == data.size();
        check_status(XML_Parse(parser.get(), data.data() + offset, static_cast<int>(n), last),
                     pass);
        offset += n;
    } while (offset < data.size());
}

struct XmlFeed::Parser {
    std::unique_ptr<XML_ParserStruct, ParserDeleter> expat;
    Pass pass;
};

XmlFeed::XmlFeed(const char* encoding, XmlHandler& handler)
    : parser_(
          std::make_unique<Parser>(Parser{new_parser(encoding), {&handler, nullptr, nullptr}})) {
    parser_->pass.parser = parser_->expat.get();
    XML_SetUserData(parser_->expat.get(), &parser_->pass);
}

XmlFeed::~XmlFeed() = default;

void XmlFeed::reserve(std::size_t capacity) {
    if (capacity <= capacity_ - size_)
        return;
    // Expat sizes its buffer by an int; a longer document goes to it in pieces of this size.
    capacity = std::min(capacity, std::size_t{1} << 30);
    if (size_ > 0)
        parse_room(false);
    room_ = static_cast<char*>(XML_GetBuffer(parser_->expat.get(), static_cast<int>(capacity)));
    if (!room_) {
        capacity_ = 0;
        throw Error("The answer is too large to hold");
    }
    capacity_ = capacity;
    advise_huge_pages(room_, capacity_);
}

void XmlFeed::append_in_pieces(const char* data, std::size_t size) {
    // Text that outgrows its room (entities a DTD declares can make it) goes to the parser as
    // it stands, and the room is made again at least as big.
    while (size > 0) {
        if (size_ == capacity_)
            reserve(std::max(capacity_, std::size_t{1} << 16));
        const std::size_t n = std::min(size, capacity_ - size_);
        std::memcpy(room_ + size_, data, n);
        size_ += n;
        appended_ += n;
        data += n;
        size -= n;
    }
}

void XmlFeed::parse_room(bool last) {
    const std::size_t n = size_;
    size_ = 0;
    capacity_ = 0;
    room_ = nullptr;
    parsed_ = true;
    const XmlPass lent(*parser_->pass.handler, parser_->expat.get());
    check_status(XML_ParseBuffer(parser_->expat.get(), static_cast<int>(n), last), parser_->pass);
}

void XmlFeed::finish() {
    parse_room(true);
}

bool XmlFeed::discard() {
    if (parsed_)
        return false;
    size_ = 0;
    appended_ = 0;
    return true;
}

namespace {

// One digit of a character reference's number, or -1.
int reference_digit(char c, bool hex) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A character reference's number, already checked by the parser, written as UTF-8; the
// count of bytes written, 0 when it is none.
std::size_t reference_utf8(std::string_view digits, char* to) {
    const bool hex = !digits.empty() && digits[0] == 'x';
    if (hex)
        digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 8)
        return 0;
    std::uint32_t code = 0;
    for (char c : digits) {
        const int digit = reference_digit(c, hex);
        if (digit < 0)
            return 0;
        code = code * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    }
    if (code < 0x80) {
        to[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        to[0] = static_cast<char>(0xC0 | (code >> 6));
        to[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        to[0] = static_cast<char>(0xE0 | (code >> 12));
        to[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        to[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    if (code <= 0x10FFFF) {
        to[0] = static_cast<char>(0xF0 | (code >> 18));
        to[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        to[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        to[3] = static_cast<char>(0x80 | (code & 0x3F));
        return 4;
    }
    return 0;
}

} // namespace

namespace {

// Writes the character the reference at `at` ('&') stands for at `to` and moves both past it;
// false for a reference that is neither predefined nor a character reference. The parser found
// every reference well-formed: the predefined ones are told apart by their first letters, and
// only a character reference needs its end looked for.
bool unescape_reference(const char*& at, const char* end, char*& to) {
    const char* p = at + 1;
    // Sizes known here: each comparison is a load or two, where a size from a table would
    // make it a call to memcmp, over a million times for a big folder.
    const auto rest_starts = [&]<std::size_t N>(const char(&word)[N]) {
        return static_cast<std::size_t>(end - p) >= N - 1 && std::memcmp(p, word, N - 1) == 0;
    };
    const auto replace = [&](char character, std::size_t length) {
        *to++ = character;
        at = p + length;
        return true;
    };
    if (rest_starts("lt;"))
        return replace('<', 3);
    if (rest_starts("gt;"))
        return replace('>', 3);
    if (rest_starts("quot;"))
        return replace('"', 5);
    if (rest_starts("amp;"))
        return replace('&', 4);
    if (rest_starts("apos;"))
        return replace('\'', 5);
    const char* semi = p;
    while (semi < end && *semi != ';' && semi - p <= 10)
        ++semi;
    const std::size_t n =
        p < end && *p == '#' && semi < end && *semi == ';'
            ? reference_utf8(std::string_view(p + 1, static_cast<std::size_t>(semi - p - 1)), to)
            : 0;
    if (n == 0)
        return false;
    to += n;
    at = semi + 1;
    return true;
}

} // namespace

bool append_plain_text(std::string_view text, XmlFeed& out) {
    if (text.find('<') != std::string_view::npos || text.find('\r') != std::string_view::npos)
        return false;
    // The unescaped text is never longer than the escaped one: it is written in place, and
    // escaped markup has a reference every few bytes, so one loop that copies up to the next
    // '&' beats looking for it first and copying after.
    char* const start = out.room_for(text.size());
    char* to = start;
    const char* at = text.data();
    const char* const end = at + text.size();
    bool plain = true;
    while (at < end) {
        // Eight bytes at a time up to the next '&'. `to` never passes `at`, so a whole word
        // written at `to` stays inside the room.
        if (end - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            std::memcpy(to, &word, 8);
            const std::uint64_t x = word ^ 0x2626262626262626u; // a zero byte where '&' is
            const std::uint64_t amp = (x - 0x0101010101010101u) & ~x & 0x8080808080808080u;
            if (amp == 0) {
                at += 8;
                to += 8;
                continue;
            }
            const auto before = static_cast<std::size_t>(std::countr_zero(amp) / 8);
            at += before;
            to += before;
        } else if (*at != '&') {
            *to++ = *at++;
            continue;
        }
        if (!unescape_reference(at, end, to)) {
            plain = false;
            break;
        }
    }
    out.commit(static_cast<std::size_t>(to - start));
    return plain;
}

void append_bounded(std::string& text, const char* data, std::size_t length, std::size_t limit) {
    if (text.size() < limit)
        text.append(data, std::min(length, limit - text.size()));
}

void append_bounded(std::string& text, const char* data, std::size_t length) {
    append_bounded(text, data, length, MAX_ELEMENT_TEXT_BYTES);
}

namespace {

// XML 1.0's Char production: what a character reference may name.
bool xml_char(std::uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The length of a character reference to a code point XML forbids at text[at] ('&'), or 0.
std::size_t forbidden_reference_at(const char* text, std::size_t size, std::size_t at) {
    if (at + 3 >= size || text[at] != '&' || text[at + 1] != '#')
        return 0;
    std::size_t i = at + 2;
    const bool hex = text[i] == 'x';
    if (hex)
        ++i;
    const std::size_t digits_from = i;
    std::uint32_t code = 0;
    bool too_large = false;
    for (; i < size; ++i) {
        const int digit = reference_digit(text[i], hex);
        if (digit < 0)
            break;
        if (!too_large)
            code = code * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        too_large = too_large || code > 0x10FFFF;
    }
    if (i == digits_from || i >= size || text[i] != ';')
        return 0; // not a reference: the parser says what is wrong with it
    return too_large || !xml_char(code) ? i + 1 - at : 0;
}

constexpr char REPLACEMENT_CHARACTER[] = "\xEF\xBF\xBD";

} // namespace

std::size_t neutralise_forbidden_references(char* text, std::size_t size) {
    std::size_t read = 0, write = 0;
    for (;;) {
        const void* hash = read < size ? std::memchr(text + read, '#', size - read) : nullptr;
        if (!hash)
            break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hash) - text);
        const std::size_t length = at > 0 ? forbidden_reference_at(text, size, at - 1) : 0;
        if (length == 0) {
            if (write != read)
                std::memmove(text + write, text + read, at + 1 - read);
            write += at + 1 - read;
            read = at + 1;
            continue;
        }
        // Everything up to the '&', then U+FFFD (3 bytes; a reference takes at least 4).
        const std::size_t before = at - 1 - read;
        if (write != read)
            std::memmove(text + write, text + read, before);
        write += before;
        std::memcpy(text + write, REPLACEMENT_CHARACTER, 3);
        write += 3;
        read = at - 1 + length;
    }
    if (write != read)
        std::memmove(text + write, text + read, size - read);
    return write + (size - read);
}

void neutralise_forbidden_references(std::string& text) {
    text.resize(neutralise_forbidden_references(text.data(), text.size()));
}

void XmlFeed::neutralise_forbidden_references() {
    const std::size_t kept = upnp::neutralise_forbidden_references(room_, size_);
    appended_ -= size_ - kept;
    size_ = kept;
}

std::string_view expat_local_name(const char* name) {
    std::string_view view(name);
    const auto brace = view.rfind('}');
    return brace == std::string_view::npos ? view : view.substr(brace + 1);
}

class TreeBuilder : public XmlHandler {
  public:
    explicit TreeBuilder(std::vector<XmlNode>& nodes) : nodes_(nodes) {}

    void start_element(const char* name, const char** attributes) override {
        const auto index = static_cast<std::int32_t>(nodes_.size());
        XmlNode node;
        node.tag = expanded(name);
        for (const char** a = attributes; *a; a += 2)
            node.attributes.emplace_back(expanded(a[0]), a[1]);
        nodes_.push_back(std::move(node));
        if (!stack_.empty()) {
            XmlNode& parent = nodes_[stack_.back()];
            if (parent.last_child < 0)
                parent.first_child = index;
            else
                nodes_[parent.last_child].next_sibling = index;
            parent.last_child = index;
        }
        stack_.push_back(index);
    }
    void end_element(const char*) override { stack_.pop_back(); }
    void character_data(const char* data, int length) override {
        if (stack_.empty())
            return;
        XmlNode& node = nodes_[stack_.back()];
        // Only the character data before the first child element is the element's text.
        if (node.first_child < 0)
            append_bounded(node.text, data, static_cast<std::size_t>(length));
    }

  private:
    std::vector<XmlNode>& nodes_;
    std::vector<std::int32_t> stack_;
};

XmlDocument XmlDocument::parse(std::string_view data, const char* encoding) {
    XmlDocument document;
    TreeBuilder builder(document.nodes_);
    xml_parse(data, encoding, builder);
    if (document.nodes_.empty())
        throw Error("XML error: no element found");
    return document;
}

const std::string& Element::tag() const {
    return doc_->nodes()[index_].tag;
}
const std::string& Element::text() const {
    return doc_->nodes()[index_].text;
}

bool Element::has_attribute(std::string_view name) const {
    const auto& attributes = doc_->nodes()[index_].attributes;
    return std::any_of(attributes.begin(), attributes.end(),
                       [&](const auto& a) { return a.first == name; });
}

std::string Element::attribute(std::string_view name) const {
    for (const auto& [key, value] : doc_->nodes()[index_].attributes)
        if (key == name)
            return value;
    return {};
}

std::vector<Element> Element::children() const {
    std::vector<Element> out;
    const auto& nodes = doc_->nodes();
    for (auto i = nodes[index_].first_child; i >= 0; i = nodes[i].next_sibling)
        out.emplace_back(doc_, i);
    return out;
}

std::string xml_escape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // One pass gives the same result as replacing & first and then < > " ' in turn.
    for (char c : value) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#x27;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Fast path over plain ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0; // overlong
            if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90; // overlong
            if (c == 0xF4)
                hi = 0x8F; // past U+10FFFF
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (std::size_t k = 2; k < len; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return false;
        i += len;
    }
    return true;
}

} // namespace upnp
