/*
 * Runs small HTTP servers that pose as UPnP media servers and renderers, so a test can script
 * their answers and inspect what a client sent. Each accepted socket normally gets its own thread,
 * which feeds the bytes through a stream wrapper into httplib, records the request, looks up a
 * scripted fault and, unless that fault replaces the answer, asks the device subclass for one.
 * Settings, faults and records share one mutex; each subclass guards its media state with another.
 * Stopping wakes the blocked connections before joining their threads, and a subclass must do it
 * before its own members are destroyed.
 */
#include "fake_devices.h"

#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fake {

namespace {

constexpr const char* kXmlType = "text/xml; charset=\"utf-8\"";
constexpr const char* kServerHeader = "Linux/6 UPnP/1.0 Fake/1.0";
constexpr const char* kDescriptionPath = "/description.xml";
constexpr const char* kSoapEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
constexpr const char* kSoapEnvelopeClose = "</s:Body></s:Envelope>";

// Generous enough for a slow client, short enough that an abandoned connection does not keep
// a test waiting.
constexpr int kReadTimeoutMs = 5000;
// Applies to each spell in which the socket accepts nothing, not to the whole answer, because
// Connection::write waits anew before every send.
constexpr int kWriteTimeoutMs = 5000;
constexpr int kKeepAliveMs = 5000;
// Limit in bytes for a head whose end has not arrived. It is tested before each further receive,
// so the buffer can pass it by up to one receive before the connection is closed.
constexpr std::size_t kMaxHead = 64 * 1024;
// The connection loop counts from 0, so the request with count 99 is the last one and is handed to
// httplib as one to close after.
constexpr int kMaxRequestsPerConnection = 100;

// Compares without regard to ASCII case, as header names require. The sizes are tested first
// because std::equal reads as many characters from b as a has.
bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // The parameters are unsigned char because std::tolower is undefined for negative
               // values, which a plain char above 0x7F can be.
               return std::tolower(x) == std::tolower(y);
           });
}

// Strips spaces and tabs but not line ends, which split_lines has removed from header lines
// already. Text made of nothing else becomes empty.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Appends one code point in the shortest UTF-8 form, with the leading byte announcing the length
// and each later byte carrying six bits. For 0x20AC the third branch writes E2, 82, AC. The caller
// has to keep cp at or below 0x10FFFF.
void append_utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the five named entities and numeric references in a single pass, so output is not
// decoded again: "&amp;lt;" becomes "&lt;", not "<". That matters for metadata, which is XML
// carried as escaped text. Anything that is not a known entity is copied as it stands.
std::string xml_unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const auto semi = text.find(';', i);
        // A semicolon far away belongs to other text, so the ampersand is taken literally.
        // "&#x1F600;" has its semicolon 8 characters on and passes.
        if (semi == std::string::npos || semi - i > 12) {
            out += text[i++];
            continue;
        }
        const std::string entity = text.substr(i + 1, semi - i - 1);
        if (entity == "amp") {
            out += '&';
        } else if (entity == "lt") {
            out += '<';
        } else if (entity == "gt") {
            out += '>';
        } else if (entity == "quot") {
            out += '"';
        } else if (entity == "apos") {
            out += '\'';
        } else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string digits = entity.substr(hex ? 2 : 1);
            char* end = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // Digits that are missing, followed by other characters or beyond the last Unicode
            // code point leave the reference undecoded. Only the '&' is consumed here; the rest
            // follows as ordinary text.
            if (digits.empty() || *end != '\0' || cp > 0x10FFFF) {
                out += text[i++];
                continue;
            }
            append_utf8(out, cp);
        } else {
            out += text[i++];
            continue;
        }
        i = semi + 1;
    }
    return out;
}

// "urn:schemas-upnp-org:service:AVTransport:1" -> "AVTransport"
std::string service_name(const std::string& service_type) {
    const auto marker = service_type.find(":service:");
    // 9 is the length of ":service:". Without that marker the text itself is cut at its first
    // colon, so "Foo:1" gives "Foo".
    std::string rest = marker == std::string::npos ? service_type : service_type.substr(marker + 9);
    const auto colon = rest.find(':');
    return colon == std::string::npos ? rest : rest.substr(0, colon);
}

std::string path_without_query(const std::string& path) {
    const auto q = path.find('?');
    return q == std::string::npos ? path : path.substr(0, q);
}

// Drops the part after the last colon only if it is all digits, so "urn:x:service:AVTransport:1"
// loses ":1" while a type ending in a name stays whole. control_url uses it to match services
// across versions.
std::string remove_version(const std::string& type) {
    const auto colon = type.rfind(':');
    if (colon == std::string::npos) {
        return type;
    }
    const std::string tail = type.substr(colon + 1);
    const bool numeric = !tail.empty() && std::all_of(tail.begin(), tail.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
    return numeric ? type.substr(0, colon) : type;
}

// The pieces of a request head as received. Headers are a list, not a map, so that order, spelling
// and duplicates survive into RecordedRequest.
struct ParsedHead {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first of several equal names wins. A missing header and one with an empty value both
    // give an empty string.
    std::string get(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (iequals(key, name)) {
                return value;
            }
        }
        return {};
    }
    bool has(const std::string& name) const {
        return std::any_of(headers.begin(), headers.end(),
                           [&](const auto& h) { return iequals(h.first, name); });
    }
};

// Accepts lines ended by "\r\n" or by "\n" alone, and a last line with no end at all.
std::vector<std::string> split_lines(const std::string& head) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < head.size()) {
        auto nl = head.find('\n', start);
        if (nl == std::string::npos) {
            nl = head.size();
        }
        std::string line = head.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    // The blank line that ends a head is not a header; parse_head and sanitize_head both rely on
    // its being gone, the latter because it adds its own.
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

ParsedHead parse_head(const std::string& head) {
    ParsedHead parsed;
    const auto lines = split_lines(head);
    if (lines.empty()) {
        return parsed;
    }
    const std::string& request_line = lines.front();
    const auto sp1 = request_line.find(' ');
    // Without any space sp1 is npos, and the whole line becomes the method.
    parsed.method = request_line.substr(0, sp1);
    if (sp1 != std::string::npos) {
        // The version is cut at the last space, not the second, so a target that wrongly contains
        // spaces is recorded whole: "GET /a b HTTP/1.1" gives the target "/a b".
        const auto sp2 = request_line.rfind(' ');
        if (sp2 > sp1) {
            parsed.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
            parsed.version = request_line.substr(sp2 + 1);
        } else {
            parsed.target = request_line.substr(sp1 + 1);
        }
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if ((line.front() == ' ' || line.front() == '\t') && !parsed.headers.empty()) {
            // A folded continuation belongs to the previous header's value.
            parsed.headers.back().second += ' ' + trim(line);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            // A line without a colon is kept as a name with an empty value, so a malformed header
            // still shows up in the record.
            parsed.headers.emplace_back(line, "");
        } else {
            parsed.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        }
    }
    return parsed;
}

// The head httplib gets to parse. It differs from what was received only where httplib would
// otherwise change the exchange: it compresses answers for clients that accept gzip (real
// devices do not), and it waits for end of stream on a POST without a length.
std::string sanitize_head(const std::string& raw) {
    const auto lines = split_lines(raw);
    std::string out;
    bool has_length = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        // The request line is passed through untouched; it may contain colons and must not be read
        // as a header.
        if (i > 0) {
            const auto colon = line.find(':');
            const std::string name = colon == std::string::npos ? line : line.substr(0, colon);
            if (iequals(name, "Accept-Encoding")) {
                // Renamed rather than removed: httplib no longer recognises it and sends the
                // answer uncompressed. The record still has the true name, because it is built
                // from the raw head.
                line = "X-Fake-Accept-Encoding" + line.substr(colon);
            } else if (iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding")) {
                has_length = true;
            }
        }
        out += line;
        out += "\r\n";
    }
    const std::string method =
        lines.empty() ? "" : lines.front().substr(0, lines.front().find(' '));
    // A declared length of zero makes httplib treat the body as empty at once instead of reading
    // until the client closes.
    if (!has_length && (method == "POST" || method == "PUT" || method == "PATCH")) {
        out += "Content-Length: 0\r\n";
    }
    out += "\r\n";
    return out;
}

// One worker thread per connection: a silenced request must never keep another request
// waiting for a pool slot, and an idle device then costs no threads at all.
class ThreadPerConnection : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> fn) override {
        // Finished threads are collected here, when the next connection arrives, so the list does
        // not grow with the number of connections served. httplib calls enqueue and shutdown from
        // its accepting thread, which is why workers_ has no lock.
        reap();
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The flag is set as the last step, so a thread that reap finds done can be joined almost
        // without waiting. It is shared because the task and the list entry both hold it.
        std::function<void()> task = [fn = std::move(fn), done] {
            fn();
            done->store(true);
        };
        try {
            // The thread gets a copy of task, which leaves the original usable in the handler
            // below if the thread cannot be created.
            workers_.push_back({std::thread(task), done});
        } catch (const std::system_error&) {
            // Out of threads: serving this connection late beats leaking its socket.
            task();
        }
    }
    // Waits for every connection to end. A silenced or idle one ends only once the device is
    // stopping, so FakeDevice::stop has to announce that before httplib gets here.
    void shutdown() override {
        for (auto& w : workers_) {
            w.thread.join();
        }
        workers_.clear();
    }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Joins only threads whose flag is set; a join on a busy one would hold up the accepting of
    // new connections.
    void reap() {
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::list<Worker> workers_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// RecordedRequest

std::string RecordedRequest::header(const std::string& name) const {
    // Names compare without case, and the first match is returned even if the same header follows
    // again. An absent header gives an empty string.
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) {
            return value;
        }
    }
    return {};
}

