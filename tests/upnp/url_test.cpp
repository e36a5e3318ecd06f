/*
 * Checks how upnp::make_absolute joins a reference to a base URL. A parameterised suite feeds a
 * table of references through one fixed base, and the plain tests after it use addresses like
 * those in device descriptions, empty references and URLs that cannot be parsed. Results are
 * compared as exact strings, so an equivalent but differently written URL fails.
 */
#include "upnp/protocol.h"

#include <gtest/gtest.h>

namespace {

struct ResolveCase {
    const char* reference;
    const char* expected;
};

// Empty because the tests need no shared state: each one gets its row through GetParam.
class Rfc3986Examples : public testing::TestWithParam<ResolveCase> {};

// RFC 3986 section 5.4, normal and abnormal examples, against its base URI.
TEST_P(Rfc3986Examples, Resolve) {
    // Merging drops the base's query and its last segment "d;p", so "g" lands beside it as /b/c/g,
    // while "?y" keeps the path and replaces just the query.
    EXPECT_EQ(upnp::make_absolute("http://a/b/c/d;p?q", GetParam().reference), GetParam().expected)
        << GetParam().reference;
}

// Surplus ".." segments stop at the root, so "../../../g" gives /g. Dot segments are resolved in
// the path but left alone after "?" or "#". A parameter is part of its segment: in "g;x=1/../y"
// the ".." removes all of "g;x=1".
INSTANTIATE_TEST_SUITE_P(
    Section5_4, Rfc3986Examples,
    testing::Values(
        ResolveCase{"g:h", "g:h"}, ResolveCase{"g", "http://a/b/c/g"},
        ResolveCase{"./g", "http://a/b/c/g"}, ResolveCase{"g/", "http://a/b/c/g/"},
        ResolveCase{"/g", "http://a/g"}, ResolveCase{"//g", "http://g"},
        ResolveCase{"?y", "http://a/b/c/d;p?y"}, ResolveCase{"g?y", "http://a/b/c/g?y"},
        ResolveCase{"#s", "http://a/b/c/d;p?q#s"}, ResolveCase{"g#s", "http://a/b/c/g#s"},
        ResolveCase{"g?y#s", "http://a/b/c/g?y#s"}, ResolveCase{";x", "http://a/b/c/;x"},
        ResolveCase{"g;x", "http://a/b/c/g;x"}, ResolveCase{"g;x?y#s", "http://a/b/c/g;x?y#s"},
        ResolveCase{".", "http://a/b/c/"}, ResolveCase{"./", "http://a/b/c/"},
        ResolveCase{"..", "http://a/b/"}, ResolveCase{"../", "http://a/b/"},
        ResolveCase{"../g", "http://a/b/g"}, ResolveCase{"../..", "http://a/"},
        ResolveCase{"../../", "http://a/"}, ResolveCase{"../../g", "http://a/g"},
        ResolveCase{"../../../g", "http://a/g"}, ResolveCase{"../../../../g", "http://a/g"},
        ResolveCase{"/./g", "http://a/g"}, ResolveCase{"/../g", "http://a/g"},
        ResolveCase{"g.", "http://a/b/c/g."}, ResolveCase{".g", "http://a/b/c/.g"},
        ResolveCase{"g..", "http://a/b/c/g.."}, ResolveCase{"..g", "http://a/b/c/..g"},
        ResolveCase{"./../g", "http://a/b/g"}, ResolveCase{"./g/.", "http://a/b/c/g/"},
        ResolveCase{"g/./h", "http://a/b/c/g/h"}, ResolveCase{"g/../h", "http://a/b/c/h"},
        ResolveCase{"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        ResolveCase{"g;x=1/../y", "http://a/b/c/y"}, ResolveCase{"g?y/./x", "http://a/b/c/g?y/./x"},
        ResolveCase{"g?y/../x", "http://a/b/c/g?y/../x"},
        ResolveCase{"g#s/./x", "http://a/b/c/g#s/./x"},
        ResolveCase{"g#s/../x", "http://a/b/c/g#s/../x"}, ResolveCase{"http:g", "http:g"}));

TEST(MakeAbsolute, DeviceDescriptionCases) {
    const std::string description = "http://192.168.1.5:8200/dev/rootDesc.xml";
    EXPECT_EQ(upnp::make_absolute(description, "/ctl/ContentDir"),
              "http://192.168.1.5:8200/ctl/ContentDir");
    EXPECT_EQ(upnp::make_absolute(description, "ctl/ContentDir"),
              "http://192.168.1.5:8200/dev/ctl/ContentDir");
    // An absolute reference is kept exactly, even where resolution would normalise it.
    EXPECT_EQ(upnp::make_absolute(description, "HTTP://Other:80/x/../y"), "HTTP://Other:80/x/../y");
    // Surrounding white space is the document's and is kept.
    EXPECT_EQ(upnp::make_absolute(description, " x"), "http://192.168.1.5:8200/dev/ x");
    // The base has no path, so a slash has to be put between the port and the reference.
    EXPECT_EQ(upnp::make_absolute("http://h:1", "art.jpg"), "http://h:1/art.jpg");
}

TEST(MakeAbsolute, EmptyReferenceIgnoresTheBase) {
    EXPECT_EQ(upnp::make_absolute("http://a/b", ""), "");
    // The base is not even parsed for an empty reference: this one is malformed and still does not
    // throw.
    EXPECT_EQ(upnp::make_absolute("http://[broken", ""), "");
}

TEST(MakeAbsolute, UnparsableUrlsFail) {
    // An unclosed bracket in the host is an error whether it stands in the base or in the
    // reference. The closed IPv6 address below is accepted and keeps its brackets.
    EXPECT_THROW(upnp::make_absolute("http://[::1/desc.xml", "x"), upnp::Error);
    EXPECT_THROW(upnp::make_absolute("http://h/desc.xml", "//[bad/x"), upnp::Error);
    EXPECT_EQ(upnp::make_absolute("http://[::1]:8200/d.xml", "/c"), "http://[::1]:8200/c");
}

} // namespace
