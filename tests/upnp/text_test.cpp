// Device text made fit to show, and the readers that use it: bounds, U+FFFD for what is not text,
// bidirectional controls gone, entity expansion refused, references to this machine dropped.

#include "upnp/content_directory.h"
#include "upnp/discovery.h"
#include "upnp/media_values.h"
#include "upnp/protocol.h"
#include "upnp/text.h"
#include "upnp/xml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// U+FFFD takes three bytes in UTF-8, so replacing a one-byte fault makes the text two bytes
// longer.
const std::string FFFD = "\xEF\xBF\xBD";
// U+2026, also three bytes. A text cut at a cap of 10 therefore has 7 bytes left for its own
// characters.
const std::string ELLIPSIS = "\xE2\x80\xA6";

// The texts are std::string rather than char pointers because one input holds a zero byte, which
// would end a C string early.
struct TextCase {
    const char* name;
    std::string in;
    std::size_t cap;
    std::string out;
};

// Runs each row through both forms of the cleaner, the copying one and the in-place one, and holds
// them to the same result.
TEST(DeviceText, Table) {
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\xFFb" would be read as one escape. Bytes that form no character are replaced one by one,
    // so the overlong pair gives two U+FFFD and the encoded surrogate three, while the well-formed
    // C1 control C2 85 gives one. Bidirectional controls vanish without a replacement, but the two
    // direction marks stay.
    const TextCase cases[] = {
        {"plain stays", "Abbey Road", 64, "Abbey Road"},
        {"tab and line feed stay", "a\tb\nc", 64, "a\tb\nc"},
        {"non-ASCII stays", "Bj\xC3\xB6rk \xE2\x98\x83", 64, "Bj\xC3\xB6rk \xE2\x98\x83"},
        {"a byte that is not UTF-8",
         "a\xFF"
         "b",
         64, "a" + FFFD + "b"},
        {"a truncated sequence", "a\xC3", 64, "a" + FFFD},
        {"an overlong", "\xC0\xAF", 64, FFFD + FFFD},
        {"a surrogate", "\xED\xA0\x80", 64, FFFD + FFFD + FFFD},
        {"C0 controls",
         std::string("a\x07"
                     "b\x00"
                     "c\r",
                     6),
         64, "a" + FFFD + "b" + FFFD + "c" + FFFD},
        {"DEL and C1",
         "a\x7F"
         "b\xC2\x85",
         64, "a" + FFFD + "b" + FFFD},
        {"right-to-left override", "\xE2\x80\xAEgnp.exe", 64, "gnp.exe"},
        {"embeddings, pop, isolates",
         "\xE2\x80\xAA"
         "a\xE2\x80\xAB"
         "b\xE2\x80\xAC\xE2\x80\xAD"
         "c\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         64, "abc"},
        {"marks stay",
         "a\xE2\x80\x8E"
         "b\xE2\x80\x8F",
         64,
         "a\xE2\x80\x8E"
         "b\xE2\x80\x8F"},
        {"exactly the cap", std::string(10, 'x'), 10, std::string(10, 'x')},
        {"one past the cap", std::string(11, 'x'), 10, std::string(7, 'x') + ELLIPSIS},
        // A cut never splits a character: "é" is two bytes, and only whole ones fit.
        {"cut at a boundary", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 10,
         "\xC3\xA9\xC3\xA9\xC3\xA9" + ELLIPSIS},
        {"replacements count toward the cap", std::string(5, '\xFF'), 10, FFFD + FFFD + ELLIPSIS},
    };
    for (const auto& c : cases) {
        // The cap counts output bytes, ellipsis included. Six "é" are 12 bytes against a cap of
        // 10: 7 are left beside the ellipsis, three whole "é" use 6, and the result is 9 bytes.
        // Five bad bytes fit the cap as input but grow to 15 once replaced, so two replacements
        // and the ellipsis remain.
        const std::string out = upnp::device_text(c.in, c.cap);
        EXPECT_EQ(out, c.out) << c.name;
        // The checker has to accept whatever the cleaner produces, including texts that end in the
        // added ellipsis.
        EXPECT_TRUE(upnp::is_bounded_device_text(out, c.cap)) << c.name;
        std::string in_place = c.in;
        // The return value says whether the text was changed, so it must be false for rows whose
        // input and output are equal.
        EXPECT_EQ(upnp::bound_device_text(in_place, c.cap), c.in != c.out) << c.name;
        EXPECT_EQ(in_place, c.out) << c.name;
    }
}

TEST(DeviceText, TenMegabyteTitleCostsWhatAShortOneDoes) {
    const std::string huge(10 << 20, 'y');
    // A steady clock cannot jump when the system time is adjusted, which would spoil the
    // measurement.
    const auto started = std::chrono::steady_clock::now();
    const std::string out = upnp::device_text(huge, upnp::MAX_TITLE_BYTES);
    const auto took = std::chrono::steady_clock::now() - started;
    // The size meets the cap exactly because "y" is one byte: the cut loses nothing to a character
    // boundary.
    EXPECT_EQ(out.size(), upnp::MAX_TITLE_BYTES);
    EXPECT_TRUE(out.ends_with(ELLIPSIS));
    // Reading stops at the cap: far below the time a pass over 10 MB would take.
    EXPECT_LT(took, std::chrono::milliseconds(200));
}

TEST(DeviceText, InvariantsAreChecked) {
    // The limit is inclusive: two bytes pass a cap of 2. The last three inputs are well under
    // their cap of 8, so they can fail for their content alone: a byte that is not UTF-8, a
    // control character and a bidirectional override.
    EXPECT_TRUE(upnp::is_bounded_device_text("ok", 2));
    EXPECT_FALSE(upnp::is_bounded_device_text("too long", 2));
    EXPECT_FALSE(upnp::is_bounded_device_text("\xFF", 8));
    EXPECT_FALSE(upnp::is_bounded_device_text("\x07", 8));
    EXPECT_FALSE(upnp::is_bounded_device_text("\xE2\x80\xAE", 8));
}

// A title can be shortened and still be of use, but a shortened or patched address would name
// something else. A reference with a fault therefore becomes empty instead of being repaired.
TEST(DeviceText, ReferencesAreKeptWholeOrDropped) {
    // The last row puts MAX_URL_BYTES letters after a 16-byte prefix, so it is over the limit
    // whatever the constant is. The "é" row shows that valid non-ASCII is no fault here.
    const std::pair<std::string, std::string> cases[] = {
        {"http://10.0.0.2:8200/art/1.jpg?x=1&y=2", "http://10.0.0.2:8200/art/1.jpg?x=1&y=2"},
        {"http://10.0.0.2/caf\xC3\xA9.jpg", "http://10.0.0.2/caf\xC3\xA9.jpg"},
        {"http://10.0.0.2/a\xFF.jpg", ""},
        {"http://10.0.0.2/a\x07.jpg", ""},
        {"http://10.0.0.2/\xE2\x80\xAEgpj.exe", ""},
        {"http://10.0.0.2/" + std::string(upnp::MAX_URL_BYTES, 'a'), ""},
    };
    for (const auto& [in, out] : cases) {
        std::string reference = in;
        upnp::bound_reference(reference);
        // The message is cut to 60 bytes because the overlong row would otherwise flood the test
        // output.
        EXPECT_EQ(reference, out) << in.substr(0, 60);
    }
}

// Each bad byte is replaced where it stands and the markup around it survives. In the last row the
// lone lead byte C3 is followed by "<": that "<" must not be swallowed as its missing second byte,
// or the closing tag would be lost.
TEST(XmlBytes, RepairKeepsTheRestOfTheDocument) {
    const std::pair<std::string, std::string> cases[] = {
        {"<a>plain</a>", "<a>plain</a>"},
        {"<a>\r\n\t</a>", "<a>\r\n\t</a>"},
        {"<a>x\xFFy</a>", "<a>x" + FFFD + "y</a>"},
        {"<a>\x01\x1F</a>", "<a>" + FFFD + FFFD + "</a>"},
        {"<a>\xEF\xBF\xBE</a>", "<a>" + FFFD + "</a>"}, // U+FFFE is no XML character
        {"<a>" + std::string(20, 'a') + "\xC3</a>", "<a>" + std::string(20, 'a') + FFFD + "</a>"},
    };
    for (const auto& [in, out] : cases) {
        // The check and the repair must agree: bytes count as clean exactly when the repair would
        // leave them as they are.
        EXPECT_EQ(upnp::is_clean_xml_bytes(in), in == out) << in;
        EXPECT_EQ(upnp::repair_xml_bytes(in), out) << in;
    }
}

// A control character can also arrive spelled as a numeric reference, which is plain ASCII and so
// passes a check of the raw bytes. The whole reference, from "&" to ";", becomes one U+FFFD.
TEST(XmlBytes, ForbiddenReferencesBecomeReplacementCharacters) {
    // 1114112 is 0x110000, one past the last code point U+10FFFF. The twenty-digit number does not
    // fit in 64 bits, so it must not wrap round to a permitted character. In "&amp;#7;" the
    // ampersand belongs to "&amp;", which leaves "#7;" as ordinary text.
    const std::pair<std::string, std::string> cases[] = {
        {"a&#7;b", "a" + FFFD + "b"},
        {"&#x7;&#0;&#xFFFE;&#1114112;", FFFD + FFFD + FFFD + FFFD},
        {"&#xD800;", FFFD},
        // Characters XML allows stay references, for the parser to read.
        {"&#9;&#10;&#13;&#32;&#x263A;&#39;", "&#9;&#10;&#13;&#32;&#x263A;&#39;"},
        // Not references at all, or malformed ones: the parser's business.
        {"#7; &#; &#x; &#7 &amp;#7;", "#7; &#; &#x; &#7 &amp;#7;"},
        {"&#99999999999999999999;", FFFD},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        upnp::neutralise_forbidden_references(text);
        EXPECT_EQ(text, out) << in;
    }
}

// A document of about 5 KB whose entities expand to 4 MB: below the 8 MiB from which Expat's
// own guard starts to look, so only a tighter guard refuses it.
std::string expanding(const std::string& element, const std::string& around_open,
                      const std::string& around_close) {
    // Each "&a;" is three bytes that stand for 1,000, so one "&b;" expands to 1,000,000 bytes.
    std::string thousand_a;
    for (int i = 0; i < 1000; ++i)
        thousand_a += "&a;";
    const std::string dtd = "<!DOCTYPE r [<!ENTITY a \"" + std::string(1000, 'a') + "\">" +
                            "<!ENTITY b \"" + thousand_a + "\">]>";
    // Four uses of "&b;" give the 4 MB. The surrounding markup comes from the caller, so the same
    // expansion can sit in a device description or in a DIDL listing.
    return dtd + around_open + "<" + element + ">&b;&b;&b;&b;</" + element + ">" + around_close;
}

TEST(EntityExpansion, DescriptionIsRefusedWithBoundedWork) {
    const std::string document = expanding(
        "friendlyName",
        "<root><device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>",
        "</device></root>");
    const auto started = std::chrono::steady_clock::now();
    try {
        upnp::XmlDocument::parse(document, nullptr);
        // Reached only if the parse returns normally. ADD_FAILURE records the failure without
        // leaving the test, so the checks below still run.
        ADD_FAILURE() << "the expansion was not refused";
    } catch (const upnp::Error& e) {
        // The wording is checked because a plain syntax error in the built document would throw
        // the same type and pass unnoticed.
        EXPECT_NE(std::string(e.what()).find("entities expand it more than"), std::string::npos)
            << e.what();
    }
    // The description reader turns the refusal into an empty device list, so its caller sees no
    // exception.
    EXPECT_TRUE(upnp::parse_device_description_document("http://10.0.0.2/d.xml", document).empty());
    // The two seconds cover both attempts above, the direct parse and the one inside the
    // description reader.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// Unlike the description reader, parse_didl lets the error reach its caller.
TEST(EntityExpansion, DidlIsRefused) {
    const std::string didl = expanding(
        "dc:title", "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item id=\"1\">",
        "</item></DIDL-Lite>");
    try {
        upnp::parse_didl(didl, "http://10.0.0.2/cd");
        ADD_FAILURE() << "the expansion was not refused";
    } catch (const upnp::Error& e) {
        EXPECT_NE(std::string(e.what()).find("entities expand it more than"), std::string::npos)
            << e.what();
    }
}

TEST(EntityExpansion, ElementTextIsBoundedBelowTheLimit) {
    // A modest expansion that the guard lets through (under its threshold) still cannot make an
    // element's text grow past MAX_ELEMENT_TEXT_BYTES, and a name is cut to MAX_NAME_BYTES.
    std::string dtd = "<!DOCTYPE root [<!ENTITY a \"" + std::string(1000, 'n') + "\">]>";
    // 200 references of 1,000 bytes each expand the name to 200,000 bytes.
    std::string refs;
    for (int i = 0; i < 200; ++i)
        refs += "&a;";
    const std::string document = dtd +
                                 "<root><device><deviceType>urn:schemas-upnp-org:device:"
                                 "MediaServer:1</deviceType><friendlyName>" +
                                 refs + "</friendlyName></device></root>";
    const auto parsed = upnp::XmlDocument::parse(document, nullptr);
    // The first limit applies while the tree is built, to every node. The shorter name limit is
    // applied later, when the device is read from the tree.
    for (const auto& node : parsed.nodes())
        EXPECT_LE(node.text.size(), upnp::MAX_ELEMENT_TEXT_BYTES);
    const auto devices = upnp::parse_device_description_document("http://10.0.0.2/d.xml", document);
    // An assertion, not an expectation, because devices[0] below would be out of range on an empty
    // list.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].friendly_name.size(), upnp::MAX_NAME_BYTES);
    EXPECT_TRUE(devices[0].friendly_name.ends_with(ELLIPSIS));
}

TEST(Description, HostileTextsAreBoundedNotRefused) {
    // The raw bytes FF and 01 and the reference "&#7;" would each make an XML parser reject the
    // whole document, so they have to be replaced before parsing for the device to be found at
    // all.
    const std::string document =
        "<?xml version=\"1.0\"?><root><device>"
        "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
        "<friendlyName>\xE2\x80\xAEgnp.exe\xFF&#7;</friendlyName>"
        "<manufacturer>\x01"
        "Acme</manufacturer><modelName>" +
        std::string(5000, 'm') +
        "</modelName>"
        "</device></root>";
    const auto devices = upnp::parse_device_description_document("http://10.0.0.2/d.xml", document);
    ASSERT_EQ(devices.size(), 1u);
    // The override is dropped, and the bad byte and the reference leave one replacement each.
    EXPECT_EQ(devices[0].friendly_name, "gnp.exe" + FFFD + FFFD);
    EXPECT_EQ(devices[0].manufacturer, FFFD + "Acme");
    EXPECT_EQ(devices[0].model_name.size(), upnp::MAX_NAME_BYTES);
}

TEST(Description, ControlUrlsOnThisMachineAreRefusedFromTheLan) {
    const std::string document =
        "<root><device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
        "<serviceList>"
        "<service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
        "<controlURL>http://127.0.0.1:18080/admin/api?do=x</controlURL></service>"
        "<service><serviceType>urn:x:Own:1</serviceType><controlURL>/ctl</controlURL></service>"
        "</serviceList></device></root>";
    // The same document is read twice and only the address it came from differs, so that address
    // alone decides the outcome.
    const auto lan =
        upnp::parse_device_description_document("http://10.0.0.2:8200/d.xml", document);
    ASSERT_EQ(lan.size(), 1u);
    // The service whose control URL names this machine is left out, while the device and its other
    // service stay.
    EXPECT_FALSE(lan[0].has_service(upnp::CONTENT_SERVICE));
    ASSERT_TRUE(lan[0].has_service("urn:x:Own:1"));
    // The relative control URL is resolved against the address of the description, which keeps its
    // port 8200.
    EXPECT_EQ(*lan[0].service_url("urn:x:Own:1"), "http://10.0.0.2:8200/ctl");
    // A device on this machine itself may name this machine.
    const auto here =
        upnp::parse_device_description_document("http://127.0.0.1:8200/d.xml", document);
    ASSERT_EQ(here.size(), 1u);
    EXPECT_TRUE(here[0].has_service(upnp::CONTENT_SERVICE));
}

TEST(ThisMachine, Addresses) {
    // The host is judged by what it resolves to as an address, not by its spelling. The whole 127
    // block counts, as do a trailing dot, mixed case and names below localhost. 2130706433 is 127
    // × 16777216 + 1, and in "0x7f.1" the last part fills the remaining three bytes. User
    // information before "@" is not the host, "%31%32%37" decodes to "127", and a relative
    // reference has no host to match.
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:18080/admin", true},
        {"http://127.8.9.10/", true},
        {"http://localhost/x", true},
        {"http://LocalHost./x", true},
        {"http://api.localhost/x", true},
        {"http://[::1]:80/x", true},
        {"http://[::ffff:127.0.0.1]/x", true},
        {"http://0.0.0.0/x", true},
        {"http://2130706433/x", true}, // 127.0.0.1 as one number
        {"http://0x7f.1/x", true},     // and in hex, short
        {"http://user@127.0.0.1/x", true},
        {"http://%31%32%37.0.0.1/x", true},
        {"http://10.0.0.2:8200/x", false},
        {"http://192.168.1.20/x", false},
        {"http://nas.example/x", false},
        {"/relative", false},
    };
    for (const auto& [url, here] : cases)
        EXPECT_EQ(upnp::points_at_this_machine(url), here) << url;
}

// The rule depends on the pair: an address on this machine is allowed only from a source that is
// itself on this machine. Other hosts on the network are allowed even when they differ from the
// source, and an empty URL passes because it names nothing.
TEST(ThisMachine, WhatADeviceMayName) {
    struct Case {
        const char* url;
        const char* source;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:9/art.jpg", "http://10.0.0.2:8200/ctl", false},
        {"http://localhost/art.jpg", "http://10.0.0.2:8200/ctl", false},
        {"http://10.0.0.2:8200/art.jpg", "http://10.0.0.2:8200/ctl", true},
        {"http://10.0.0.3/art.jpg", "http://10.0.0.2:8200/ctl", true},
        {"http://127.0.0.1:9/art.jpg", "http://127.0.0.1:8200/ctl", true},
        {"", "http://10.0.0.2:8200/ctl", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upnp::device_url_allowed(c.url, c.source), c.allowed)
            << c.url << " from " << c.source;
}

// One bad field must cost neither its item nor the rest of the folder, so each item mixes fields
// to be mended or emptied with fields that must come through.
TEST(Didl, HostileFieldsAreBoundedAndTheFolderKept) {
    const std::string didl =
        "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
        "<item id=\"1\"><dc:title>bell&#7;here</dc:title></item>"
        "<item "
        "id=\"2\"><dc:title>\xE2\x80\xAEgnp.exe</dc:title><upnp:artist>&#x1F;A</upnp:artist></item>"
        "<item id=\"3\"><dc:title>" +
        std::string(100'000, 't') +
        "</dc:title>"
        "<upnp:albumArtURI>http://127.0.0.1:18080/admin</upnp:albumArtURI>"
        "<res duration=\"-0:00:10\">http://10.0.0.2/3.mp3</res></item>"
        "<item id=\"4\"><dc:title>ok</dc:title><upnp:albumArtURI>/art/4.jpg</upnp:albumArtURI>"
        "<res duration=\"999999:59:59\">http://10.0.0.2/4.mp3</res></item>"
        "</DIDL-Lite>";
    const auto entries = upnp::parse_didl(didl, "http://10.0.0.2:8200/ctl");
    // All four items are still there, and the indexes below depend on it.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].title, "bell" + FFFD + "here");
    EXPECT_EQ(entries[1].title, "gnp.exe");
    EXPECT_EQ(entries[1].artist, FFFD + "A");
    EXPECT_EQ(entries[2].title.size(), upnp::MAX_TITLE_BYTES);
    EXPECT_TRUE(entries[2].title.ends_with(ELLIPSIS));
    EXPECT_EQ(entries[2].album_art, "") << "art on this machine, named by a server elsewhere";
    EXPECT_EQ(entries[2].duration, "") << "a negative duration is not known";
    // The resource is kept although the same item lost its art and its duration.
    EXPECT_EQ(entries[2].resource, "http://10.0.0.2/3.mp3");
    EXPECT_EQ(entries[3].duration, "") << "an absurd duration is not known";
    // Relative art is resolved against the control URL given to parse_didl.
    EXPECT_EQ(entries[3].album_art, "http://10.0.0.2:8200/art/4.jpg");
    for (const auto& e : entries)
        EXPECT_TRUE(upnp::is_bounded_device_text(e.title, upnp::MAX_TITLE_BYTES));
}

TEST(HonestTimes, NegativeAndAbsurdAreNotKnown) {
    // Text that is no time at all counts as honest, since it claims nothing. What fails is a time
    // that can be read but is negative or above the limit. The limit is inclusive: 168:00:00
    // passes and one second more does not.
    const std::pair<const char*, bool> cases[] = {
        {"0:03:15", true},   {"", true},           {"NOT_IMPLEMENTED", true}, {"garbage", true},
        {"168:00:00", true}, {"168:00:01", false}, {"999999:59:59", false},   {"-0:00:10", false},
        {"-1:00:00", false}, {"0:00:-1", false},   {"0:01:-0.5", true},
    };
    for (const auto& [text, honest] : cases)
        EXPECT_EQ(upnp::is_honest_time(text), honest) << text;
    // The conversion alone does not filter negatives: -10 comes back as it is, while a time over
    // the limit becomes 0. A caller that must tell a real zero from a refused time needs
    // is_honest_time as well.
    EXPECT_EQ(upnp::time_to_seconds("-0:00:10"), -10);
    EXPECT_EQ(upnp::time_to_seconds("999999:59:59"), 0);
    EXPECT_EQ(upnp::time_to_seconds("168:00:00"), upnp::MAX_TIME_SECONDS);
}

} // namespace

namespace {

TEST(EntityExpansion, AnswerValuesAreNeverLongerThanTheirAnswer) {
    // A real Result runs to megabytes and is read whole...
    const std::string result(100 * 1024, 'r');
    EXPECT_EQ(upnp::xml_response_value("<a><Result>" + result + "</Result></a>", "Result"), result);
    // ...but entities cannot make a value longer than the answer that holds it.
    std::string refs;
    // 200 references of 1,000 bytes would make a value of 200,000 bytes from an answer of roughly
    // 1,600.
    for (int i = 0; i < 200; ++i)
        refs += "&a;";
    const std::string answer =
        "<!DOCTYPE a [<!ENTITY a \"" + std::string(1000, 'x') + "\">]><a><v>" + refs + "</v></a>";
    // The value is cut to exactly the length of the answer. The optional last argument of
    // xml_response_values sets a smaller limit for each value, here 100 bytes.
    EXPECT_EQ(upnp::xml_response_value(answer, "v").size(), answer.size());
    EXPECT_EQ(upnp::xml_response_values(answer, {"v"}, 100)[0].size(), 100u);
}

} // namespace