namespace {
// Removes one pair of surrounding quotes if both are there; the header is accepted without them
// too. A value of a single quote character is left alone by the size test.
std::string unquoted_soap_action(const RecordedRequest& r) {
    std::string value = trim(r.header("SOAPAction"));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}
} // namespace

// Takes what follows the last '#': "urn:schemas-upnp-org:service:AVTransport:1#Play" gives "Play".
// Without a '#' the result is empty, which other code takes to mean that the request is not a SOAP
// call.
std::string RecordedRequest::soap_action() const {
    const std::string value = unquoted_soap_action(*this);
    const auto hash = value.rfind('#');
    return hash == std::string::npos ? std::string{} : value.substr(hash + 1);
}

// The counterpart of soap_action: the part before the last '#'. It is empty for "#Play", a case in
// which the subclasses fall back to a service of their own.
std::string RecordedRequest::soap_service() const {
    const std::string value = unquoted_soap_action(*this);
    const auto hash = value.rfind('#');
    return hash == std::string::npos ? std::string{} : value.substr(0, hash);
}

// Finds the first element of this name by plain text search, so a name with a namespace prefix
// matches only if the caller passes the prefix. Missing, unclosed, self-closed and empty elements
// all give an empty string and cannot be told apart.
std::string RecordedRequest::argument(const std::string& name) const {
    const std::string open = "<" + name;
    std::size_t pos = 0;
    while ((pos = body.find(open, pos)) != std::string::npos) {
        const std::size_t after = pos + open.size();
        if (after >= body.size()) {
            return {};
        }
        const char next = body[after];
        // The name must end here. Looking for "NextURI" in "<NextURIMetaData>" finds 'M' next and
        // searches on.
        if (next != '>' && next != '/' && next != ' ' && next != '\t' && next != '\r' &&
            next != '\n') {
            pos = after; // a longer name that merely starts the same way
            continue;
        }
        const auto gt = body.find('>', after);
        if (gt == std::string::npos) {
            return {};
        }
        // A self-closing element such as "<NextURI/>" has no closing tag of its own; searching for
        // one could run into a later element.
        if (body[gt - 1] == '/') {
            return {};
        }
        const auto close = body.find("</" + name + ">", gt + 1);
        if (close == std::string::npos) {
            return {};
        }
        // One level of escaping is removed, which turns a DIDL-Lite argument back into the XML
        // text the client put in.
        return xml_unescape(body.substr(gt + 1, close - gt - 1));
    }
    return {};
}

// Escapes both kinds of quote as well, so the result fits element text and quoted attributes. Each
// input character is seen once, so the '&' of a new entity is not escaped again: "a<b" becomes
// "a&lt;b".
std::string xml_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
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
            out += "&apos;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// FakeDevice internals

namespace {
class Connection;
// Links httplib's handlers, which receive only a request and a response, to the connection being
// served. It works because the connection loop and the handlers it triggers run on the same
// thread.
thread_local Connection* t_connection = nullptr;
} // namespace

// State shared between the test's thread and the connection threads. It must outlive those
// threads, which hold references into it; stop() joins them before it is destroyed.
struct FakeDevice::Impl {
    class Server;

    struct Served {
        std::string content_type;
        std::string bytes;
        std::string redirect_to; // answered as 302 when set
    };
    // A status from 300 to 399 with a body that starts with "Location: " stands for a redirect;
    // respond() turns that body into the header.
    struct Answer {
        int status = 200;
        std::string content_type = kXmlType;
        std::string body;
    };

    // Not owned. Used to reach the virtual handle_action of the concrete device.
    FakeDevice* owner = nullptr;
    std::string device_type;
    std::string friendly_name;
    std::string bind_address;
    std::string udn;
    int port = 0;

    // Guards the services, served content, faults, records, description override and subscription
    // counter. It is not recursive, so code that holds it must not call description(),
    // take_fault() or record().
    mutable std::mutex mutex;
    // Mutable, like the mutex, so that the const wait_for_requests can wait on it.
    mutable std::condition_variable recorded_cv;
    std::condition_variable stop_cv;
    bool stopping = false; // guarded by mutex, for condition waits
    // The same fact as stopping, in a form that sockets and content providers can test without
    // taking the mutex.
    std::atomic<bool> stopping_flag{false};
    int wake_fd = -1; // readable once stopping; lets blocked socket waits end at once
    bool stopped = false;
    std::mutex stop_mutex;

    // A separate flag, so that an empty override is served as an empty description rather than
    // taken as "not set".
    bool has_description_override = false;
    std::string description_override;
    std::vector<std::pair<std::string, std::string>> services;
    std::map<std::string, Served> served;
    std::map<std::string, FaultSpec> faults;
    std::vector<RecordedRequest> records;

    std::unique_ptr<Server> server;
    std::thread thread;
    // Numbers the subscriptions this device hands out; guarded by mutex.
    int subscription_counter = 0;
    // Atomic because connection threads raise it without the mutex. It is raised before use, so
    // the first connection has serial 1.
    std::atomic<std::uint64_t> connection_counter{0};

    void record(const RecordedRequest& r) {
        {
            // The lock ends before the notification, so a woken waiter does not run straight into
            // a mutex that is still held.
            std::lock_guard lock(mutex);
            records.push_back(r);
        }
        recorded_cv.notify_all();
    }

    // Returns true when the device stopped before the wait ended.
    bool wait_stopped_for(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        // The predicate makes a stop that came before the wait count at once, and it ignores
        // spurious wakeups.
        return stop_cv.wait_for(lock, d, [&] { return stopping; });
    }
    void wait_stopped() {
        std::unique_lock lock(mutex);
        stop_cv.wait(lock, [&] { return stopping; });
    }

    // Picks the fault for one request and uses it up, so call it once per request. Keys are tried
    // from specific to general: SOAP action, path with query, path without query. The first key
    // with an active fault decides. With skip 1 and remaining 2, the first request is answered
    // normally, the second and third fail, and the fourth is normal again.
    FaultSpec take_fault(const RecordedRequest& r) {
        std::lock_guard lock(mutex);
        std::vector<std::string> keys;
        if (const auto action = r.soap_action(); !action.empty()) {
            keys.push_back(action);
        }
        keys.push_back(r.path);
        keys.push_back(path_without_query(r.path));
        for (const auto& key : keys) {
            const auto it = faults.find(key);
            // A remaining of 0 means used up, and the search goes on to the next key. A negative
            // value is never lowered and so has no limit.
            if (it == faults.end() || it->second.fault == Fault::None ||
                it->second.remaining == 0) {
                continue;
            }
            // While requests are being skipped, the answer is normal even if a later key has a
            // fault as well.
            if (it->second.skip > 0) {
                --it->second.skip;
                return {};
            }
            // Copied before the counter changes, since the caller uses it after the mutex is
            // released.
            FaultSpec chosen = it->second;
            if (it->second.remaining > 0) {
                --it->second.remaining;
            }
            return chosen;
        }
        return {};
    }

    std::string description() const {
        std::lock_guard lock(mutex);
        // The override replaces the document completely; services added with add_service then no
        // longer show in it.
        if (has_description_override) {
            return description_override;
        }
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                          "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
                          "<specVersion><major>1</major><minor>0</minor></specVersion>"
                          "<device>";
        xml += "<deviceType>" + xml_escape(device_type) + "</deviceType>";
        xml += "<friendlyName>" + xml_escape(friendly_name) + "</friendlyName>";
        xml += "<manufacturer>Tovalis Tests</manufacturer>";
        xml += "<modelName>Fake</modelName>";
        xml += "<UDN>" + xml_escape(udn) + "</UDN>";
        xml += "<serviceList>";
        for (const auto& [type, control] : services) {
            // The same short name goes into the service id, the SCPD path and the event path.
            // FakeRenderer::set_transport_actions depends on the "/scpd/NAME.xml" form.
            const std::string name = service_name(type);
            xml += "<service>";
            xml += "<serviceType>" + xml_escape(type) + "</serviceType>";
            xml += "<serviceId>urn:upnp-org:serviceId:" + xml_escape(name) + "</serviceId>";
            xml += "<SCPDURL>/scpd/" + xml_escape(name) + ".xml</SCPDURL>";
            xml += "<controlURL>" + xml_escape(control) + "</controlURL>";
            xml += "<eventSubURL>/evt/" + xml_escape(name) + "</eventSubURL>";
            xml += "</service>";
        }
        xml += "</serviceList></device></root>\r\n";
        return xml;
    }

