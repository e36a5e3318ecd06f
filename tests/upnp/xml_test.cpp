/*
 * Tests the XML code in both directions: reading values, event streams and trees from answers, and
 * writing SOAP request bodies. Streaming is checked by recording parser events as text and
 * comparing the logs of different ways to feed the same document. Documents that are malformed,
 * that expand without bound or that point at outside files must end in upnp::Error or yield
 * nothing from outside. Written bodies are compared with literal text, so a change in white space
 * counts as a failure.
 */
#include "upnp/protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

using upnp::xml_response_value;

TEST(XmlResponseValue, FindsFirstElementInDocumentOrder) {
    struct Case {
        const char* name;
        const char* xml;
        const char* wanted;
        const char* expected;
    };
    // The value is the text before the first child element: "<c>x</c>tail" gives an empty string
    // and "  <c/>tail" gives two spaces. An empty element and a missing one both give "", so the
    // caller cannot tell them apart. In the last row the bytes C3 A9 must come out unchanged:
    // honouring the declared ISO-8859-1 would turn them into two characters.
    const Case cases[] = {
        {"root itself", "<Result>abc</Result>", "Result", "abc"},
        {"namespace ignored", "<s:E xmlns:s=\"urn:x\"><u:A xmlns:u=\"urn:y\">1</u:A></s:E>", "A",
         "1"},
        {"nested before later sibling", "<r><a><v>inner</v></a><v>outer</v></r>", "v", "inner"},
        {"empty element", "<r><v/></r>", "v", ""},
        {"first content is child", "<r><v><c>x</c>tail</v></r>", "v", ""},
        {"white space before child", "<r><v>  <c/>tail</v></r>", "v", "  "},
        {"only white space", "<r><v> \n </v></r>", "v", " \n "},
        {"case-sensitive", "<r><result>x</result></r>", "Result", ""},
        {"missing", "<r><a>x</a></r>", "Result", ""},
        {"entities and CDATA", "<r><v>a&amp;b<![CDATA[<c>]]>&#x41;</v></r>", "v", "a&b<c>A"},
        {"declared encoding ignored for text",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xc3\xa9</r>", "r", "\xc3\xa9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xml_response_value(c.xml, c.wanted), c.expected) << c.name;
}

// Records a pass's events as text, to compare passes.
class EventLog : public upnp::XmlHandler {
  public:
    // Attributes are left out of the log, so comparing two logs says nothing about them.
    void start_element(const char* name, const char**) override {
        log += "<" + std::string(name) + ">";
    }
    void end_element(const char* name) override { log += "</" + std::string(name) + ">"; }
    // The data comes with a length and need not end in a zero byte. Pieces are appended without a
    // separator, so the log is the same however the parser splits the text.
    void character_data(const char* data, int length) override {
        log.append(data, static_cast<std::size_t>(length));
    }
    std::string log;
};

TEST(XmlFeed, TextOutgrowingItsRoomReadsAsOneDocument) {
    std::string doc = "<r>";
    // Every element holds an "&amp;" so that the cuts made below also fall inside references, not
    // just inside tags and text.
    for (int i = 0; i < 20000; ++i)
        doc += "<v a=\"" + std::to_string(i) + "\">t&amp;" + std::to_string(i) + "</v>";
    doc += "</r>";
    EventLog whole;
    upnp::xml_parse(doc, "UTF-8", whole);

    EventLog fed;
    upnp::XmlFeed feed("UTF-8", fed);
    feed.reserve(1000); // far too little: the rest goes to the parser in pieces as it comes
    // Pieces of 7 bytes do not line up with the markup, and the last piece is shortened so as not
    // to read past the end.
    for (std::size_t at = 0; at < doc.size(); at += 7)
        feed.append(doc.data() + at, std::min<std::size_t>(7, doc.size() - at));
    feed.finish();
    EXPECT_EQ(fed.log, whole.log);
}

TEST(XmlFeed, ErrorsAndDiscarding) {
    EventLog log;
    upnp::XmlFeed broken("UTF-8", log);
    broken.append("<r><v></r>", 10);
    // The mismatched tag is reported by finish, after append has taken the text without complaint.
    EXPECT_THROW(broken.finish(), upnp::Error);

    upnp::XmlFeed feed("UTF-8", log);
    feed.append("<junk", 5);
    EXPECT_TRUE(feed.discard()); // nothing went to the parser yet
    EXPECT_TRUE(feed.empty());
    feed.append("<r>ok</r>", 9);
    EXPECT_EQ(feed.pending(), "<r>ok</r>");
    // The broken feed wrote to the same log, so its events have to go before the comparison.
    log.log.clear();
    feed.finish();
    EXPECT_EQ(log.log, "<r>ok</r>");
}

TEST(XmlPlainText, UnescapesWhatItCanAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::string text;
        bool plain;
        std::string unescaped; // when plain
    };
    // Unescaping happens once: "&amp;amp;" becomes "&amp;" and not "&". References to declared
    // entities and CDATA need a real parser, and so does a carriage return, because XML turns CR
    // LF into a single line feed.
    const Case cases[] = {
        {"empty", "", true, ""},
        {"no references", "just text, long enough for whole words", true,
         "just text, long enough for whole words"},
        {"the five", "&lt;a b=&quot;1&quot; c=&apos;2&apos;&gt;x &amp;amp;&lt;/a&gt;", true,
         "<a b=\"1\" c='2'>x &amp;</a>"},
        {"references at both ends", "&amp;12345678901234567&gt;", true, "&12345678901234567>"},
        {"an upper-case X is no reference", "&#X43;", false, ""},
        {"decimal and hex", "&#65;&#x42;&#xe9;&#x20AC;&#x1F600;", true,
         "AB\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"declared entity", "a &name; b", false, ""},
        {"markup", "a <![CDATA[x]]> b", false, ""},
        {"carriage return", "a\r\nb", false, ""},
    };
    for (const auto& c : cases) {
        EventLog unused;
        upnp::XmlFeed feed("UTF-8", unused);
        EXPECT_EQ(upnp::append_plain_text(c.text, feed), c.plain) << c.name;
        // The pending text is compared for accepted rows only; nothing is promised here about what
        // a refused text leaves in the feed.
        if (c.plain) {
            EXPECT_EQ(feed.pending(), c.unescaped) << c.name;
        }
    }
}

TEST(XmlResponseValue, ReadsSeveralNamesInOnePass) {
    const auto values = upnp::xml_response_values(
        "<r><TrackDuration>0:03:00</TrackDuration><Track>2</Track><RelTime>0:01:00</RelTime></r>",
        {"Track", "TrackDuration", "TrackURI", "RelTime"});
    // Values come back in the order of the names asked for, not in document order, with "" for the
    // missing TrackURI. "Track" must match the whole name: TrackDuration comes first in the
    // document and only begins with it.
    EXPECT_EQ(values, (std::vector<std::string>{"2", "0:03:00", "", "0:01:00"}));
}

TEST(XmlResponseValue, MalformedDocumentsFailWithPosition) {
    const char* cases[] = {
        "",
        "<r><a></r>",
        "<r>\n  <u:a>x</u:a></r>", // prefix never declared
        "not xml at all",
        "<r></r><second/>",
    };
    for (const char* xml : cases) {
        try {
            xml_response_value(xml, "a");
            ADD_FAILURE() << "accepted: " << xml;
        } catch (const upnp::Error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("line"), std::string::npos) << text;
            EXPECT_NE(text.find("column"), std::string::npos) << text;
        }
    }
    // The error has to give the line of the fault itself, here the undeclared prefix on the second
    // line. The loop above already fails if this document is accepted, so no failure is recorded
    // here.
    try {
        xml_response_value("<r>\n  <u:a>x</u:a></r>", "a");
    } catch (const upnp::Error& e) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("prefix"), std::string::npos) << e.what();
    }
}

