#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace upnp {

// ASCII white space at both ends removed.
std::string_view trim_space(std::string_view text);

// An optional sign and decimal digits, nothing else (no inner spaces, no fraction); nullopt
// when unreadable or outside the 64-bit range.
std::optional<std::int64_t> read_integer(std::string_view text);

// Caps on the text a device supplies, in bytes of UTF-8. Nothing of what they cut is needed to
// play a track; they keep one hostile value from costing the window seconds of layout or
// hundreds of megabytes.
//
// A device or server name: real ones are a few dozen characters; a drop-down shows about 60.
inline constexpr std::size_t MAX_NAME_BYTES = 1024;
// A title, artist, album or genre: the longest real classical titles run to a few hundred
// characters; 16 KiB is several screens of text.
inline constexpr std::size_t MAX_TITLE_BYTES = 16 * 1024;
// A short value the window reads rather than shows in full: a UPnP class, a track or disc number,
// a time, a transport state or status.
inline constexpr std::size_t MAX_VALUE_BYTES = 256;
// A device's explanation of a refused action (a SOAP fault's errorDescription), shown in a
// dialog: a sentence or two.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 1024;
// A URL (album art, a resource, a control URL) or protocolInfo: DLNA URLs with tokens reach a
// few hundred bytes. A longer one is not cut (a cut URL fetches something else) but dropped.
inline constexpr std::size_t MAX_URL_BYTES = 16 * 1024;
// What any one element's text may hold while a document is read, before the caps above apply:
// above every cap, so a value that is cut still shows that it was.
inline constexpr std::size_t MAX_ELEMENT_TEXT_BYTES = 64 * 1024;

// What ends a text that was cut: "…" (U+2026).
inline constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

// A device's text made fit to show: every byte sequence that is not UTF-8 and every control
// character (C0 but tab and line feed, DEL, C1) becomes U+FFFD; bidirectional embeddings,
// overrides and isolates (U+202A-U+202E, U+2066-U+2069), which can make a list show
// "RLO exe.png" for "gnp.exe", are dropped (the marks U+200E/U+200F stay: they reorder nothing
// beyond the neighbouring punctuation). When the result is longer than max_bytes it is cut at a
// character boundary so that, with ELLIPSIS after it, it takes at most max_bytes.
std::string device_text(std::string_view text, std::size_t max_bytes);
// The same in place; returns whether anything changed.
bool bound_device_text(std::string& text, std::size_t max_bytes);

// A URL or other reference from a device, kept unchanged when it is at most MAX_URL_BYTES of
// printable ASCII or UTF-8 without control characters; "" otherwise (a mangled reference would
// fetch or play something else).
bool bound_reference(std::string& reference);

// The invariants device_text keeps: valid UTF-8, at most max_bytes, no control character but tab
// and line feed, no bidirectional embedding, override or isolate. For tests and fuzzers.
bool is_bounded_device_text(std::string_view text, std::size_t max_bytes);

// Bytes that are not UTF-8, and C0 controls that XML forbids (all but tab, line feed and carriage
// return), replaced by U+FFFD, so that one bad byte in one title does not refuse a document.
// Returns the repaired text; unchanged when nothing needed repair.
std::string repair_xml_bytes(std::string_view bytes);
// True when repair_xml_bytes would change nothing.
bool is_clean_xml_bytes(std::string_view bytes);

// One pass over a document's bytes. `clean`: as is_clean_xml_bytes. `plain`: clean, and holding
// no '#' (so no character reference, which could name any character) and no DEL, C1 or
// bidirectional control: every text read from it is already fit to show but for its length.
// The bulk of every big answer is such text, and this lets its readers skip device_text.
struct XmlByteScan {
    bool clean = true;
    bool plain = true;
};
XmlByteScan scan_xml_bytes(std::string_view bytes);

} // namespace upnp