    // What the device says when no fault interferes.
    Answer normal_answer(const RecordedRequest& r) {
        const std::string path = path_without_query(r.path);
        if (r.method == "POST") {
            // A POST without a usable SOAPAction header does not reach the subclass.
            if (r.soap_action().empty()) {
                return {500, kXmlType, soap_fault(401, "Invalid Action")};
            }
            // Called without holding mutex, since a subclass locks its own state and may take a
            // while.
            auto [status, body] = owner->handle_action(r);
            return {status, kXmlType, std::move(body)};
        }
        if (r.method == "GET" || r.method == "HEAD") {
            // Tested before the served paths, so serve() and redirect() have no effect on this
            // path. It also has to come before the lock below, because description() takes the
            // same mutex.
            if (path == kDescriptionPath) {
                return {200, kXmlType, description()};
            }
            {
                std::lock_guard lock(mutex);
                // An exact match including the query comes first, so "/a?x=1" can be served
                // differently from "/a", which otherwise answers for every query.
                auto it = served.find(r.path);
                if (it == served.end()) {
                    it = served.find(path);
                }
                if (it != served.end() && !it->second.redirect_to.empty()) {
                    return {302, "text/plain", "Location: " + it->second.redirect_to};
                }
                if (it != served.end()) {
                    return {200, it->second.content_type, it->second.bytes};
                }
                // Reached only if nothing was served under this path, so a test can replace the
                // stub with a description of its own.
                if (path.rfind("/scpd/", 0) == 0) {
                    // Enough of a service description for a client that insists on one.
                    return {200, kXmlType,
                            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                            "<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\"><specVersion>"
                            "<major>1</major><minor>0</minor></specVersion><actionList/>"
                            "<serviceStateTable/></scpd>\r\n"};
                }
            }
            return {404, "text/plain", "Not Found"};
        }
        return {405, "text/plain", "Method Not Allowed"};
    }

    // Begins like the answer the client expects, an action response or a device description, and
    // breaks off inside an open element, so it fails as XML and not as the wrong kind of document.
    static std::string malformed_body(const RecordedRequest& r) {
        if (!r.soap_action().empty()) {
            return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                               "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                               "<s:Body><u:") +
                   r.soap_action() + "Response xmlns:u=\"" + r.soap_service() + "\"><unclosed>";
        }
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
               "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><unclosed>";
    }

    static std::string invalid_utf8_body(std::string body) {
        // Inside the first element's text, so only the encoding is wrong, not the structure.
        static const std::string bad = "\xC3\x28 \xFF";
        // The bytes go in front of the first closing tag: "<a>hi</a>" gets them right after "hi".
        // A body without a closing tag gets them at the end.
        const auto close = body.find("</");
        if (close == std::string::npos) {
            return body + bad;
        }
        body.insert(close, bad);
        return body;
    }

    void respond(const RecordedRequest& r, httplib::Response& res);
};

namespace {

// The server side of one TCP connection. httplib parses requests and writes answers through
// it; it keeps the bytes as they arrived, so the recorded headers keep their order and
// spelling, and it lets a handler end the exchange without a single byte of answer.
class Connection : public httplib::Stream {
  public:
    // Borrows both descriptors and the stopping flag. The socket is closed by the connection loop,
    // and the flag and wake descriptor belong to the device, so none of them may go away while
    // this object is in use.
    Connection(int fd, int wake_fd, const std::atomic<bool>& stopping, std::uint64_t serial)
        : fd_(fd), wake_fd_(wake_fd), stopping_(stopping), serial_(serial) {}

    // Request means that httplib can parse what is buffered, Other that the caller has to answer
    // itself, and Closed that no complete head arrived because of end of stream, an error, a
    // timeout, an oversized head or a stop.
    enum class Next { Request, Other, Closed };

