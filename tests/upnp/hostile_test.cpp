// A hostile or broken device on the other end: texts that are not text, entities that expand a
// small answer into hundreds of megabytes, headers that never end, redirected actions, values no
// device can mean, and URLs that point at the user's own machine. Each ends in bounded text or a
// clear error, in bounded memory and time.

#include "upnp/content_directory.h"
#include "upnp/discovery.h"
#include "upnp/log.h"
#include "upnp/protocol.h"
#include "upnp/renderer_control.h"
#include "upnp/text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "fake_devices.h"

namespace {

using namespace std::chrono_literals;

// Feeds malformed, oversized or misdirected answers to the browsing, renderer control, discovery
// and plain HTTP calls, and checks the text, error or log line that comes out. Most answers come
// from scripted fake devices; header floods come from a raw socket peer with its own thread.
// Memory tests compare the process's peak before and after a call, so their input is built before
// the first reading. Tests that read the log create a CollectedLog before the calls they watch,
// and it removes its sink on destruction.
const std::string FFFD = "\xEF\xBF\xBD";
// Three bytes in UTF-8, which is why the shortened title below keeps MAX_TITLE_BYTES - 3 bytes of
// its own text.
const std::string ELLIPSIS = "\xE2\x80\xA6";
constexpr std::size_t MiB = std::size_t{1} << 20;

// Linux reports ru_maxrss in KiB, hence the factor 1024. It is a high-water mark that does not
// fall when memory is freed, so the difference of two readings shows how far a call pushed the
// peak up, even if it released everything before returning.
std::size_t peak_rss() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// Turns an expected upnp::Error into its message. Other exception types pass through and fail the
// test. A call that succeeds yields "(no error)", which matches none of the expected texts and
// shows up in the failure output.
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const upnp::Error& e) {
        return e.what();
    }
    return "(no error)";
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A DTD whose entity &a; stands for 276 bytes, and `bytes` of references to it: the expansion
// factor of a 2 MiB description that grows to 184 MB of text, within Expat's own default of 100.
std::string expansion_dtd(const std::string& root) {
    // A reference is the three bytes "&a;" and becomes 276, so the text grows 276 / 3 = 92 times.
    return "<!DOCTYPE " + root + " [<!ENTITY a \"" + std::string(276, 'x') + "\">]>";
}
std::string references(std::size_t bytes) {
    std::string refs;
    refs.reserve(bytes);
    // Adds whole references, so the result may fall up to two bytes short of the request: 10 bytes
    // asked for give three references, 9 bytes. A cut reference would be an XML syntax error and
    // hide the expansion being tested.
    while (refs.size() + 3 <= bytes)
        refs += "&a;";
    return refs;
}

// A device whose action answers are scripted whole: status and body bytes exactly as given.
class ScriptedDevice : public fake::FakeDevice {
  public:
    explicit ScriptedDevice(std::string bind_address = "127.0.0.1")
        : FakeDevice(upnp::MEDIA_RENDERER_TYPE, "Scripted", std::move(bind_address)) {
        add_service(upnp::AVT_SERVICE, "/ctl/avt");
        add_service(upnp::RC_SERVICE, "/ctl/rc");
    }
    // Stops the server while mutex_ and answers_ still exist. Left to the base destructor, a
    // request could arrive after these members are gone and reach handle_action too late.
    ~ScriptedDevice() override { stop(); }
    // A second script for the same action replaces the first. The lock is the one handle_action
    // takes, so answers can be changed while the device is serving.
    void answer(const std::string& action, int status, std::string body) {
        const std::lock_guard lock(mutex_);
        answers_[action] = {status, std::move(body)};
    }
    // Builds the device record by hand from the known URLs, so a test reaches the control calls
    // without fetching and parsing a description first.
    upnp::UPnPDevice record() const {
        return {upnp::MEDIA_RENDERER_TYPE,
                "Scripted",
                "",
                "",
                location(),
                {{upnp::AVT_SERVICE, control_url(upnp::AVT_SERVICE)},
                 {upnp::RC_SERVICE, control_url(upnp::RC_SERVICE)}}};
    }
    static std::string envelope(const std::string& inner) {
        return "<?xml version=\"1.0\"?><s:Envelope "
               "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
               "<s:Body>" +
               inner + "</s:Body></s:Envelope>";
    }

