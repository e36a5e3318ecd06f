// The server renderers send their events to, against raw clients on 127.0.0.1 and 127.0.0.2.

#include "upnp/error.h"
#include "upnp/event_server.h"
#include "upnp/xml.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_events.h"

namespace {

using namespace std::chrono_literals;

// The inner document, as a renderer reports a state change. It does not travel as it stands but as
// escaped text inside a property set.
const std::string PLAYING =
    R"(<Event xmlns="urn:schemas-upnp-org:metadata-1-0/AVT/"><InstanceID val="0">)"
    R"(<TransportState val="PLAYING"/></InstanceID></Event>)";

// The event is XML carried as text inside other XML, so it must be escaped: its opening tag
// becomes &lt;Event. Unescaped, it would be parsed as child elements and LastChange would hold no
// text to read as an event.
std::string property_set(const std::string& event) {
    return R"(<e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0"><e:property><LastChange>)" +
           upnp::xml_escape(event) + "</LastChange></e:property></e:propertyset>";
}

// A request that is valid as it stands, so a test changes one field and knows what caused the
// answer. nt, nts and seq are whole header lines with their line ends, which means clearing one
// removes the header; sid is just the value.
struct Notify {
    std::string method = "NOTIFY";
    std::string sid = "uuid:s1";
    std::string nt = "NT: upnp:event\r\n";
    std::string nts = "NTS: upnp:propchange\r\n";
    std::string seq = "SEQ: 7\r\n";
    std::string body = property_set(PLAYING);