    // Waits for a complete head and hands httplib a sanitized copy of it.
    Next next_request(bool first) {
        // Only consumed bytes are dropped. What lies beyond them may be the start of the next
        // request, sent without waiting for an answer, and is kept.
        buffer_.erase(0, pos_);
        pos_ = 0;
        raw_body_.clear();
        handled_ = false;
        for (;;) {
            // Stray line ends between requests carry nothing.
            buffer_.erase(0, std::min(buffer_.size(), buffer_.find_first_not_of("\r\n")));
            const auto crlf = buffer_.find("\r\n\r\n");
            const auto lf = buffer_.find("\n\n");
            // Takes the nearer of the two possible ends, each including its blank line. npos is
            // the largest value, so std::min prefers a real position. "GET / HTTP/1.1\r\n\r\n"
            // ends at 14 + 4 = 18.
            const std::size_t end = std::min(crlf == std::string::npos ? crlf : crlf + 4,
                                             lf == std::string::npos ? lf : lf + 2);
            if (end != std::string::npos) {
                // The untouched bytes are kept for the record before the buffer receives the
                // altered head.
                raw_head_ = buffer_.substr(0, end);
                break;
            }
            if (buffer_.size() > kMaxHead) {
                return Next::Closed;
            }
            // Between requests a quiet client is idle, not late.
            const bool idle = !first && buffer_.empty();
            if (!fill(idle ? kKeepAliveMs : kReadTimeoutMs)) {
                return Next::Closed;
            }
        }
        head_ = parse_head(raw_head_);
        static const std::vector<std::string> handled_by_httplib = {
            "GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
        if (std::find(handled_by_httplib.begin(), handled_by_httplib.end(), head_.method) ==
            handled_by_httplib.end()) {
            // httplib will not read this head, so it is taken out and the body, if there is one,
            // starts at offset 0 for consume_body.
            buffer_.erase(0, raw_head_.size());
            body_start_ = 0;
            return Next::Other;
        }
        const std::string sanitized = sanitize_head(raw_head_);
        // Only the head is exchanged; body bytes that arrived with it stay behind it. The new head
        // can differ in length, so the start of the body has to be measured from the sanitized
        // text.
        buffer_.replace(0, raw_head_.size(), sanitized);
        body_start_ = sanitized.size();
        return Next::Request;
    }

    // The request as it came in. A chunked body is recorded decoded: the framing is transport,
    // not content.
    RecordedRequest recorded(const httplib::Request* req) const {
        // Built from the raw head, so the changes made for httplib do not appear. Call it after
        // the body has been read, or the recorded body is incomplete.
        RecordedRequest r;
        r.method = head_.method;
        r.path = head_.target;
        r.headers = head_.headers;
        r.connection = serial_;
        std::string encoding = head_.get("Transfer-Encoding");
        std::transform(encoding.begin(), encoding.end(), encoding.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        const bool chunked = encoding.find("chunked") != std::string::npos;
        // Only httplib decodes chunks, so the decoded text comes from its request. Without one,
        // the bytes read so far are recorded as they are.
        r.body = chunked && req != nullptr ? req->body : raw_body_;
        return r;
    }

    // Reads a body that httplib would leave unread (on a GET, for instance) or that belongs to
    // a method httplib does not know.
    bool consume_body() {
        const std::string length = head_.get("Content-Length");
        // Without a Content-Length there is nothing to wait for here; a chunked body has been read
        // by httplib by the time a handler runs.
        if (length.empty()) {
            return true;
        }
        char* end = nullptr;
        unsigned long long remaining = std::strtoull(length.c_str(), &end, 10);
        if (end == length.c_str()) {
            return false;
        }
        // Subtracts what httplib has already read, so the bytes are not awaited twice. With a
        // length of 10 and 10 bytes in raw_body_ the loop does not run; on a GET with a body it
        // reads all 10. read() adds them to raw_body_ itself, so buf is only a place to put them.
        remaining -= std::min<unsigned long long>(remaining, raw_body_.size());
        char buf[4096];
        while (remaining > 0) {
            const auto n = read(
                buf, static_cast<std::size_t>(std::min<unsigned long long>(remaining, sizeof buf)));
            if (n <= 0) {
                return false;
            }
            remaining -= static_cast<unsigned long long>(n);
        }
        return true;
    }

    // From here on every write fails, so whatever httplib still tries to send is dropped and the
    // client sees the connection end.
    void mute() { muted_ = true; }
    bool muted() const { return muted_; }
    // The connection ends once the answer now being made is out.
    void close_after_answer() { closing_ = true; }
    bool closing() const { return closing_; }
    // Marks that the handler has recorded this request; otherwise the connection loop records it.
    // next_request clears the mark.
    void set_handled() { handled_ = true; }
    bool handled() const { return handled_; }

    bool write_all(const std::string& bytes) {
        return write(bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // httplib::Stream
    bool is_readable() const override {
        // Buffered bytes count as readable; polling the socket alone would wait for data that has
        // already been fetched.
        return pos_ < buffer_.size() || wait_for(POLLIN, kReadTimeoutMs);
    }
    bool is_writable() const override { return !muted_ && wait_for(POLLOUT, kWriteTimeoutMs); }

    ssize_t read(char* ptr, std::size_t size) override {
        // The buffer is refilled only when it is used up. Dropping the consumed bytes moves every
        // offset, so body_start_ has to move with it and stops at 0: with both at 120 it becomes
        // 0, and all that follows is body.
        if (pos_ >= buffer_.size()) {
            buffer_.erase(0, pos_);
            body_start_ -= std::min(body_start_, pos_);
            pos_ = 0;
            if (!fill(kReadTimeoutMs)) {
                // Tells an orderly end of stream (0) from a timeout, an error or a stop (-1).
                return eof_ ? 0 : -1;
            }
        }
        const std::size_t n = std::min(size, buffer_.size() - pos_);
        std::copy_n(buffer_.data() + pos_, n, ptr);
        // Keeps a copy of the body part of what is handed out. With the body starting at 120, a
        // read of 50 bytes from 100 gives 20 bytes of head and 30 of body, and only those 30 are
        // copied.
        if (pos_ + n > body_start_) {
            const std::size_t from = std::max(pos_, body_start_);
            raw_body_.append(buffer_, from, pos_ + n - from);
        }
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        // Sends everything or reports failure; a partial send is continued and not returned to
        // httplib. The tests for muting and stopping are repeated before each piece, so a long
        // answer can be cut short.
        std::size_t done = 0;
        while (done < size) {
            if (muted_ || !wait_for(POLLOUT, kWriteTimeoutMs)) {
                return -1;
            }
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // could end the whole test process.
            const auto n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                return -1;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(::getsockname, ip, port);
    }
    socket_t socket() const override { return fd_; }

  private:
    bool wait_for(short events, int timeout_ms) const {
        // Waits for the socket and the wake descriptor together, so that stop() ends the wait at
        // once and not after the timeout.
        pollfd fds[2] = {{fd_, events, 0}, {wake_fd_, POLLIN, 0}};
        for (;;) {
            if (stopping_.load()) {
                return false;
            }
            const int n = ::poll(fds, 2, timeout_ms);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A timeout, an error and a stop all count as not ready. A stop wins even if the
            // socket is ready too.
            if (n <= 0 || (fds[1].revents & POLLIN) != 0) {
                return false;
            }
            // Hangup and error count as ready, so that the following recv or send reports what
            // happened.
            return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    bool fill(int timeout_ms) {
        // Once the stream has ended there is nothing to wait for; what is still in the buffer can
        // be used up without this call.
        if (eof_ || !wait_for(POLLIN, timeout_ms)) {
            return false;
        }
        char buf[16384];
        for (;;) {
            const auto n = ::recv(fd_, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // Only a receive of zero bytes is an end of stream; an error leaves the flag
                // unset, and read() then reports -1.
                eof_ = n == 0;
                return false;
            }
            buffer_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
    }

    // Shared by the peer and local lookups, which differ only in the system call. If that call
    // fails, ip is empty and port is -1.
    template <typename Getter> void address(Getter getter, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = -1;
        if (getter(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    int fd_;
    int wake_fd_;
    // A reference to the device's flag, not a copy, so a stop during the connection is seen.
    const std::atomic<bool>& stopping_;
    std::string buffer_;
    // Offset in buffer_ of the next byte to hand out; it does not exceed the buffer's size.
    std::size_t pos_ = 0;
    // Offset in buffer_ where the body begins. Bytes before it are the sanitized head and must not
    // end up in raw_body_.
    std::size_t body_start_ = 0;
    std::string raw_head_;
    std::string raw_body_;
    ParsedHead head_;
    std::uint64_t serial_;
    bool eof_ = false;
    bool muted_ = false;
    bool closing_ = false;
    bool handled_ = false;
};

} // namespace

// Accepting and parsing stay with httplib, while this class supplies the threads, the connection
// loop and one handler for every path. Methods that httplib does not know are answered here by
// hand.
class FakeDevice::Impl::Server : public httplib::Server {
  public:
    explicit Server(Impl& impl) : impl_(impl) {
        // httplib takes ownership of the queue returned here.
        new_task_queue = [] { return new ThreadPerConnection; };
        // Only for the Keep-Alive header httplib writes; the connection loop below counts.
        set_keep_alive_max_count(kMaxRequestsPerConnection);
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res);
        };
        // The pattern matches every path, because the choice of answer is made in Impl. httplib
        // sends HEAD requests to the Get handlers, so HEAD needs no line of its own.
        Get(".*", handler);
        Post(".*", handler);
        Put(".*", handler);
        Patch(".*", handler);
        Delete(".*", handler);
        Options(".*", handler);
    }

  private:
    void handle(const httplib::Request& req, httplib::Response& res) {
        Connection* c = t_connection;
        if (c == nullptr) {
            res.status = 500;
            return;
        }
        // httplib reads bodies only for the methods that usually carry one.
        if (!c->consume_body()) {
            // The announced body did not arrive in full. No answer is sent, and since the request
            // is not marked as handled, the connection loop records what there is.
            c->mute();
            return;
        }
        c->set_handled();
        const RecordedRequest r = c->recorded(&req);
        // Recorded before any answer or delay, so wait_for_requests sees a request even if it is
        // silenced.
        impl_.record(r);
        if (impl_.stopping_flag.load()) {
            c->mute();
            return;
        }
        impl_.respond(r, res);
        // A stop may have come while the answer was being prepared, and nothing should go out
        // after it.
        if (impl_.stopping_flag.load()) {
            c->mute();
        }
    }

    // Replaces httplib's own connection loop, so that requests are read through Connection.
    bool process_and_close_socket(socket_t sock) override {
        // Sends small pieces at once; otherwise the kernel could join the pieces of a dripped
        // answer.
        const int one = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The object lives as long as the connection, because it holds bytes that were received
        // early and the serial number shared by all requests on it.
        Connection c(sock, impl_.wake_fd, impl_.stopping_flag, ++impl_.connection_counter);
        t_connection = &c;
        bool ok = true;
        for (int count = 0; count < kMaxRequestsPerConnection && !impl_.stopping_flag.load();
             ++count) {
            const auto next = c.next_request(count == 0);
            if (next == Connection::Next::Closed) {
                break;
            }
            if (next == Connection::Next::Other) {
                other_method(c);
                break;
            }
            bool closed = false;
            // The second argument tells httplib that this is the last request allowed, so it
            // announces the close. It sets closed if the client or the answer asks for the
            // connection to end.
            ok = process_request(c, count + 1 == kMaxRequestsPerConnection, closed, nullptr);
            if (!c.handled()) {
                // httplib refused the request before any handler saw it.
                impl_.record(c.recorded(nullptr));
            }
            // closing() covers the fault in which the connection ends without having been
            // announced, which httplib knows nothing about.
            if (!ok || closed || c.muted() || c.closing()) {
                break;
            }
        }
        // Cleared before c goes out of scope, so the thread does not keep a pointer to a dead
        // object.
        t_connection = nullptr;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    // Eventing and anything else httplib cannot parse: recorded, answered minimally, closed.
    void other_method(Connection& c) {
        const bool complete = c.consume_body();
        const RecordedRequest r = c.recorded(nullptr);
        impl_.record(r);
        // An incomplete request is on record but gets no answer; the connection just closes.
        if (!complete) {
            return;
        }
        // Only Silence, Delay and Status500 have an effect here. Any other fault is used up, and
        // the normal answer follows.
        const FaultSpec fault = impl_.take_fault(r);
        if (fault.fault == Fault::Silence) {
            impl_.wait_stopped();
            return;
        }
        // True means that the device stopped during the delay, so the answer is dropped.
        if (fault.fault == Fault::Delay && impl_.wait_stopped_for(fault.delay)) {
            return;
        }
        std::string answer;
        if (fault.fault == Fault::Status500) {
            answer = "HTTP/1.1 500 Internal Server Error\r\n";
        } else if (r.method == "SUBSCRIBE") {
            // A request that brings an SID is a renewal and gets the same one back. A new
            // subscription gets one made from the device's UDN and a counter, such as
            // "uuid:...-sub-1".
            std::string sid = r.header("SID");
            if (sid.empty()) {
                std::lock_guard lock(impl_.mutex);
                sid = impl_.udn + "-sub-" + std::to_string(++impl_.subscription_counter);
            }
            std::string timeout = r.header("TIMEOUT");
            answer = "HTTP/1.1 200 OK\r\nSID: " + sid +
                     "\r\nTIMEOUT: " + (timeout.empty() ? "Second-1800" : timeout) + "\r\n";
        } else if (r.method == "UNSUBSCRIBE") {
            answer = "HTTP/1.1 200 OK\r\n";
        } else {
            answer = "HTTP/1.1 501 Not Implemented\r\n";
        }
        // Completes whichever status line was chosen. The zero length and the announced close let
        // the client finish without waiting for a body.
        answer += std::string("Server: ") + kServerHeader +
                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        c.write_all(answer);
    }

    Impl& impl_;
};

// Works in three steps: faults of timing and connection, then the choice of content, then the way
// the content is sent. Silence, Hangup, Status500 and Malformed do not call handle_action, so a
// renderer's state stays as it was. With the other faults the action takes effect even if the
// client cannot read the answer, unless the device stops during a Delay.
void FakeDevice::Impl::respond(const RecordedRequest& r, httplib::Response& res) {
    Connection* c = t_connection;
    const FaultSpec fault = take_fault(r);
    switch (fault.fault) {
    case Fault::Silence:
        // Holds this connection's thread until the device stops. Other requests go on, since each
        // connection has its own thread.
        wait_stopped();
        c->mute();
        return;
    case Fault::Delay:
        if (wait_stopped_for(fault.delay)) {
            c->mute();
            return;
        }
        break;
    case Fault::Hangup:
        // No answer at all: the muted stream makes httplib's write fail, and the loop closes the
        // socket.
        c->mute();
        return;
    case Fault::CloseAfter:
        // The answer goes out complete, without a word about closing. A client that reuses the
        // connection finds out only then; CloseAnnounced below is the same with the header set.
        c->close_after_answer();
        break;
    case Fault::CloseAnnounced:
        c->close_after_answer();
        res.set_header("Connection", "close");
        break;
    default:
        break;
    }

    Answer answer;
    switch (fault.fault) {
    case Fault::Status500:
        answer = {500, kXmlType,
                  fault.error_code != 0
                      ? soap_fault(fault.error_code, fault.error_description)
                      : std::string(kSoapEnvelopeOpen) +
                            "<s:Fault><faultcode>s:Server</faultcode><faultstring>Internal Server "
                            "Error</faultstring></s:Fault>" +
                            kSoapEnvelopeClose + "\r\n"};
        break;
    case Fault::Malformed:
        answer = {200, kXmlType, malformed_body(r)};
        break;
    case Fault::InvalidUtf8:
        answer = normal_answer(r);
        // Sent as a success even if the action failed, so that a client reads the body and meets
        // the bad bytes.
        answer.status = 200;
        answer.body = invalid_utf8_body(std::move(answer.body));
        break;
    default:
        answer = normal_answer(r);
        break;
    }

    res.status = answer.status;
    if (fault.fault == Fault::Truncated) {
        // Held by a shared pointer because httplib calls the provider after this function has
        // returned. The same goes for the providers below.
        auto body = std::make_shared<std::string>(std::move(answer.body));
        if (body->empty()) {
            *body = "<";
        }
        // The full size is announced but only half is sent: for 1000 bytes the client gets 500 and
        // then the end of the connection. An empty body becomes one character, so that there is
        // something to miss.
        res.set_content_provider(body->size(), answer.content_type,
                                 [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     sink.write(body->data(), body->size() / 2);
                                     return false; // ends the exchange mid-body
                                 });
        return;
    }
    if (fault.fault == Fault::Endless) {
        // Looks like the start of a real answer, then never ends: a valid prefix keeps a client
        // that parses as it reads from failing early for the wrong reason.
        auto prefix = std::make_shared<std::string>(answer.body.substr(0, answer.body.size() / 2));
        auto filler = std::make_shared<std::string>(64 * 1024, ' ');
        // Sent in chunks because no length can be given. The first call supplies the real prefix
        // and later ones the same block of spaces, which costs no more memory however long it
        // runs. A stop ends it.
        res.set_chunked_content_provider(
            answer.content_type,
            [this, prefix, filler](std::size_t offset, httplib::DataSink& sink) {
                if (stopping_flag.load()) {
                    return false;
                }
                const std::string& piece = offset == 0 ? *prefix : *filler;
                return sink.write(piece.data(), piece.size());
            });
        return;
    }
    if (fault.fault == Fault::Chunked) {
        auto body = std::make_shared<std::string>(std::move(answer.body));
        const std::size_t step = fault.size > 0 ? fault.size : 4096;
        // Splits the body into chunks of at most step bytes. With the default, 10000 bytes go out
        // as 4096, 4096 and 1808; the next call finds the offset at the end and writes the closing
        // chunk through done().
        res.set_chunked_content_provider(
            answer.content_type, [body, step](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body->data() + offset, std::min(step, body->size() - offset));
            });
        return;
    }
    if (fault.fault == Fault::Drip) {
        auto body = std::make_shared<std::string>(std::move(answer.body));
        const auto interval = fault.delay;
        const std::size_t step = fault.size > 0 ? fault.size : 1;
        res.set_content_provider(
            body->size(), answer.content_type,
            [this, body, interval, step](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The pause comes before each piece but the first, so 5 bytes sent singly at 100
                // ms take about 400 ms. It waits on the stop condition instead of sleeping, so a
                // stop does not have to sit it out.
                if (offset > 0 && wait_stopped_for(interval)) {
                    return false;
                }
                return sink.write(body->data() + offset, std::min(step, body->size() - offset));
            });
        return;
    }
    if (fault.fault == Fault::Oversize) {
        auto filler = std::make_shared<std::string>(64 * 1024, 'x');
        // Announces and sends fault.size bytes from one 64 KiB block, so a huge answer needs no
        // huge allocation. The last piece is cut to what is left.
        res.set_content_provider(
            fault.size, answer.content_type,
            [this, filler](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (stopping_flag.load()) {
                    return false;
                }
                (void)offset;
                return sink.write(filler->data(), std::min(length, filler->size()));
            });
        return;
    }
    // A redirect of any kind: a GET path set with redirect(), or an action a subclass answers
    // with {status, "Location: URL"}.
    if (answer.status >= 300 && answer.status <= 399 && answer.body.rfind("Location: ", 0) == 0) {
        // 10 is the length of "Location: ". The body is replaced so that the marker text does not
        // reach the client.
        res.set_header("Location", answer.body.substr(10));
        answer.body = "Moved";
    }
    res.set_content(answer.body, answer.content_type);
}

// ---------------------------------------------------------------------------------------------
// FakeDevice

namespace {
// The counter keeps UDNs apart within a process, and the low 16 bits of the process id help keep
// test processes apart that run side by side. The second device of process 0x1234 gets
// "uuid:fa4e1234-0000-4000-8000-000000000002".
std::string make_udn() {
    static std::atomic<unsigned long long> counter{0};
    char text[64];
    std::snprintf(text, sizeof text, "uuid:fa4e%04x-0000-4000-8000-%012llx",
                  static_cast<unsigned>(::getpid()) & 0xFFFFu, ++counter);
    return text;
}
} // namespace

// Returns only when the server accepts connections, so the port and URLs can be used at once. The
// port is chosen by the system, which lets tests run side by side. Throws std::runtime_error if
// the wake descriptor or the port cannot be had.
FakeDevice::FakeDevice(std::string device_type, std::string friendly_name, std::string bind_address)
    : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->device_type = std::move(device_type);
    impl_->friendly_name = std::move(friendly_name);
    impl_->bind_address = std::move(bind_address);
    impl_->udn = make_udn();
    impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wake_fd < 0) {
        throw std::runtime_error("fake device: eventfd failed");
    }
    // Has to come after the wake descriptor, which each connection takes from Impl.
    impl_->server = std::make_unique<Impl::Server>(*impl_);
    impl_->server->set_default_headers({{"Server", kServerHeader}});
    impl_->port = impl_->server->bind_to_any_port(impl_->bind_address);
    // The destructor does not run for an object whose constructor throws, so the descriptor is
    // closed here by hand.
    if (impl_->port <= 0) {
        ::close(impl_->wake_fd);
        throw std::runtime_error("fake device: cannot bind " + impl_->bind_address);
    }
    // Set if the accept loop returns early. Without it, a server that fails to start would keep
    // the wait below going forever.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    impl_->thread = std::thread([server = impl_->server.get(), ended] {
        server->listen_after_bind();
        ended->store(true);
    });
    // Server::stop() does nothing before the accept loop has started, so a device destroyed
    // right after construction would otherwise leave that loop running forever.
    while (!impl_->server->is_running() && !ended->load()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

FakeDevice::~FakeDevice() {
    // The descriptor is closed after this, when no connection thread can still be polling it.
    stop();
    ::close(impl_->wake_fd);
}

// Can be called more than once: a second caller waits for the first to finish and then returns. It
// must not be called from a handler, because it waits for the handlers' threads. Records can still
// be read afterwards.
void FakeDevice::stop() {
    std::lock_guard stop_lock(impl_->stop_mutex);
    if (impl_->stopped) {
        return;
    }
    impl_->stopped = true;
    {
        // Set under the mutex, so that a waiter cannot test the flag, miss the notification and
        // then sleep on.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopping_flag.store(true);
    const std::uint64_t one = 1;
    // An eventfd takes exactly 8 bytes. The connections only poll the descriptor and do not read
    // it, so one write keeps it readable for all of them.
    [[maybe_unused]] const auto written = ::write(impl_->wake_fd, &one, sizeof one);
    impl_->stop_cv.notify_all();
    // Comes after the wakeups. The accept loop ends by joining the connection threads, and a
    // silenced one among them would otherwise never finish. The join below therefore also means
    // that no handler is running any more.
    impl_->server->stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

int FakeDevice::port() const {
    return impl_->port;
}

std::string FakeDevice::base_url() const {
    return "http://" + impl_->bind_address + ":" + std::to_string(impl_->port);
}

std::string FakeDevice::location() const {
    return base_url() + kDescriptionPath;
}

// Prefers the exact type and only then accepts another version, so asking for AVTransport:2 finds
// a device that offers AVTransport:1. Empty if the service is not offered.
std::string FakeDevice::control_url(const std::string& service_type) const {
    std::lock_guard lock(impl_->mutex);
    // Control paths may be absolute URLs, paths, or paths without the leading slash, which is
    // added. base_url() takes no lock, so it can be called here with the mutex held.
    const auto absolute = [&](const std::string& path) {
        if (path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0) {
            return path;
        }
        return base_url() + (path.rfind('/', 0) == 0 ? "" : "/") + path;
    };
    for (const auto& [type, path] : impl_->services) {
        if (type == service_type) {
            return absolute(path);
        }
    }
    for (const auto& [type, path] : impl_->services) {
        if (remove_version(type) == remove_version(service_type)) {
            return absolute(path);
        }
    }
    return {};
}

std::string FakeDevice::udn() const {
    return impl_->udn;
}

void FakeDevice::set_udn(std::string udn) {
    std::lock_guard lock(impl_->mutex);
    impl_->udn = std::move(udn);
}

void FakeDevice::set_description(std::string xml) {
    std::lock_guard lock(impl_->mutex);
    impl_->has_description_override = true;
    impl_->description_override = std::move(xml);
}

// Adding a known type again replaces its control path and keeps its place in the description, so a
// test can move a service that a constructor has set up.
void FakeDevice::add_service(const std::string& service_type, const std::string& control_path) {
    std::lock_guard lock(impl_->mutex);
    for (auto& [type, path] : impl_->services) {
        if (type == service_type) {
            path = control_path;
            return;
        }
    }
    impl_->services.emplace_back(service_type, control_path);
}

// Serves the same bytes for every GET of this path until it is replaced. serve() and redirect()
// write to the same entry, so the later call wins.
void FakeDevice::serve(const std::string& path, std::string content_type, std::string bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->served[path] = {std::move(content_type), std::move(bytes), {}};
}

void FakeDevice::redirect(const std::string& path, std::string location) {
    std::lock_guard lock(impl_->mutex);
    impl_->served[path] = Impl::Served{"text/plain", "", std::move(location)};
}

// Replaces the whole entry for this key, including its skip and remaining counts. The key is a
// SOAP action name or a path, with or without its query.
void FakeDevice::set_fault(const std::string& action_or_path, FaultSpec fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[action_or_path] = fault;
}

void FakeDevice::clear_faults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
}

// Returns a copy, so the caller can look through it while further requests come in.
std::vector<RecordedRequest> FakeDevice::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records;
}

// An empty action selects every SOAP request; plain GETs and other requests without an action are
// left out.
std::vector<RecordedRequest> FakeDevice::soap_requests(const std::string& action) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->records) {
        const std::string a = r.soap_action();
        if (!a.empty() && (action.empty() || a == action)) {
            out.push_back(r);
        }
    }
    return out;
}

void FakeDevice::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->records.clear();
}

// Waits until count matching requests are on record, counting those that came before the call;
// false means that the time ran out first. Unlike in soap_requests, an empty action counts
// requests of every kind, including the fetch of the description.
bool FakeDevice::wait_for_requests(std::size_t count, const std::string& action,
                                   std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->recorded_cv.wait_for(lock, timeout, [&] {
        if (action.empty()) {
            return impl_->records.size() >= count;
        }
        const auto n =
            std::count_if(impl_->records.begin(), impl_->records.end(),
                          [&](const RecordedRequest& r) { return r.soap_action() == action; });
        return static_cast<std::size_t>(n) >= count;
    });
}

// Values are escaped but element names are not, so names must be valid XML. A DIDL-Lite document
// passed as a value becomes escaped text, which is how UPnP carries it.
std::string
FakeDevice::soap_response(const std::string& service, const std::string& action,
                          const std::vector<std::pair<std::string, std::string>>& values) {
    std::string xml = kSoapEnvelopeOpen;
    xml += "<u:" + action + "Response xmlns:u=\"" + xml_escape(service) + "\">";
    for (const auto& [name, value] : values) {
        xml += "<" + name + ">" + xml_escape(value) + "</" + name + ">";
    }
    xml += "</u:" + action + "Response>";
    xml += kSoapEnvelopeClose;
    xml += "\r\n";
    return xml;
}

// Builds the body only; the callers pair it with status 500, which SOAP over HTTP uses for faults.
std::string FakeDevice::soap_fault(int error_code, const std::string& description) {
    std::string xml = kSoapEnvelopeOpen;
    xml += "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
           "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">";
    xml += "<errorCode>" + std::to_string(error_code) + "</errorCode>";
    xml += "<errorDescription>" + xml_escape(description) + "</errorDescription>";
    xml += "</UPnPError></detail></s:Fault>";
    xml += kSoapEnvelopeClose;
    xml += "\r\n";
    return xml;
}

// ---------------------------------------------------------------------------------------------
// DIDL-Lite

std::string didl_lite(const std::vector<FakeObject>& objects) {
    // "0" is the id of the root container in ContentDirectory.
    return didl_lite(objects, "0");
}

// Builds the unescaped document; soap_response escapes it when it goes into an answer. All objects
// get the same parent, since a page lists the children of one container.
std::string didl_lite(const std::vector<FakeObject>& objects, const std::string& parent_id) {
    std::string xml = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";
    // An empty value leaves the element out, which lets a test describe an object that lacks it.
    const auto element = [&xml](const char* name, const std::string& value) {
        if (!value.empty()) {
            xml += std::string("<") + name + ">" + xml_escape(value) + "</" + name + ">";
        }
    };
    for (const auto& o : objects) {
        const char* tag = o.container ? "container" : "item";
        xml += std::string("<") + tag + " id=\"" + xml_escape(o.id) + "\" parentID=\"" +
               xml_escape(parent_id) + "\" restricted=\"1\">";
        element("dc:title", o.title);
        // An object without a class of its own counts as an album if it is a container and as a
        // music track if not.
        element("upnp:class", !o.upnp_class.empty() ? o.upnp_class
                              : o.container         ? "object.container.album.musicAlbum"
                                                    : "object.item.audioItem.musicTrack");
        element("upnp:artist", o.artist);
        for (const auto& [role, name] : o.role_artists) {
            xml += "<upnp:artist role=\"" + xml_escape(role) + "\">" + xml_escape(name) +
                   "</upnp:artist>";
        }
        element("dc:creator", o.creator);
        element("upnp:album", o.album);
        element("upnp:originalTrackNumber", o.track_number);
        element("upnp:originalDiscNumber", o.disc_number);
        element("upnp:albumArtURI", o.album_art);
        // These extra resources always carry protocolInfo, even an empty one, whereas the main
        // resource below leaves it out if it is empty.
        const auto other_res = [&xml](const FakeResource& r) {
            xml += "<res protocolInfo=\"" + xml_escape(r.protocol_info) + "\"";
            if (!r.duration.empty()) {
                xml += " duration=\"" + xml_escape(r.duration) + "\"";
            }
            xml += ">" + xml_escape(r.uri) + "</res>";
        };
        for (const auto& r : o.resources_before) {
            other_res(r);
        }
        // The main resource stands between the two lists, so a test can decide whether a client
        // meets it first, last or in the middle.
        if (!o.resource.empty()) {
            xml += "<res";
            if (!o.duration.empty()) {
                xml += " duration=\"" + xml_escape(o.duration) + "\"";
            }
            if (!o.protocol_info.empty()) {
                xml += " protocolInfo=\"" + xml_escape(o.protocol_info) + "\"";
            }
            xml += ">" + xml_escape(o.resource) + "</res>";
        }
        for (const auto& r : o.resources_after) {
            other_res(r);
        }
        xml += std::string("</") + tag + ">";
    }
    xml += "</DIDL-Lite>";
    return xml;
}

// ---------------------------------------------------------------------------------------------
// FakeMediaServer

namespace {
constexpr const char* kContentDirectory = "urn:schemas-upnp-org:service:ContentDirectory:1";
constexpr const char* kAVTransport = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr const char* kRenderingControl = "urn:schemas-upnp-org:service:RenderingControl:1";
constexpr const char* kConnectionManager = "urn:schemas-upnp-org:service:ConnectionManager:1";

// Text that does not begin with a number, such as a missing argument, counts as 0; "12abc" gives
// 12.
std::size_t parse_count(const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : static_cast<std::size_t>(value);
}
} // namespace

FakeMediaServer::FakeMediaServer(std::string friendly_name, std::string bind_address)
    : FakeDevice("urn:schemas-upnp-org:device:MediaServer:1", std::move(friendly_name),
                 std::move(bind_address)) {
    add_service(kContentDirectory, "/ctl/ContentDirectory");
}

FakeMediaServer::~FakeMediaServer() {
    // Connection threads call this class's handle_action and use its members. They must be gone
    // before those members are destroyed, which happens before the base destructor runs; its own
    // call to stop() then returns at once.
    stop();
}

std::string FakeMediaServer::content_url() const {
    return control_url(kContentDirectory);
}

void FakeMediaServer::set_folder(const std::string& object_id, std::vector<FakeObject> children) {
    std::lock_guard lock(mutex_);
    folders_[object_id] = std::move(children);
}

void FakeMediaServer::set_folder_didl(const std::string& object_id, std::string didl) {
    std::lock_guard lock(mutex_);
    // Stands for the Result value only. It is wrapped in a normal answer and takes precedence over
    // a folder set with set_folder.
    didl_[object_id] = std::move(didl);
}

void FakeMediaServer::set_folder_raw_answer(const std::string& object_id, std::string soap) {
    std::lock_guard lock(mutex_);
    // Sent as the complete body with status 200, with nothing escaped or added. It takes
    // precedence over both other ways to set a folder.
    raw_[object_id] = std::move(soap);
}

void FakeMediaServer::set_page_limit(std::size_t limit) {
    std::lock_guard lock(mutex_);
    // The most objects per answer, whatever the client asks for; 0 means no limit.
    page_limit_ = limit;
}

void FakeMediaServer::set_reported_total(long long total) {
    std::lock_guard lock(mutex_);
    // Reported as TotalMatches in place of the true number: -1 gives the true number and -2 leaves
    // the element out.
    reported_total_ = total;
}

void FakeMediaServer::set_search_capabilities(std::string caps) {
    std::lock_guard lock(mutex_);
    search_caps_ = std::move(caps);
}

void FakeMediaServer::set_search_results(std::vector<FakeObject> found) {
    std::lock_guard lock(mutex_);
    // Returned for every search: the criteria are not evaluated, only paging is applied.
    search_results_ = std::move(found);
}

// Answers the ContentDirectory actions. A Browse looks for a raw answer first, then for fixed
// DIDL-Lite, and only then at the folders, so the first two also hold for BrowseMetadata and
// ignore paging. An unknown object is error 701, an unknown action 401.
std::pair<int, std::string> FakeMediaServer::handle_action(const RecordedRequest& request) {
    const std::string action = request.soap_action();
    std::string service = request.soap_service();
    if (service.empty()) {
        service = kContentDirectory;
    }
    if (action == "GetSystemUpdateID") {
        return {200, soap_response(service, action, {{"Id", "1"}})};
    }
    if (action == "GetSearchCapabilities") {
        std::lock_guard lock(mutex_);
        return {200, soap_response(service, action, {{"SearchCaps", search_caps_}})};
    }
    if (action == "GetSortCapabilities") {
        return {200, soap_response(service, action, {{"SortCaps", ""}})};
    }
    if (action == "Search") {
        std::lock_guard lock(mutex_);
        return {200, page_answer(service, action, search_results_, request.argument("ContainerID"),
                                 request)};
    }
    if (action != "Browse") {
        return {500, soap_fault(401, "Invalid Action")};
    }

    const std::string id = request.argument("ObjectID");
    const std::string flag = request.argument("BrowseFlag");
    std::lock_guard lock(mutex_);
    if (const auto it = raw_.find(id); it != raw_.end()) {
        return {200, it->second};
    }
    if (const auto it = didl_.find(id); it != didl_.end()) {
        // Carries no NumberReturned or TotalMatches, so a client has to count the objects itself.
        return {200, soap_response(service, action, {{"Result", it->second}, {"UpdateID", "1"}})};
    }

    // Describes the object itself instead of its children. It is looked for among the children of
    // all folders first, because that entry has the full data and its folder is the parent.
    if (flag == "BrowseMetadata") {
        for (const auto& [parent, children] : folders_) {
            for (const auto& child : children) {
                if (child.id == id) {
                    return {200, soap_response(service, action,
                                               {{"Result", didl_lite({child}, parent)},
                                                {"NumberReturned", "1"},
                                                {"TotalMatches", "1"},
                                                {"UpdateID", "1"}})};
                }
            }
        }
        // A folder that no other folder lists is described from its id alone. The root gets the
        // parent "-1", as ContentDirectory prescribes; any other gets "0".
        if (folders_.count(id) != 0) {
            FakeObject self;
            self.container = true;
            self.id = id;
            self.title = id == "0" ? "root" : id;
            self.upnp_class = "object.container";
            return {200, soap_response(service, action,
                                       {{"Result", didl_lite({self}, id == "0" ? "-1" : "0")},
                                        {"NumberReturned", "1"},
                                        {"TotalMatches", "1"},
                                        {"UpdateID", "1"}})};
        }
        return {500, soap_fault(701, "No such object")};
    }

    const auto it = folders_.find(id);
    if (it == folders_.end()) {
        return {500, soap_fault(701, "No such object")};
    }
    return {200, page_answer(service, action, it->second, id, request)};
}

std::string FakeMediaServer::page_answer(const std::string& service, const std::string& action,
                                         const std::vector<FakeObject>& children,
                                         const std::string& parent_id,
                                         const RecordedRequest& request) const {
    // Call with mutex_ held: it reads page_limit_ and reported_total_. With 10 children,
    // StartingIndex 4, RequestedCount 5 and a page limit of 3, start is 4 and count goes from 6 to
    // 5 to 3. The page holds the children at index 4 to 6, with TotalMatches still 10.
    const std::size_t total = children.size();
    // A start beyond the end is pulled back to the end and gives an empty page, and it keeps total
    // - start below from wrapping around.
    const std::size_t start = std::min(parse_count(request.argument("StartingIndex")), total);
    std::size_t count = total - start;
    if (const std::size_t requested = parse_count(request.argument("RequestedCount"));
        requested > 0) {
        count = std::min(count, requested);
    }
    if (page_limit_ > 0) {
        count = std::min(count, page_limit_);
    }
    const std::vector<FakeObject> page(children.begin() + static_cast<std::ptrdiff_t>(start),
                                       children.begin() +
                                           static_cast<std::ptrdiff_t>(start + count));
    std::vector<std::pair<std::string, std::string>> values = {
        {"Result", didl_lite(page, parent_id)}, {"NumberReturned", std::to_string(page.size())}};
    if (reported_total_ != -2) {
        values.emplace_back("TotalMatches",
                            std::to_string(reported_total_ == -1 ? static_cast<long long>(total)
                                                                 : reported_total_));
    }
    values.emplace_back("UpdateID", "1");
    return soap_response(service, action, values);
}

// ---------------------------------------------------------------------------------------------
// FakeRenderer

FakeRenderer::FakeRenderer(std::string friendly_name, std::string bind_address,
                           bool rendering_control)
    : FakeDevice("urn:schemas-upnp-org:device:MediaRenderer:1", std::move(friendly_name),
                 std::move(bind_address)) {
    add_service(kAVTransport, "/ctl/AVTransport");
    if (rendering_control) {
        add_service(kRenderingControl, "/ctl/RenderingControl");
    }
}

FakeRenderer::~FakeRenderer() {
    // Ends the connection threads while the members that handle_action uses still exist.
    stop();
}

void FakeRenderer::set_transport_state(const std::string& state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

std::string FakeRenderer::transport_state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void FakeRenderer::set_position(const std::string& rel_time, const std::string& duration) {
    std::lock_guard lock(mutex_);
    rel_time_ = rel_time;
    duration_ = duration;
}

void FakeRenderer::set_volume(int volume) {
    std::lock_guard lock(mutex_);
    volume_ = volume;
    // Drops a text set with set_volume_text, which would otherwise go on hiding the number.
    volume_text_.clear();
}

int FakeRenderer::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

void FakeRenderer::set_volume_text(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Reported in place of the number until set_volume clears it, so a test can return a volume
    // that is not a number. Empty text goes back to the number.
    volume_text_ = text;
}

std::string FakeRenderer::current_uri() const {
    std::lock_guard lock(mutex_);
    return uri_;
}

void FakeRenderer::set_mute(bool mute) {
    std::lock_guard lock(mutex_);
    mute_ = mute;
    mute_text_.clear();
}

bool FakeRenderer::mute() const {
    std::lock_guard lock(mutex_);
    return mute_;
}

void FakeRenderer::set_mute_text(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Works like the volume text, but a SetMute action clears it too.
    mute_text_ = text;
}

void FakeRenderer::omit_element(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Removed from every successful answer from now on, whatever the action. Faults are not
    // touched.
    omitted_.push_back(name);
}

void FakeRenderer::offer_connection_manager(const std::string& sink) {
    {
        // The sink is stored before the service is announced, so a client that sees the service
        // gets the right value. The lock is released first, because add_service takes the device's
        // own mutex and the two should not be nested.
        std::lock_guard lock(mutex_);
        sink_ = sink;
    }
    add_service(kConnectionManager, "/ctl/ConnectionManager");
}

// Replaces the stub service description with one that lists these actions. The list decides only
// about SetNextAVTransportURI, which is refused if it is not named; the other actions are answered
// whether listed or not.
void FakeRenderer::set_transport_actions(const std::vector<std::string>& actions) {
    std::string scpd = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                       "<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\"><specVersion>"
                       "<major>1</major><minor>0</minor></specVersion><actionList>";
    for (const std::string& action : actions) {
        scpd += "<action><name>" + xml_escape(action) +
                "</name><argumentList><argument><name>InstanceID</name><direction>in</direction>"
                "<relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>"
                "</argumentList></action>";
    }
    scpd += "</actionList><serviceStateTable/></scpd>\r\n";
    {
        std::lock_guard lock(mutex_);
        has_next_ =
            std::find(actions.begin(), actions.end(), "SetNextAVTransportURI") != actions.end();
    }
    // Builds the path in the form that description() announces as the SCPDURL, here
    // "/scpd/AVTransport.xml".
    serve("/scpd/" + service_name(kAVTransport) + ".xml", "text/xml; charset=\"utf-8\"",
          std::move(scpd));
}

void FakeRenderer::set_metadata_rule(Metadata rule, int code) {
    std::lock_guard lock(mutex_);
    // Decides whether setting a URI needs metadata, refuses it or takes either; code is the UPnP
    // error sent on refusal.
    metadata_rule_ = rule;
    metadata_code_ = code;
}

void FakeRenderer::set_unfetchable(const std::string& uri) {
    std::lock_guard lock(mutex_);
    // Playing this URI appears to work at first, and the renderer then stops by itself. The
    // comparison is exact.
    unfetchable_.push_back(uri);
}

// Acts as if the current track had played to its end. With a next URI set, that becomes the
// current one and the state is kept, so playback seems to go on; without one the renderer stops
// and keeps its URI.
void FakeRenderer::end_track() {
    std::lock_guard lock(mutex_);
    rel_time_ = "0:00:00";
    if (next_uri_.empty()) {
        state_ = "STOPPED";
        return;
    }
    uri_ = std::move(next_uri_);
    metadata_ = std::move(next_metadata_);
    // A moved-from string has no defined content, so it is cleared; otherwise the same track might
    // be taken as next again.
    next_uri_.clear();
    next_metadata_.clear();
}

// Loses the tracks and the position, while volume, mute and the scripted rules stay.
void FakeRenderer::forget() {
    std::lock_guard lock(mutex_);
    state_ = "STOPPED";
    rel_time_ = "0:00:00";
    uri_.clear();
    metadata_.clear();
    next_uri_.clear();
    next_metadata_.clear();
}

std::string FakeRenderer::current_metadata() const {
    std::lock_guard lock(mutex_);
    return metadata_;
}

std::string FakeRenderer::next_uri() const {
    std::lock_guard lock(mutex_);
    return next_uri_;
}

std::string FakeRenderer::next_metadata() const {
    std::lock_guard lock(mutex_);
    return next_metadata_;
}

std::pair<int, std::string> FakeRenderer::handle_action(const RecordedRequest& request) {
    const std::string action = request.soap_action();
    std::string service = request.soap_service();
    // Reached for a SOAPAction such as "#Play". The service is then guessed from the control path,
    // with AVTransport as the fallback.
    if (service.empty()) {
        service = request.path.find("RenderingControl") != std::string::npos    ? kRenderingControl
                  : request.path.find("ConnectionManager") != std::string::npos ? kConnectionManager
                                                                                : kAVTransport;
    }
    // Held for the whole action, so that an action sees and changes the state as one step. The
    // helpers used below must therefore not lock mutex_ again.
    std::lock_guard lock(mutex_);
    const auto answer = [&](std::vector<std::pair<std::string, std::string>> values) {
        // The values are taken by copy so that the omitted ones can be removed here, in one place
        // for all actions.
        std::erase_if(values, [&](const auto& v) {
            return std::find(omitted_.begin(), omitted_.end(), v.first) != omitted_.end();
        });
        return std::pair<int, std::string>{200, soap_response(service, action, values)};
    };
    // Counts a renderer does not keep are reported as the largest 32-bit value.
    const std::string no_count = "2147483647";

    // A fault for metadata the rule refuses; nullopt when it takes it.
    const auto metadata_fault =
        [&](const std::string& metadata) -> std::optional<std::pair<int, std::string>> {
        const bool refused = (metadata_rule_ == Metadata::Required && metadata.empty()) ||
                             (metadata_rule_ == Metadata::Refused && !metadata.empty());
        if (!refused) {
            return std::nullopt;
        }
        return std::pair<int, std::string>{
            500,
            soap_fault(metadata_code_, metadata.empty() ? "Invalid Args" : "Illegal MIME-type")};
    };
    // The service is tested as well, so the action sent to another service falls through to the
    // 401 at the end.
    if (action == "GetProtocolInfo" && service == kConnectionManager) {
        return answer({{"Source", ""}, {"Sink", sink_}});
    }
    if (action == "SetNextAVTransportURI") {
        if (!has_next_) {
            return {500, soap_fault(401, "Invalid Action")};
        }
        // Tested before anything is stored, so a refused call leaves the earlier next track in
        // place.
        if (auto fault = metadata_fault(request.argument("NextURIMetaData"))) {
            return *fault;
        }
        next_uri_ = request.argument("NextURI");
        next_metadata_ = request.argument("NextURIMetaData");
        return answer({});
    }
    if (action == "SetAVTransportURI") {
        if (auto fault = metadata_fault(request.argument("CurrentURIMetaData"))) {
            return *fault;
        }
        metadata_ = request.argument("CurrentURIMetaData");
        // A new URI cancels the countdown that an unfetchable one has started.
        polls_before_stop_ = -1;
        uri_ = request.argument("CurrentURI");
        // With a URI set there is now a medium, so the state moves on to STOPPED. Any other state
        // is kept: a playing renderer goes on playing.
        if (state_ == "NO_MEDIA_PRESENT") {
            state_ = "STOPPED";
        }
        return answer({});
    }
    if (action == "Play") {
        state_ = "PLAYING";
        const bool unfetchable =
            std::find(unfetchable_.begin(), unfetchable_.end(), uri_) != unfetchable_.end();
        if (unfetchable) {
            rel_time_ = "0:00:00";
            // The client sees one poll with PLAYING, as if the renderer were still trying to fetch
            // the track, and STOPPED on the next. The Play itself is answered as a success.
            polls_before_stop_ = 1;
        }
        return answer({});
    }
    if (action == "Pause") {
        state_ = "PAUSED_PLAYBACK";
        return answer({});
    }
    if (action == "Stop") {
        state_ = "STOPPED";
        polls_before_stop_ = -1;
        return answer({});
    }
    if (action == "Seek") {
        // The target is stored as sent, whatever its unit, and comes back as RelTime; an empty one
        // changes nothing.
        if (const std::string target = request.argument("Target"); !target.empty()) {
            rel_time_ = target;
        }
        return answer({});
    }
    if (action == "SetMute") {
        const std::string desired = request.argument("DesiredMute");
        if (desired == "1" || desired == "true") {
            mute_ = true;
        } else if (desired == "0" || desired == "false") {
            mute_ = false;
        } else {
            // Only the two spellings of each boolean are taken; anything else leaves the mute
            // state alone.
            return {500, soap_fault(402, "Invalid Args")};
        }
        mute_text_.clear();
        return answer({});
    }
    if (action == "Next" || action == "Previous") {
        return answer({});
    }
    // Counts down before the answer below is built. From 1, the first poll lowers it to 0 and
    // still reports PLAYING; the second finds 0, sets STOPPED and leaves -1, which means that no
    // countdown is running.
    if (action == "GetTransportInfo" && polls_before_stop_ >= 0) {
        if (polls_before_stop_-- == 0) {
            state_ = "STOPPED";
        }
    }
    if (action == "GetTransportInfo") {
        return answer({{"CurrentTransportState", state_},
                       {"CurrentTransportStatus", "OK"},
                       {"CurrentSpeed", "1"}});
    }
    if (action == "GetPositionInfo") {
        return answer({{"Track", "1"},
                       {"TrackDuration", duration_},
                       {"TrackMetaData", metadata_},
                       {"TrackURI", uri_},
                       {"RelTime", rel_time_},
                       {"AbsTime", rel_time_},
                       {"RelCount", no_count},
                       {"AbsCount", no_count}});
    }
    if (action == "GetMediaInfo") {
        return answer({{"NrTracks", uri_.empty() ? "0" : "1"},
                       {"MediaDuration", duration_},
                       {"CurrentURI", uri_},
                       {"CurrentURIMetaData", ""},
                       {"NextURI", ""},
                       {"NextURIMetaData", ""},
                       {"PlayMedium", "NETWORK"},
                       {"RecordMedium", "NOT_IMPLEMENTED"},
                       {"WriteStatus", "NOT_IMPLEMENTED"}});
    }
    if (action == "GetCurrentTransportActions") {
        return answer({{"Actions", "Play,Stop,Pause,Seek"}});
    }
    if (action == "SetVolume") {
        const std::string desired = request.argument("DesiredVolume");
        char* end = nullptr;
        const long value = std::strtol(desired.c_str(), &end, 10);
        // The whole text has to be a number: empty text and "12x" are both refused.
        if (desired.empty() || *end != '\0') {
            return {500, soap_fault(402, "Invalid Args")};
        }
        volume_ = static_cast<int>(value);
        return answer({});
    }
    if (action == "GetVolume") {
        return answer(
            {{"CurrentVolume", volume_text_.empty() ? std::to_string(volume_) : volume_text_}});
    }
    if (action == "GetMute") {
        // A text set by the test comes first; otherwise the flag is reported as "1" or "0".
        return answer({{"CurrentMute", mute_text_.empty() ? (mute_ ? "1" : "0") : mute_text_}});
    }
    return {500, soap_fault(401, "Invalid Action")};
}

} // namespace fake