  protected:
    // Looks the answer up by SOAP action and returns a copy made under the lock. An action that
    // was not scripted gets status 500 with UPnP error 401, so a forgotten script shows up as a
    // refusal and not as an empty success.
    std::pair<int, std::string> handle_action(const fake::RecordedRequest& request) override {
        const std::lock_guard lock(mutex_);
        const auto it = answers_.find(request.soap_action());
        if (it == answers_.end())
            return {500, soap_fault(401, "Invalid Action")};
        return it->second;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::pair<int, std::string>> answers_;
};

// A raw HTTP peer on 127.0.0.1 that answers every request with a head and then header lines
// without end: before the body (endless headers) or after a chunked body (endless trailers).
class EndlessHeaderPeer {
  public:
    // The address is zeroed, so the port is 0 and the kernel picks a free one at bind; getsockname
    // then reads it back for url(). The thread starts last because serve() polls listener_ from
    // its first step.
    explicit EndlessHeaderPeer(bool as_trailers) : as_trailers_(as_trailers) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the loops in serve(), join waits for it to return, and then
    // the listener it was using can be closed.
    ~EndlessHeaderPeer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }
    std::size_t bytes_sent() const { return sent_; }

  private:
    // Handles one connection at a time, so a second request is served after the client has dropped
    // the first.
    void serve() {
        while (!stop_) {
            // Waits at most 50 ms for a connection so that stop_ is noticed even when no client
            // comes. A bare accept would block and hang the destructor's join.
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0)
                continue;
            char buffer[4096];
            (void)::recv(c, buffer, sizeof buffer, 0); // the request; its content does not matter
            // Both heads are left open on purpose. The chunked one sends a 5-byte chunk and the
            // zero chunk but not the closing blank line, so what follows is read as trailers. The
            // other lacks the blank line after its headers, so the header block goes on.
            std::string head = as_trailers_ ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                              "Content-Type: text/xml\r\n\r\n5\r\nhello\r\n0\r\n"
                                            : "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
            send_all(c, head);
            const std::string line = "X-Pad: " + std::string(1000, 'p') + "\r\n";
            // Runs until the client hangs up, which makes send_all fail, or until the peer is told
            // to stop.
            while (!stop_ && send_all(c, line))
                ;
            ::close(c);
        }
    }
    // Returns false once the connection no longer takes data. A partial send moves done forward
    // and the rest is tried again.
    bool send_all(int c, const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            // Without MSG_NOSIGNAL, writing to a connection the client has cut would raise SIGPIPE
            // and end the whole test process.
            const auto n = ::send(c, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
            sent_ += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool as_trailers_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Atomic because the serving thread adds to it while bytes_sent() may be called from the
    // test's thread.
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

// Lines the network side logs while a test runs.
class CollectedLog {
  public:
    // The sink captures this, so the object has to stay where it is for as long as the sink is
    // installed.
    CollectedLog() {
        upnp::set_log_sink(
            [this](upnp::LogArea area, upnp::LogLevel level, const std::string& text) {
                const std::lock_guard lock(mutex_);
                lines_.push_back({area, level, text});
            });
    }
    // Runs before the members are destroyed, so the sink is gone before the mutex and list it
    // writes to.
    ~CollectedLog() { upnp::set_log_sink({}); }
    // Area, level and text must all match in one and the same line; matches spread over several
    // lines do not count.
    bool has(upnp::LogArea area, upnp::LogLevel level, const std::string& part) const {
        const std::lock_guard lock(mutex_);
        for (const auto& l : lines_)
            if (l.area == area && l.level == level && contains(l.text, part))
                return true;
        return false;
    }

  private:
    struct Line {
        upnp::LogArea area;
        upnp::LogLevel level;
        std::string text;
    };
    // Mutable so that the const has() can lock it.
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// Titles go in as raw XML text without escaping, so a case decides exactly which bytes, references
// or entities the parser meets. A title's index becomes its item id.
std::string didl_of(const std::vector<std::string>& titles) {
    std::string didl = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                       "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";
    for (std::size_t i = 0; i < titles.size(); ++i)
        didl += "<item id=\"" + std::to_string(i) + "\"><dc:title>" + titles[i] +
                "</dc:title><res>http://127.0.0.1:9/" + std::to_string(i) + ".mp3</res></item>";
    return didl + "</DIDL-Lite>";
}

// All the bad titles share one folder, so a single title that made the parse fail would cost the
// good ones too. Results are matched to cases by position, which also checks that the order is
// kept.
TEST(HostileFolder, OneBadTitleCostsOnlyThatTitle) {
    struct Case {
        const char* name;
        std::string sent; // as it stands in the DIDL-Lite text
        std::string shown;
    };
    const std::string ten_mb(10 * MiB, 't');
    // Characters that are not allowed become one U+FFFD each, even when they take two bytes as the
    // C1 control does, while the direction override is dropped without a mark. The long title
    // comes out at exactly MAX_TITLE_BYTES: the kept text plus three bytes of ellipsis.
    const Case cases[] = {
        {"a byte that is not UTF-8", "x\xFFy", "x" + FFFD + "y"},
        {"a raw control character", "x\x07y", "x" + FFFD + "y"},
        {"a reference to a control character", "x&#7;y", "x" + FFFD + "y"},
        {"a reference to U+FFFE", "x&#xFFFE;y", "x" + FFFD + "y"},
        {"a C1 control", "x\xC2\x85y", "x" + FFFD + "y"},
        {"a right-to-left override", "\xE2\x80\xAEgnp.exe", "gnp.exe"},
        {"markup is text", "&lt;img width=2000 height=1500&gt;", "<img width=2000 height=1500>"},
        {"a 10 MB title", ten_mb, std::string(upnp::MAX_TITLE_BYTES - 3, 't') + ELLIPSIS},
        {"an ordinary title", "Abbey Road", "Abbey Road"},
    };
    std::vector<std::string> sent;
    for (const auto& c : cases)
        sent.push_back(c.sent);
    fake::FakeMediaServer server;
    server.set_folder_didl("hostile", didl_of(sent));
    const auto entries = upnp::browse(server.content_url(), "hostile");
    ASSERT_EQ(entries.size(), std::size(cases)) << "the whole folder, not an error";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entries[i].title, cases[i].shown) << cases[i].name;
        EXPECT_TRUE(upnp::is_bounded_device_text(entries[i].title, upnp::MAX_TITLE_BYTES))
            << cases[i].name;
    }
}

TEST(HostileFolder, InvalidUtf8AnswerIsRepairedNotRefused) {
    // The fault puts bytes that are not UTF-8 into the first element's text of an answer whose
    // structure is sound: the action's answer now reads with U+FFFD where they stood.
    fake::FakeRenderer renderer;
    renderer.set_fault("GetTransportInfo", {fake::Fault::InvalidUtf8});
    renderer.set_transport_state("PLAYING");
    const upnp::UPnPDevice device{upnp::MEDIA_RENDERER_TYPE,
                                  "R",
                                  "",
                                  "",
                                  renderer.location(),
                                  {{upnp::AVT_SERVICE, renderer.control_url(upnp::AVT_SERVICE)},
                                   {upnp::RC_SERVICE, renderer.control_url(upnp::RC_SERVICE)}}};
    const auto info = upnp::renderer_get_transport_info(device);
    EXPECT_TRUE(upnp::is_bounded_device_text(info.state, upnp::MAX_VALUE_BYTES)) << info.state;
    // Both fields are searched together, so the check does not depend on which of them received
    // the bad bytes.
    EXPECT_TRUE(contains(info.state + info.status, FFFD)) << info.state << " / " << info.status;
    // A fault whose SOAP body is not UTF-8 still says what the device refused.
    renderer.set_fault("Play", {fake::Fault::Status500, {}, -1, 0, 0, 701, "No \xFF transition"});
    std::string text = error_of([&] { upnp::renderer_play(device); });
    EXPECT_TRUE(contains(text, "701 No " + FFFD + " transition")) << text;
}

TEST(HostileFolder, EntityExpansionIsRefusedInBoundedMemory) {
    // About 2 MiB of DIDL-Lite whose title would expand to about 184 MB.
    const std::string didl = expansion_dtd("DIDL-Lite") + didl_of({references(2 * MiB)});
    fake::FakeMediaServer server;
    server.set_folder_didl("bomb", didl);
    // Read after the input has been built, so the 2 MiB listing itself is not counted. The allowed
    // growth of 64 MiB is far less than the expanded title would need.
    const std::size_t before = peak_rss();
    const auto started = std::chrono::steady_clock::now();
    const std::string text = error_of([&] { upnp::browse(server.content_url(), "bomb"); });
    EXPECT_TRUE(contains(text, "entities expand it more than")) << text;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_LT(peak_rss() - before, 64 * MiB);
}

TEST(HostileRenderer, EntityExpansionInPositionInfoIsRefusedInBoundedMemory) {
    ScriptedDevice device;
    // 4 MiB of answer whose RelTime would expand to about 370 MB.
    device.answer(
        "GetPositionInfo", 200,
        "<?xml version=\"1.0\"?>" + expansion_dtd("s:Envelope") +
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
            "<u:GetPositionInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
            "<RelTime>" +
            references(4 * MiB) + "</RelTime></u:GetPositionInfoResponse></s:Body></s:Envelope>");
    const std::size_t before = peak_rss();
    const std::string text = error_of([&] { upnp::renderer_get_position_info(device.record()); });
    // The message names the expansion, which tells this refusal apart from one for size or syntax.
    EXPECT_TRUE(contains(text, "entities expand it more than")) << text;
    EXPECT_LT(peak_rss() - before, 64 * MiB);
}

TEST(HostileRenderer, ValuesNoDeviceCanMeanAreNotKnown) {
    struct Case {
        const char* name;
        std::string rel_time, duration;
        // What should be read back; an empty string means the value is treated as not known.
        std::string read_rel_time, read_duration;
    };
    // The limit on hours is a week: 7 * 24 = 168, so 168:00:00 passes and 169:00:00 is dropped. A
    // value that is dropped does not turn the call into an error.
    const Case cases[] = {
        {"ordinary", "0:01:02", "0:03:04", "0:01:02", "0:03:04"},
        {"negative", "-0:00:10", "-1:00:00", "", ""},
        {"absurd", "999999:59:59", "169:00:00", "", ""},
        {"a week is still real", "0:00:00", "168:00:00", "0:00:00", "168:00:00"},
    };
    fake::FakeRenderer renderer;
    const upnp::UPnPDevice device{upnp::MEDIA_RENDERER_TYPE,
                                  "R",
                                  "",
                                  "",
                                  renderer.location(),
                                  {{upnp::AVT_SERVICE, renderer.control_url(upnp::AVT_SERVICE)},
                                   {upnp::RC_SERVICE, renderer.control_url(upnp::RC_SERVICE)}}};
    for (const auto& c : cases) {
        renderer.set_position(c.rel_time, c.duration);
        const auto position = upnp::renderer_get_position_info(device);
        EXPECT_EQ(position.rel_time, c.read_rel_time) << c.name;
        EXPECT_EQ(position.duration, c.read_duration) << c.name;
    }
}

TEST(HostileRenderer, StatusTextsAreBounded) {
    ScriptedDevice device;
    device.answer(
        "GetTransportInfo", 200,
        ScriptedDevice::envelope(
            "<u:GetTransportInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
            "<CurrentTransportState>PLAY&#7;ING</CurrentTransportState>"
            "<CurrentTransportStatus>\xE2\x80\xAEKO" +
            std::string(100'000, 'x') + "</CurrentTransportStatus></u:GetTransportInfoResponse>"));
    const auto info = upnp::renderer_get_transport_info(device.record());
    EXPECT_EQ(info.state, "PLAY" + FFFD + "ING");
    // The override at the start is removed and the remaining 100,002 bytes are cut to exactly the
    // limit. The text therefore begins with "KO", which shows that the cut falls at the end.
    EXPECT_EQ(info.status.size(), upnp::MAX_VALUE_BYTES);
    EXPECT_TRUE(info.status.starts_with("KO"));
    EXPECT_TRUE(upnp::is_bounded_device_text(info.status, upnp::MAX_VALUE_BYTES));
}

TEST(HostileRenderer, RedirectedActionsAreRefused) {
    for (int status : {301, 302, 303, 307, 308}) {
        ScriptedDevice device;
        // A working renderer that offers the same service, so an action sent on to it would
        // succeed and be noticed only in its request list.
        fake::FakeRenderer elsewhere;
        const std::string target = elsewhere.control_url(upnp::AVT_SERVICE);
        device.answer("Play", status, "Location: " + target);
        const std::string text = error_of([&] { upnp::renderer_play(device.record()); });
        // The error has to name both ends, the target here and the original control URL below, so
        // that a user can see which device sent the action elsewhere.
        EXPECT_TRUE(contains(text, "redirected Play to " + target)) << status << ": " << text;
        EXPECT_TRUE(contains(text, device.control_url(upnp::AVT_SERVICE)))
            << status << ": " << text;
        EXPECT_TRUE(elsewhere.requests().empty())
            << status << ": the other origin was sent the action";
    }
}

TEST(HostileHeaders, HeadersThatNeverEndAreCut) {
    for (bool as_trailers : {true, false}) {
        EndlessHeaderPeer peer(as_trailers);
        // One clock covers both calls below, so the plain GET and the SOAP request together must
        // finish within 10 s.
        const auto started = std::chrono::steady_clock::now();
        std::string text = error_of([&] { upnp::http_get(peer.url()); });
        EXPECT_TRUE(contains(text, "answer headers")) << as_trailers << ": " << text;
        EXPECT_TRUE(contains(text, "too large")) << as_trailers << ": " << text;
        // The message must give the header limit as the cause and not blame the machine's memory.
        EXPECT_FALSE(contains(text, "Out of memory")) << text;
        text = error_of([&] { upnp::soap_request(peer.url(), upnp::AVT_SERVICE, "Play", {}); });
        EXPECT_TRUE(contains(text, "answer headers")) << as_trailers << ": " << text;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
}

TEST(HostileDescription, ExpandingFriendlyNameIsRefusedInBoundedMemory) {
    const CollectedLog log;
    fake::FakeMediaServer server;
    // A 2 MiB description whose friendlyName would expand to about 184 MB.
    server.set_description("<?xml version=\"1.0\"?>" + expansion_dtd("root") +
                           "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
                           "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
                           "<friendlyName>" +
                           references(2 * MiB - 1024) + "</friendlyName></device></root>");
    // The references stop 1024 bytes short of 2 MiB, which leaves room for the DTD and tags, so
    // the whole description stays under 2 MiB.
    const std::size_t before = peak_rss();
    // A bad description gives an empty list and not an exception, so one device cannot end a
    // discovery run. The reason is left in the log, which is why the warning is checked as well.
    EXPECT_TRUE(upnp::parse_device_description(server.location()).empty());
    EXPECT_LT(peak_rss() - before, 64 * MiB);
    EXPECT_TRUE(log.has(upnp::LogArea::Discovery, upnp::LogLevel::Warning, "entities expand"));
}

TEST(Log, RequestsAndSkippedDevicesLeaveATrace) {
    const CollectedLog log;
    fake::FakeMediaServer server;
    server.set_folder_didl("f", didl_of({"one"}));
    upnp::browse(server.content_url(), "f");
    EXPECT_TRUE(
        log.has(upnp::LogArea::Browse, upnp::LogLevel::Debug, "Browse " + server.content_url()));
    EXPECT_TRUE(log.has(upnp::LogArea::Browse, upnp::LogLevel::Debug, "status 200"));
    server.set_fault("/broken.xml", {fake::Fault::Malformed});
    // The result is not needed here; a failed fetch is expected to leave both a warning and the
    // debug line of its request.
    upnp::parse_device_description(server.base_url() + "/missing.xml");
    EXPECT_TRUE(log.has(upnp::LogArea::Discovery, upnp::LogLevel::Warning, "could not be fetched"));
    EXPECT_TRUE(
        log.has(upnp::LogArea::Discovery, upnp::LogLevel::Debug, "GET " + server.base_url()));
}

// A device elsewhere on the LAN (an address of the private namespace other than loopback).
TEST(LanDevice, MayNotPointAtThisMachine) {
    // The LAN address has to be added to an interface first; where that is not possible the test
    // is skipped before any server starts.
    if (!fake::add_lab_address("10.213.0.9"))
        GTEST_SKIP() << "needs a private network namespace (tests/lab/netns-run)";
    fake::FakeMediaServer target("Local service"); // on 127.0.0.1, as a user's own service is
    fake::FakeMediaServer lan("LAN server", "10.213.0.9");
    // One service has a control URL on loopback and the other a relative one that resolves to the
    // LAN device itself. Together they show that the bad service is dropped while the device and
    // its other service stay.
    lan.set_description(
        "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
        "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>LAN</"
        "friendlyName>"
        "<serviceList><service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</"
        "serviceType>"
        "<controlURL>" +
        target.content_url() +
        "</controlURL></service>"
        "<service><serviceType>urn:x:Own:1</serviceType><controlURL>/own</controlURL></service>"
        "</serviceList></device></root>");
    const CollectedLog log;
    const auto devices = upnp::parse_device_description(lan.location());
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_FALSE(devices[0].has_service(upnp::CONTENT_SERVICE));
    EXPECT_TRUE(devices[0].has_service("urn:x:Own:1"));
    EXPECT_TRUE(log.has(upnp::LogArea::Discovery, upnp::LogLevel::Warning, "on this machine"));
    // The same description now comes in through a search answer. Without its ContentDirectory
    // service the device no longer counts as a server.
    const auto found =
        upnp::classify_devices({{}, {{lan.location(), "", "", "", "10.213.0.9", ""}}});
    EXPECT_TRUE(found.servers.empty());
    // An SSDP answer from the LAN naming a description on this machine is not fetched; one that
    // this machine sent itself is.
    EXPECT_TRUE(upnp::classify_devices({{}, {{target.location(), "", "", "", "10.213.0.9", ""}}})
                    .servers.empty());
    // Must come before the next check, which does fetch from target. The requests of that fetch
    // are then cleared, so the last check of the test sees only what came later.
    EXPECT_TRUE(target.requests().empty()) << "the user's own service was sent a request";
    // The location is the same as in the refused answer; only the sender's address differs, so it
    // is the sender that decides.
    EXPECT_EQ(upnp::classify_devices({{}, {{target.location(), "", "", "", "127.0.0.1", ""}}})
                  .servers.size(),
              1u);
    target.clear_requests();

    // Its album art may live on its own host, not on this machine.
    fake::FakeObject pointing_here, own_art;
    pointing_here.id = "1";
    pointing_here.title = "here";
    pointing_here.album_art = target.base_url() + "/admin/api?do=x";
    own_art.id = "2";
    own_art.title = "own";
    own_art.album_art = "/art/2.jpg";
    lan.set_folder("f", {pointing_here, own_art});
    const auto entries = upnp::browse(lan.content_url(), "f");
    ASSERT_EQ(entries.size(), 2u);
    // The entry itself is kept and loses only its art. The relative path of the second entry is
    // resolved against the LAN device's own base URL.
    EXPECT_EQ(entries[0].album_art, "");
    EXPECT_EQ(entries[1].album_art, lan.base_url() + "/art/2.jpg");

    // Nor can it get there through a redirect of its art.
    lan.redirect("/art/moved.jpg", target.base_url() + "/admin/api?do=x");
    // The first address is on the LAN device and acceptable, so the refusal has to come from
    // checking the redirect's target before connecting to it.
    const std::string text = error_of([&] { upnp::http_get(lan.base_url() + "/art/moved.jpg"); });
    EXPECT_TRUE(contains(text, "an address on this machine")) << text;
    EXPECT_TRUE(target.requests().empty()) << "the user's own service was sent a request";
}

} // namespace