    // The length is computed from the body when the text is built, so a test may replace the body
    // without making the request inconsistent. Content-Length has to stay the last header, because
    // the chunked test cuts the request off there.
    std::string text(int port) const {
        return method + " /event HTTP/1.1\r\nHOST: 127.0.0.1:" + std::to_string(port) +
               "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n" + nt + nts + "SID: " + sid +
               "\r\n" + seq + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

// The first two numbers in statm are the total and the resident size in pages, so 1,000 resident
// pages of 4,096 bytes give 4,096,000. If the file cannot be read, the result is 0.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The callback stores events while the test thread waits, so events and hold are touched under the
// mutex. Each test keeps its server in a local variable, which is destroyed before these members,
// so the callback's pointer to the fixture stays valid for as long as the server exists.
class EventServer : public testing::Test {
  protected:
    upnp::EventServerLimits limits = [] {
        upnp::EventServerLimits l;
        // Short enough that the slow client test ends in about a second, yet well above the time
        // the other requests need.
        l.max_connection_time = 1000ms;
        return l;
    }();
    std::mutex mutex;
    // Serves both directions: the callback waits on it for hold to clear, and the test waits on it
    // for events. Waking just one waiter could pick the wrong side.
    std::condition_variable arrived;
    std::vector<upnp::Event> events;
    // While set, the callback waits: events pile up behind it as behind a slow caller.
    bool hold = false;

    std::unique_ptr<upnp::EventServer> start(const std::string& peer = "127.0.0.1") {
        auto server = std::make_unique<upnp::EventServer>(
            "127.0.0.1",
            [this](upnp::Event e) {
                std::unique_lock<std::mutex> lock(mutex);
                // Waiting releases the mutex, so the test can still lock it to clear hold. There
                // is no timeout: a test that sets hold must clear it and notify, or the callback
                // stays blocked.
                arrived.wait(lock, [&] { return !hold; });
                events.push_back(std::move(e));
                arrived.notify_all();
            },
            limits);
        server->add_subscription("uuid:s1", peer);
        return server;
    }
    // Returns true as soon as enough events are in and false after five seconds. More than count
    // also passes, so tests that need an exact number check delivered() afterwards.
    bool wait_for_events(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, 5s, [&] { return events.size() >= count; });
    }
    std::size_t delivered() {
        const std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
};

TEST_F(EventServer, DeliversANotifyItAccepts) {
    const auto server = start();
    EXPECT_EQ(server->callback_url(),
              "http://127.0.0.1:" + std::to_string(server->port()) + "/event");
    const std::string answer =
        fake::send_raw("127.0.0.1", server->port(), Notify{}.text(server->port()));
    EXPECT_EQ(fake::status_of(answer), 200) << answer;
    ASSERT_TRUE(wait_for_events(1));
    // Declared after the server and therefore released before the server is destroyed, so a
    // callback that still needs the mutex can finish.
    const std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(events[0].sid, "uuid:s1");
    EXPECT_EQ(events[0].seq, 7u);
    EXPECT_EQ(events[0].changes.transport_state, "PLAYING");
}

// A missing NT, NTS or SEQ header is a malformed request, 400, while a wrong NTS value or an
// unknown SID is a failed precondition, 412. Renderers may react differently to the two, so the
// codes must not be merged.
TEST_F(EventServer, RefusesWhatIsNoEventForUs) {
    const auto server = start();
    struct Case {
        const char* name;
        Notify request;
        int status;
    };
    Notify get, unknown, no_nt, no_nts, wrong_nts, no_seq, huge, entities;
    get.method = "GET";
    unknown.sid = "uuid:other";
    no_nt.nt.clear();
    no_nts.nts.clear();
    wrong_nts.nts = "NTS: ssdp:alive\r\n";
    no_seq.seq.clear();
    // Adds 307,200 spaces, which need no escaping. The event stays well-formed, and its size is
    // the reason for the refusal.
    huge.body = property_set(PLAYING + std::string(300 << 10, ' '));
    // Apart from its entity declarations this body holds a good LastChange, so accepting it would
    // deliver an event. The 400 shows that the document is refused as a whole, not read with the
    // entities left out.
    entities.body = R"(<!DOCTYPE e:propertyset [<!ENTITY a "aaaaaaaaaaaaaaaa">)"
                    R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>)"
                    R"(<e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0"><e:property>)"
                    "<Other>&b;</Other></e:property><e:property><LastChange>" +
                    upnp::xml_escape(PLAYING) + "</LastChange></e:property></e:propertyset>";
    const Case cases[] = {
        {"GET", get, 405},
        {"unknown SID", unknown, 412},
        {"no NT", no_nt, 400},
        {"no NTS", no_nts, 400},
        {"wrong NTS", wrong_nts, 412},
        {"no SEQ", no_seq, 400},
        {"body too large", huge, 413},
        {"entities", entities, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer =
            fake::send_raw("127.0.0.1", server->port(), c.request.text(server->port()));
        EXPECT_EQ(fake::status_of(answer), c.status) << answer.substr(0, 200);
    }
    // Then a good one, which is all that arrives.
    EXPECT_EQ(
        fake::status_of(fake::send_raw("127.0.0.1", server->port(), Notify{}.text(server->port()))),
        200);
    ASSERT_TRUE(wait_for_events(1));
    // The wait above returns on the first event. This pause gives a wrongly accepted request time
    // to show up before the exact count is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(delivered(), 1u);
}

// Without a Content-Length the size is not known in advance, so the server has to count while it
// reads. The test accepts any answer but 200, since the connection may be cut in the middle of the
// body.
TEST_F(EventServer, ChunkedBodyPastTheBoundIsCutOff) {
    const auto server = start();
    std::string request = Notify{}.text(server->port());
    request =
        request.substr(0, request.find("Content-Length")) + "Transfer-Encoding: chunked\r\n\r\n";
    const std::string chunk(64 << 10, ' ');
    char size_line[32];
    // Chunk sizes are written in hexadecimal: 65,536 becomes 10000. Five such chunks make 327,680
    // bytes.
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    for (int i = 0; i < 5; ++i)
        request += size_line + chunk + "\r\n";
    request += "0\r\n\r\n";
    const std::string answer = fake::send_raw("127.0.0.1", server->port(), request);
    EXPECT_NE(fake::status_of(answer), 200) << answer.substr(0, 200);
    EXPECT_EQ(delivered(), 0u);
}

// A peer without a subscription gets no HTTP answer at all, hence the empty string, unlike a known
// peer with a wrong SID, which gets 412. The last argument of send_raw sets the address the client
// sends from.
TEST_F(EventServer, TakesEventsOnlyFromTheSubscribedPeer) {
    const auto server = start("127.0.0.2");
    EXPECT_EQ(fake::send_raw("127.0.0.1", server->port(), Notify{}.text(server->port())), "");
    EXPECT_EQ(fake::status_of(fake::send_raw("127.0.0.1", server->port(),
                                             Notify{}.text(server->port()), "127.0.0.2")),
              200);
    ASSERT_TRUE(wait_for_events(1));
    // Removing the peer's only subscription shuts the peer out again: the request that was just
    // accepted now gets no answer.
    server->remove_subscription("uuid:s1");
    EXPECT_EQ(
        fake::send_raw("127.0.0.1", server->port(), Notify{}.text(server->port()), "127.0.0.2"),
        "");
    EXPECT_EQ(delivered(), 1u);
}

// A renderer may send its first event before the answer with the SID has been handled. The
// existing subscription belongs to the other address, so this client is let in solely because of
// expect_subscription.
TEST_F(EventServer, AFirstEventBeforeItsSidIsKnownIsHeldForIt) {
    const auto server = start("127.0.0.2");
    server->expect_subscription("127.0.0.1");
    Notify first, later;
    first.sid = later.sid = "uuid:new";
    first.seq = "SEQ: 0\r\n";
    EXPECT_EQ(
        fake::status_of(fake::send_raw("127.0.0.1", server->port(), first.text(server->port()))),
        200);
    // Only a first event is held: any later one is for a SID that is not (or no longer) held.
    EXPECT_EQ(
        fake::status_of(fake::send_raw("127.0.0.1", server->port(), later.text(server->port()))),
        412);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(delivered(), 0u);
    // Naming the SID is what releases the held event; the pause before this shows that it was not
    // delivered earlier.
    server->add_subscription("uuid:new", "127.0.0.1");
    ASSERT_TRUE(wait_for_events(1));
    const std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(events[0].sid, "uuid:new");
    EXPECT_EQ(events[0].seq, 0u);
}

// With the callback blocked, the queue fills and further events are dropped and counted. The exact
// totals require that the event waiting inside the callback counts against the limit too, or one
// more would be delivered.
TEST_F(EventServer, AFloodDeliversAtMostTheQueueAndKeepsMemoryFlat) {
    const auto server = start();
    fake::KeepAliveClient client("127.0.0.1", server->port());
    const std::string request = Notify{}.text(server->port());
    {
        const std::lock_guard<std::mutex> lock(mutex);
        hold = true;
    }
    constexpr int FLOOD = 10000;
    int answered = 0;
    std::size_t resident_after_warm_up = 0;
    for (int i = 0; i < FLOOD; ++i) {
        // Dropped events are answered with 200 as well, so the sender does not learn that its
        // event was lost.
        answered += client.send(request) == 200 ? 1 : 0;
        // Measured after 1,000 requests, when buffers and the queue have reached their working
        // size. Growth over the remaining 9,000 would mean that dropped events are kept.
        if (i == 999)
            resident_after_warm_up = resident_bytes();
    }
    const std::size_t growth =
        resident_bytes() - std::min(resident_bytes(), resident_after_warm_up);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        hold = false;
    }
    // Clearing hold does not wake the callback by itself; without this call it would sleep on and
    // the wait below would time out.
    arrived.notify_all();
    EXPECT_EQ(answered, FLOOD);
    ASSERT_TRUE(wait_for_events(limits.max_queued_events));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(delivered(), limits.max_queued_events);
    EXPECT_EQ(server->dropped_events(), FLOOD - limits.max_queued_events);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so resident size says nothing there.
    EXPECT_LT(growth, std::size_t{4} << 20) << "9,000 dropped events held memory";
#else
    (void)growth;
#endif
}