TEST(XmlResponseValue, LoadsNothingFromOutsideTheDocument) {
    const std::string path = testing::TempDir() + "tovalis_secret.txt";
    // The file really exists, so a parser that followed the reference would find the text and the
    // test would notice.
    std::ofstream(path) << "SECRET-CONTENT";
    const std::string external_entity =
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + path + "\">]><r><v>&e;</v></r>";
    std::string value;
    // Both outcomes are fine, an error or a value without the file's content, so the exception is
    // swallowed and only the value is checked.
    try {
        value = xml_response_value(external_entity, "v");
    } catch (const upnp::Error&) {
    }
    EXPECT_EQ(value.find("SECRET"), std::string::npos);

    const std::string external_dtd =
        "<!DOCTYPE r SYSTEM \"file://" + path + "\"><r><v>kept</v></r>";
    // An external DTD is passed over without an error, and the document is still read.
    EXPECT_EQ(xml_response_value(external_dtd, "v"), "kept");
    std::remove(path.c_str());
}

TEST(XmlResponseValue, EntityExpansionBombFails) {
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    bomb += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    // Each level holds ten of the one below, so "&lol9;" stands for a thousand million copies of
    // "lol", about 3 GB from a document of less than 1 KB.
    for (int i = 2; i <= 9; ++i) {
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            bomb += "&lol" + std::to_string(i - 1) + ";";
        bomb += "\">";
    }
    bomb += "]><lolz><v>&lol9;</v></lolz>";
    EXPECT_THROW(xml_response_value(bomb, "v"), upnp::Error);
}

