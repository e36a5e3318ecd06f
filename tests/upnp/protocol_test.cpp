// The HTTP and SOAP helpers against fake devices on 127.0.0.1: exact wire bytes, timeouts,
// refused schemes and every failure the helpers report.

#include "upnp/protocol.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "error_of.h"
#include "fake_devices.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing_upnp::error_of;

// Every test gets a new fixture and so a renderer of its own, which is why the tests can count
// requests from zero and read the first one as theirs.
class Protocol : public testing::Test {
  protected:
    fake::FakeRenderer renderer;
    std::string avt() const { return renderer.control_url(upnp::AVT_SERVICE); }
};

TEST_F(Protocol, SoapRequestWireFormat) {
    // The URI holds characters that XML must escape, and the empty metadata must still be sent as
    // an element, not left out.
    const upnp::Arguments args = {
        {"InstanceID", "0"}, {"CurrentURI", "http://x/a?b=1&c=<2>"}, {"CurrentURIMetaData", ""}};
    upnp::soap_request(avt(), upnp::AVT_SERVICE, "SetAVTransportURI", args);
    const auto requests = renderer.requests();
    // This has to stop the test on failure, because requests[0] is read next.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/ctl/AVTransport");
    EXPECT_EQ(r.body, upnp::soap_body(upnp::AVT_SERVICE, "SetAVTransportURI", args));
    // The check above compares the body with soap_body, which would agree with itself even if its
    // escaping were wrong; this one compares with literal text.
    EXPECT_NE(r.body.find("<CurrentURI>http://x/a?b=1&amp;c=&lt;2&gt;</"
                          "CurrentURI><CurrentURIMetaData></CurrentURIMetaData>"),
              std::string::npos);
    EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=\"utf-8\"");
    EXPECT_EQ(r.header("SOAPAction"),
              "\"urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI\"");
    EXPECT_EQ(r.header("User-Agent"), "Tovalis/1.2");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_FALSE(r.header("Host").empty());
    // Nothing of curl's own beyond what HTTP/1.1 needs.
    std::set<std::string> names;
    for (const auto& [name, value] : r.headers) {
        std::string lower = name;
        // Header names are case-insensitive, so they are compared in lower case. The cast matters
        // because std::tolower is undefined for a negative char.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.insert(lower);
    }
    EXPECT_EQ(names, (std::set<std::string>{"host", "user-agent", "content-type", "soapaction",
                                            "content-length"}));
}

TEST_F(Protocol, HttpGetSendsOnlyUserAgentAndReturnsBytesUnchanged) {
    // The explicit length carries the bytes past the NUL inside the literal, and takes its
    // terminating NUL too. Built from the pointer alone, the string would end after eight bytes.
    const std::string bytes("\x89PNG\r\n\x1a\n\0\xff\xfe raw", 16);
    renderer.serve("/art.png", "image/png", bytes);
    EXPECT_EQ(upnp::http_get(renderer.base_url() + "/art.png"), bytes);
    const auto r = renderer.requests().at(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("User-Agent"), "Tovalis/1.2");
    ASSERT_EQ(r.headers.size(), 2u) << "only Host and User-Agent";
    EXPECT_EQ(r.header("Accept"), "");
}

TEST_F(Protocol, FailuresCarryReadableTexts) {
    struct Case {
        const char* name;
        fake::Fault fault;
        const char* expected; // part of the error text
    };
    const Case cases[] = {
        {"status 500", fake::Fault::Status500, "500 Internal Server Error"},
        {"truncated body", fake::Fault::Truncated, "failed"},
    };
    for (const auto& c : cases) {
        // Drops what the previous row set, so that each row meets its own fault only.
        renderer.clear_faults();
        renderer.set_fault("Play", {c.fault});
        const std::string text = error_of([&] {
            upnp::soap_request(avt(), upnp::AVT_SERVICE, "Play",
                               {{"InstanceID", "0"}, {"Speed", "1"}});
        });
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ": " << text;
        // Neither fault carries a UPnP error description, so the message must not speak of one.
        EXPECT_EQ(text.find("UPnPError"), std::string::npos) << c.name;
    }
    // http_get returns bytes as they are: invalid UTF-8 is no failure there.
    renderer.clear_faults();
    // The byte e9 opens a multi-byte sequence in UTF-8 and nothing follows it, so the body is not
    // valid UTF-8.
    renderer.serve("/latin1.xml", "text/xml", "caf\xe9");
    EXPECT_EQ(upnp::http_get(renderer.base_url() + "/latin1.xml"), "caf\xe9");
    EXPECT_NE(
        error_of([&] { upnp::http_get(renderer.base_url() + "/missing"); }).find("404 Not Found"),
        std::string::npos);
}

TEST_F(Protocol, UnreachableHostsFail) {
    // A port that nobody listens on: bind one, learn its number, close it.
    int port;
    {
        httplib::Server probe;
        port = probe.bind_to_any_port("127.0.0.1");
    }
    const std::string text =
        error_of([&] { upnp::http_get("http://127.0.0.1:" + std::to_string(port) + "/x"); });
    EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
}