// The client sends a line every 100 ms, so a limit on idle time alone would keep being reset. The
// bound has to cover the connection as a whole.
TEST_F(EventServer, ASlowClientIsCutOffAndStoppingDoesNotWaitForIt) {
    const auto server = start();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(server->port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const auto started = std::chrono::steady_clock::now();
    std::string line = "NOTIFY /event HTTP/1.1\r\n";
    bool open = true;
    // A header line now and then, never the end of the headers: only the connection's whole
    // bound can end this.
    while (open && std::chrono::steady_clock::now() - started < 5s) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the test program. With it, send returns -1 and the loop stops.
        open = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) > 0;
        line = "X-Drip: 1\r\n";
        std::this_thread::sleep_for(100ms);
        char byte;
        // A result of 0 means that the server closed the connection; with nothing to read the call
        // returns -1 at once and the loop goes on. This is checked as well because a send can
        // still succeed just after the other side has closed.
        if (open && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0)
            open = false;
    }
    const auto lasted = std::chrono::steady_clock::now() - started;
    ::close(fd);
    EXPECT_FALSE(open);
    EXPECT_LT(lasted, limits.max_connection_time + 500ms);

    // A client that never says a word does not hold up stopping.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // Gives the server time to take up the connection, so that stopping really meets an open
    // client. The 500 ms allowed below is half the connection limit, so waiting for that limit to
    // run out would fail the test.
    std::this_thread::sleep_for(50ms);
    const auto stopping = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 500ms);
    ::close(silent);
}

// The first two addresses are turned down for their form and appear in quotes. The third is well
// formed but belongs to no local interface, so the system's own error text ends the message.
TEST_F(EventServer, StartingFailsInWords) {
    const auto message = [](const std::string& address) {
        try {
            upnp::EventServer server(address, [](upnp::Event) {});
        } catch (const upnp::Error& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(message("0.0.0.0"),
              "Cannot listen for renderer events on '0.0.0.0': not one IPv4 address");
    EXPECT_EQ(message("fe80::1"),
              "Cannot listen for renderer events on 'fe80::1': not one IPv4 address");
    EXPECT_EQ(message("192.0.2.1"),
              "Cannot listen for renderer events on 192.0.2.1: Cannot assign requested address");
}

} // namespace
