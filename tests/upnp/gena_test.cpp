// Subscribing to a renderer's events against a fake publisher on 127.0.0.1: the exact bytes
// sent, and what is made of the answers.

#include "upnp/gena.h"
#include "upnp/log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "fake_events.h"

namespace {

// Drives subscribe, renew and unsubscribe over loopback HTTP and checks both directions: the raw
// requests the publisher recorded, and the Subscription or exception that its answer turns into.
// The fixture gives each test a new FakePublisher. A test that needs a particular answer sets it
// before the call that should receive it, then inspects the result, the recorded requests or the
// collected log lines.
const std::string CALLBACK_URL = "http://127.0.0.1:49152/event";

class Gena : public testing::Test {
  protected:
    fake::FakePublisher publisher;

    // Cuts the host and port out of the event URL for the expected Host header. The scheme prefix
    // takes 7 characters, so with the last slash at index 21 the 14 characters between are kept.
    // This holds while the path has a single segment, as /evt does.
    std::string host() const {
        const std::string url = publisher.event_url();
        return url.substr(7, url.rfind('/') - 7);
    }
};

// Whole requests are compared as strings, so a reordered, added or re-cased header fails the test.
// A first subscription carries CALLBACK and NT. A renewal carries the SID in their place, because
// GENA does not allow the two forms to be mixed.
TEST_F(Gena, RequestsGoOutExactly) {
    const upnp::Subscription made = upnp::subscribe(publisher.event_url(), CALLBACK_URL, 1800);
    EXPECT_EQ(made.sid, "uuid:fake-1");
    EXPECT_EQ(made.granted_timeout_seconds, 1800);
    upnp::renew(publisher.event_url(), made.sid, 600);
    upnp::unsubscribe(publisher.event_url(), made.sid);

    const auto requests = publisher.requests();
    // Fatal on a mismatch, since the lines below index three elements.
    ASSERT_EQ(requests.size(), 3u);
    const std::string head = "Host: " + host() + "\r\nUser-Agent: Tovalis/1.2\r\n";
    EXPECT_EQ(requests[0], "SUBSCRIBE /evt HTTP/1.1\r\n" + head + "CALLBACK: <" + CALLBACK_URL +
                               ">\r\nNT: upnp:event\r\nTIMEOUT: Second-1800\r\n\r\n");
    EXPECT_EQ(requests[1], "SUBSCRIBE /evt HTTP/1.1\r\n" + head +
                               "SID: uuid:fake-1\r\nTIMEOUT: Second-600\r\n\r\n");
    EXPECT_EQ(requests[2], "UNSUBSCRIBE /evt HTTP/1.1\r\n" + head + "SID: uuid:fake-1\r\n\r\n");
}

// The first answer grants 30 s although 3600 were asked for, and spells its header names in
// unusual case. The second grants "infinite", which has no number of seconds and is read as
// MAX_GRANTED_SECONDS.
TEST_F(Gena, TheGrantIsWhatTheRendererSays) {
    publisher.set_answer("HTTP/1.1 200 OK\r\nsid: uuid:other\r\nTimeout: Second-30\r\n"
                         "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(upnp::subscribe(publisher.event_url(), CALLBACK_URL, 3600).granted_timeout_seconds,
              30);
    publisher.set_answer("HTTP/1.1 200 OK\r\nSID: uuid:other\r\nTIMEOUT: infinite\r\n"
                         "Content-Length: 0\r\n\r\n");
    const upnp::Subscription renewed = upnp::renew(publisher.event_url(), "uuid:other", 1800);
    EXPECT_EQ(renewed.granted_timeout_seconds, upnp::MAX_GRANTED_SECONDS);
    EXPECT_EQ(renewed.sid, "uuid:other");
}

TEST_F(Gena, RefusalsKeepTheirStatus) {
    publisher.set_answer("HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\n\r\n");
    try {
        upnp::renew(publisher.event_url(), "uuid:gone", 1800);
        // FAIL returns from the test when the call does not throw. An exception of another type is
        // not caught here and fails the test as well.
        FAIL() << "no error";
    } catch (const upnp::SubscriptionRefused& e) {
        EXPECT_EQ(e.http_status(), 412);
        // 412 is how a publisher says that it does not hold this SID, so a caller can tell a lost
        // subscription from a passing failure such as the 503 below.
        EXPECT_TRUE(e.subscription_unknown());
        EXPECT_EQ(std::string(e.what()), "SUBSCRIBE to " + publisher.event_url() +
                                             " was refused: HTTP error 412 Precondition Failed");
    }
    publisher.set_answer("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
    try {
        upnp::subscribe(publisher.event_url(), CALLBACK_URL);
        FAIL() << "no error";
    } catch (const upnp::SubscriptionRefused& e) {
        EXPECT_EQ(e.http_status(), 503);
        EXPECT_FALSE(e.subscription_unknown());
    }
}

TEST_F(Gena, SubscriptionsMadeRenewedAndRefusedAreLogged) {
    std::mutex mutex;
    std::vector<std::string> lines;
    // The prefix filter relies on wording: an exchange line has the URL straight after the verb,
    // while a refusal reads "SUBSCRIBE to ..." and so is kept. A level other than Debug is
    // labelled as a warning.
    upnp::set_log_sink([&](upnp::LogArea area, upnp::LogLevel level, const std::string& text) {
        // Each exchange's own line says how it went; these say what became of the subscription.
        if (area != upnp::LogArea::Renderer || text.starts_with("SUBSCRIBE http"))
            return;
        const std::lock_guard<std::mutex> lock(mutex);
        lines.push_back((level == upnp::LogLevel::Debug ? "debug: " : "warning: ") + text);
    });
    const std::string url = publisher.event_url();
    upnp::subscribe(url, CALLBACK_URL, 1800);
    upnp::renew(url, "uuid:fake-1", 1800);
    publisher.set_answer("HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\n\r\n");
    EXPECT_THROW(upnp::renew(url, "uuid:fake-1", 1800), upnp::SubscriptionRefused);
    // The sink holds references to the local mutex and lines, so it is removed before they go out
    // of scope.
    upnp::set_log_sink({});
    const std::vector<std::string> expected = {
        "debug: Subscribed to " + url + " as uuid:fake-1 for 1800 s",
        "debug: Renewed uuid:fake-1 at " + url + " for 1800 s",
        "warning: SUBSCRIBE to " + url + " was refused: HTTP error 412 Precondition Failed"};
    EXPECT_EQ(lines, expected);
}

// The first answer has no SID and the second has one with a space in it. Both come with status
// 200, so it is the content of the answer that makes subscribe throw.
TEST_F(Gena, UnusableAnswersAndArgumentsAreErrors) {
    publisher.set_answer("HTTP/1.1 200 OK\r\nTIMEOUT: Second-1800\r\nContent-Length: 0\r\n\r\n");
    EXPECT_THROW(upnp::subscribe(publisher.event_url(), CALLBACK_URL), upnp::Error);
    publisher.set_answer("HTTP/1.1 200 OK\r\nSID: uuid:a b\r\nContent-Length: 0\r\n\r\n");
    EXPECT_THROW(upnp::subscribe(publisher.event_url(), CALLBACK_URL), upnp::Error);
    // Counted after the two calls that did reach the publisher, so an equal count at the end shows
    // that the three bad arguments were rejected before sending.
    const std::size_t sent = publisher.requests().size();
    // Nothing that could start a header of its own is ever sent.
    EXPECT_THROW(upnp::subscribe(publisher.event_url(), CALLBACK_URL + "\r\nX: 1"), upnp::Error);
    EXPECT_THROW(upnp::renew(publisher.event_url(), "uuid:a\r\nX: 1"), upnp::Error);
    EXPECT_THROW(upnp::unsubscribe(publisher.event_url(), ""), upnp::Error);
    EXPECT_EQ(publisher.requests().size(), sent);
}

} // namespace