// The nested "deep" comes earlier in the document but is no direct child, so the first direct
// match wins, with its white space kept. Tags carry their namespace as "{urn:x}d", while
// child_text is given the bare, case-sensitive name.
TEST(XmlTree, ChildTextLooksAtDirectChildrenOnly) {
    const auto doc = upnp::XmlDocument::parse(
        "<d xmlns='urn:x'><inner><name>deep</name></inner><name> first </name><name>second</name>"
        "<empty/></d>",
        nullptr);
    const upnp::Element root = doc.root();
    EXPECT_EQ(upnp::local_name(root.tag()), "d");
    EXPECT_EQ(root.tag(), "{urn:x}d");
    EXPECT_EQ(upnp::child_text(root, "name"), " first ");
    EXPECT_EQ(upnp::child_text(root, "empty"), "");
    EXPECT_EQ(upnp::child_text(root, "missing"), "");
    EXPECT_EQ(upnp::child_text(root, "Name"), "");
}

TEST(XmlTree, LocalName) {
    EXPECT_EQ(upnp::local_name("{urn:schemas-upnp-org:device-1-0}device"), "device");
    EXPECT_EQ(upnp::local_name("device"), "device");
    // The cut is made after the last brace, so a namespace that itself contains "}" does not leak
    // into the name.
    EXPECT_EQ(upnp::local_name("{a}b}c"), "c");
}

TEST(XmlTree, DeepNestingIsHeldAndFreedWithoutRecursion) {
    std::string xml;
    // Code that called itself once per level, whether to build the tree or to free it, could
    // exhaust the stack at this depth. Freeing is tested too, when doc goes out of scope.
    const int depth = 200000;
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    const auto doc = upnp::XmlDocument::parse(xml, nullptr);
    EXPECT_EQ(doc.nodes().size(), static_cast<std::size_t>(depth));
}

TEST(Utf8, Validation) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The cut-short row has eight ASCII bytes before the broken sequence, so the fault is at the
    // very end. The last row needs an explicit length for its zero byte, which is valid UTF-8.
    const Case cases[] = {
        {"plain ascii", true},
        {"\xc3\xa9t\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x8e\xb5", true},
        {"\xc3\x28", false},
        {"\xff", false},
        {"\xc0\xaf", false},         // overlong
        {"\xe0\x80\xaf", false},     // overlong
        {"\xed\xa0\x80", false},     // surrogate
        {"\xf4\x90\x80\x80", false}, // past U+10FFFF
        {"abcdefgh\xe2\x82", false}, // cut short
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upnp::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(SoapBody, NineLinesByteForByte) {
    const std::string body =
        upnp::soap_body("urn:schemas-upnp-org:service:ContentDirectory:1", "Browse",
                        {{"ObjectID", "0"},
                         {"BrowseFlag", "BrowseDirectChildren"},
                         {"Filter", "*"},
                         {"Empty", ""}});
    // Arguments appear in the order given, all on one line, and an empty value is written as an
    // opening and a closing tag.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"\n"
        "            s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
        "  <s:Body>\n"
        "    <u:Browse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">\n"
        "      <ObjectID>0</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag>"
        "<Filter>*</Filter><Empty></Empty>\n"
        "    </u:Browse>\n"
        "  </s:Body>\n"
        "</s:Envelope>\n";
    EXPECT_EQ(body, expected);
    EXPECT_EQ(body.find('\r'), std::string::npos);
}

TEST(SoapBody, NoArgumentsLeavesSixSpaces) {
    const std::string body = upnp::soap_body("urn:x", "Stop", {});
    // The line for the arguments stays even when there are none, which leaves its indentation
    // between the two tags.
    EXPECT_NE(body.find("<u:Stop xmlns:u=\"urn:x\">\n      \n    </u:Stop>\n"), std::string::npos);
}

TEST(SoapBody, EscapesValuesInOrder) {
    // The ampersand has to be escaped first, or the "&" of a fresh "&lt;" would be escaped again.
    // Text that is already escaped gets no special treatment: "&amp;" becomes "&amp;amp;", so the
    // receiver reads back exactly what was passed in.
    EXPECT_EQ(upnp::xml_escape("&<>\"'"), "&amp;&lt;&gt;&quot;&#x27;");
    EXPECT_EQ(upnp::xml_escape("&amp;"), "&amp;amp;");
    EXPECT_EQ(upnp::xml_escape("caf\xc3\xa9 \t\n"), "caf\xc3\xa9 \t\n");
    const std::string body = upnp::soap_body("urn:x", "A", {{"V", "&<>\"'"}});
    EXPECT_NE(body.find("<V>&amp;&lt;&gt;&quot;&#x27;</V>"), std::string::npos);
}

} // namespace