TEST_F(Protocol, SilentPeerFailsAfterTheTimeoutInsteadOfHanging) {
    renderer.set_fault("Stop", {fake::Fault::Silence});
    const auto start = Clock::now();
    EXPECT_THROW(upnp::soap_request(avt(), upnp::AVT_SERVICE, "Stop", {{"InstanceID", "0"}}, 1.0),
                 upnp::Error);
    const auto took = Clock::now() - start;
    // The lower bound shows that the call ended by waiting out its one second and not by some
    // immediate failure; the upper one leaves room for a slow machine.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 4s);

    // Faults for SOAP calls are set by action name, those for plain fetches by path.
    renderer.set_fault("/slow.jpg", {fake::Fault::Silence});
    renderer.serve("/slow.jpg", "image/jpeg", "x");
    const auto get_start = Clock::now();
    EXPECT_THROW(upnp::http_get(renderer.base_url() + "/slow.jpg"), upnp::Error);
    const auto get_took = Clock::now() - get_start;
    EXPECT_GE(get_took, 4500ms) << "http_get waits its five seconds";
    EXPECT_LT(get_took, 9s);
}

TEST_F(Protocol, SlowButSteadyPeerIsWaitedFor) {
    // The delay of 1.5 seconds is well inside the limit of 3 passed below, so a late answer must
    // still count as an answer.
    renderer.set_fault("Pause", {fake::Fault::Delay, 1500ms});
    EXPECT_NO_THROW(
        upnp::soap_request(avt(), upnp::AVT_SERVICE, "Pause", {{"InstanceID", "0"}}, 3.0));
}

TEST_F(Protocol, OnlyHttpAndHttpsAreFetched) {
    // The file exists and has known content, so a file URL that got through would return something
    // the test can recognise.
    const std::string secret = testing::TempDir() + "tovalis_not_for_devices.txt";
    std::ofstream(secret) << "local file";
    // The ftp, gopher and dict addresses name the renderer's own port, where something does
    // listen, so the refusal cannot come from a dead port. The last three lack a scheme, a host or
    // both.
    const std::string refused[] = {"file://" + secret,
                                   "ftp://127.0.0.1:" + std::to_string(renderer.port()) + "/x",
                                   "gopher://127.0.0.1:" + std::to_string(renderer.port()) + "/",
                                   "dict://127.0.0.1:" + std::to_string(renderer.port()) + "/",
                                   "not a url",
                                   "http://",
                                   "/relative/path"};
    for (const auto& url : refused) {
        EXPECT_THROW(upnp::http_get(url), upnp::Error) << url;
        EXPECT_THROW(upnp::soap_request(url, upnp::AVT_SERVICE, "Play", {}), upnp::Error) << url;
    }
    // This must come before the redirect part, whose fetches do reach the renderer.
    EXPECT_TRUE(renderer.requests().empty()) << "nothing reached the device";

    // A redirect is followed only to http or https.
    renderer.serve("/real.jpg", "image/jpeg", "picture");
    renderer.redirect("/moved.jpg", renderer.base_url() + "/real.jpg");
    EXPECT_EQ(upnp::http_get(renderer.base_url() + "/moved.jpg"), "picture");
    renderer.redirect("/sneaky.jpg", "file://" + secret);
    std::string got;
    // The assignment keeps whatever a fetch would return, so the next check can look for the
    // file's content; when http_get throws, got stays empty.
    EXPECT_THROW(got = upnp::http_get(renderer.base_url() + "/sneaky.jpg"), upnp::Error);
    EXPECT_EQ(got.find("local file"), std::string::npos);
    std::filesystem::remove(secret);
}

TEST(Https, CertificatesAreVerified) {
    const std::string dir = testing::TempDir() + "tovalis_tls";
    std::filesystem::create_directories(dir);
    const std::string key = dir + "/key.pem", cert = dir + "/cert.pem";
    // The certificate is signed by its own key and names the address the test connects to, so what
    // is left to object to is that no known authority issued it. With -nodes the key has no
    // passphrase, and the server can load it unattended.
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + key +
        " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        // install-deps brings openssl in: on CI a missing one is a missing install step.
        const char* ci = std::getenv("CI");
        // The pointer is tested first because a std::string must not be built from null, which
        // getenv returns for an unset variable.
        if (ci && std::string(ci) == "true")
            FAIL() << "openssl cannot make a test certificate";
        GTEST_SKIP() << "openssl cannot make a test certificate here";
    }
    httplib::SSLServer server(cert.c_str(), key.c_str());
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hi", "text/plain");
    });
    // Binding happens before the thread starts, so the port is known here; the thread then only
    // runs the accept loop.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    // Waits for the loop to run, so that stop() below has a running server to end and join() can
    // return.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // error_of turns the exception into text, so control reaches stop() and join() either way.
    // Leaving the test with the thread still joinable would end the whole program, hence the
    // checks come after the join.
    const std::string text =
        error_of([&] { upnp::http_get("https://127.0.0.1:" + std::to_string(port) + "/"); });
    server.stop();
    thread.join();
    EXPECT_NE(text, "(no error)");
    // Asking for this word tells a refused certificate from a connection that failed for another
    // reason.
    EXPECT_NE(text.find("certificate"), std::string::npos) << text;
}

TEST_F(Protocol, AnswerValuesFromARealExchange) {
    renderer.set_transport_state("PLAYING");
    const std::string answer =
        upnp::soap_request(avt(), upnp::AVT_SERVICE, "GetTransportInfo", {{"InstanceID", "0"}});
    EXPECT_EQ(upnp::xml_response_value(answer, "CurrentTransportState"), "PLAYING");
    // soap_request hands the malformed answer back without complaint; the failure only shows when
    // xml_response_value parses it, and its message has to say at which line.
    renderer.set_fault("GetTransportInfo", {fake::Fault::Malformed});
    const std::string broken =
        upnp::soap_request(avt(), upnp::AVT_SERVICE, "GetTransportInfo", {{"InstanceID", "0"}});
    const std::string text =
        error_of([&] { upnp::xml_response_value(broken, "CurrentTransportState"); });
    EXPECT_NE(text.find("line"), std::string::npos) << text;
}

} // namespace
