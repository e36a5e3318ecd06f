#include "upnp/text.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace upnp {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

// A loop rather than find_first_not_of, which looks each byte up in the set with a call of its
// own: every resource of every item of a folder is trimmed a few times over.
std::string_view trim_space(std::string_view text) {
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && is_space(text[first]))
        ++first;
    while (end > first && is_space(text[end - 1]))
        --end;
    return text.substr(first, end - first);
}

std::optional<std::int64_t> read_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value > (INT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD"; // U+FFFD
constexpr char32_t INVALID = 0xFFFFFFFF;

// A code point and its length in bytes.
struct CodePoint {
    char32_t code;
    std::size_t length;
};

// The code point at s[i]; INVALID and 1 for a byte that starts no well-formed sequence
// (overlongs, surrogates and values past U+10FFFF included).
CodePoint decode(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = byte(0);
    if (c < 0x80)
        return {c, 1};
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        code = c & 0x0F;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        code = c & 0x07;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {INVALID, 1};
    }
    if (i + n > s.size() || byte(1) < lo || byte(1) > hi)
        return {INVALID, 1};
    for (std::size_t k = 1; k < n; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF)
            return {INVALID, 1};
        code = (code << 6) | (byte(k) & 0x3F);
    }
    return {code, n};
}

bool is_control(char32_t code) {
    return (code < 0x20 && code != '\t' && code != '\n') || (code >= 0x7F && code <= 0x9F);
}

bool is_bidi_control(char32_t code) {
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

bool plain_ascii(std::string_view text) {
    for (char c : text)
        if (c < 0x20 || c > 0x7E)
            if (c != '\t' && c != '\n')
                return false;
    return true;
}

// The longest prefix of valid UTF-8 text that leaves room for the ellipsis within max_bytes.
std::size_t cut_point(std::string_view text, std::size_t max_bytes) {
    if (max_bytes < ELLIPSIS.size())
        return 0;
    std::size_t cut = max_bytes - ELLIPSIS.size();
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

std::string device_text(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes && plain_ascii(text))
        return std::string(text);
    std::string out;
    out.reserve(std::min(text.size(), max_bytes) + ELLIPSIS.size());
    std::size_t i = 0;
    // Past max_bytes the rest is never looked at: a 10 MB title costs what a short one does.
    while (i < text.size() && out.size() <= max_bytes) {
        const auto [code, length] = decode(text, i);
        if (code == INVALID || is_control(code))
            out += REPLACEMENT;
        else if (!is_bidi_control(code))
            out.append(text.substr(i, length));
        i += length;
    }
    if (out.size() > max_bytes) {
        out.resize(cut_point(out, max_bytes));
        if (max_bytes >= ELLIPSIS.size())
            out += ELLIPSIS;
    }
    return out;
}

bool bound_device_text(std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes && plain_ascii(text))
        return false;
    std::string bounded = device_text(text, max_bytes);
    if (bounded == text)
        return false;
    text = std::move(bounded);
    return true;
}

bool bound_reference(std::string& reference) {
    if (reference.size() > MAX_URL_BYTES) {
        reference.clear();
        return true;
    }
    if (plain_ascii(reference))
        return false;
    for (std::size_t i = 0; i < reference.size();) {
        const auto [code, length] = decode(reference, i);
        if (code == INVALID || is_control(code) || is_bidi_control(code)) {
            reference.clear();
            return true;
        }
        i += length;
    }
    return false;
}

bool is_bounded_device_text(std::string_view text, std::size_t max_bytes) {
    if (text.size() > max_bytes)
        return false;
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = decode(text, i);
        if (code == INVALID || is_control(code) || is_bidi_control(code))
            return false;
        i += length;
    }
    return true;
}

namespace {

// Code points that XML 1.0 forbids even as raw characters: C0 controls but tab, line feed and
// carriage return, and U+FFFE and U+FFFF. Expat refuses the whole document for one of them.
bool forbidden_in_xml(char32_t code) {
    return (code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xFFFE ||
           code == 0xFFFF;
}

// The first byte at or after `from` that is not printable ASCII, tab, line feed or carriage
// return; eight bytes at a time over plain text, the bulk of every answer.
bool unusual(unsigned char c) {
    return c >= 0x7F || c == '#' || (c < 0x20 && c != '\t' && c != '\n' && c != '\r');
}

// The first byte at or after `from` that is not printable ASCII, tab, line feed or carriage
// return, or that is '#' or DEL. Every answer goes through here whole, the bulk of it plain
// text: sixteen bytes take four vector operations.
std::size_t next_unusual(std::string_view bytes, std::size_t from) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = from;
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i hash = _mm_set1_epi8('#');
    const __m128i del = _mm_set1_epi8(0x7F);
    while (i + 16 <= bytes.size()) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // Signed: below space, and every byte from 0x80 up, compare less than 0x20.
        const __m128i odd =
            _mm_or_si128(_mm_cmplt_epi8(v, space),
                         _mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, del)));
        const int mask = _mm_movemask_epi8(odd);
        if (mask == 0) {
            i += 16;
            continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        if (unusual(s[i]))
            return i;
        ++i; // tab, line feed or carriage return
    }
#endif
    for (; i < bytes.size(); ++i)
        if (unusual(s[i]))
            return i;
    return bytes.size();
}

} // namespace

XmlByteScan scan_xml_bytes(std::string_view bytes) {
    XmlByteScan scan;
    for (std::size_t i = next_unusual(bytes, 0); i < bytes.size(); i = next_unusual(bytes, i)) {
        const auto [code, length] = decode(bytes, i);
        if (code == INVALID || forbidden_in_xml(code))
            return {false, false};
        if (code == '#' || is_control(code) || is_bidi_control(code))
            scan.plain = false;
        i += length;
    }
    return scan;
}

bool is_clean_xml_bytes(std::string_view bytes) {
    return scan_xml_bytes(bytes).clean;
}

std::string repair_xml_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::size_t done = 0;
    for (std::size_t i = next_unusual(bytes, 0); i < bytes.size(); i = next_unusual(bytes, i)) {
        const auto [code, length] = decode(bytes, i);
        if (code == INVALID || forbidden_in_xml(code)) {
            out.append(bytes.substr(done, i - done));
            out += REPLACEMENT;
            done = i + length;
        }
        i += length;
    }
    out.append(bytes.substr(done));
    return out;
}

} // namespace upnp
