#include "upnp/protocol.h"

#include "upnp/curl_loader.h"
#include "upnp/handle_pool.h"
#include "upnp/log.h"
#include "upnp/text.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace upnp {

namespace {
thread_local const std::atomic<bool>* t_cancel = nullptr;
} // namespace

CancelScope::CancelScope(const std::atomic<bool>* flag) : previous_(t_cancel) {
    t_cancel = flag;
}
CancelScope::~CancelScope() {
    t_cancel = previous_;
}
bool cancel_requested() {
    return t_cancel && t_cancel->load(std::memory_order_acquire);
}

std::string local_name(std::string_view tag) {
    const auto brace = tag.rfind('}');
    return std::string(brace == std::string_view::npos ? tag : tag.substr(brace + 1));
}

std::string child_text(const Element& element, std::string_view name) {
    for (const Element& child : element.children())
        if (local_name(child.tag()) == name)
            return child.text();
    return {};
}

// ---------------------------------------------------------------------------------------------
// RFC 3986 reference resolution (section 5.2), written out rather than delegated to a URL
// library, because libraries normalise (percent-encoding, default ports, case) and the result
// must keep the device's own text.

namespace {

struct UriParts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool valid_scheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])))
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// Splits as RFC 3986 appendix B does; throws when the authority's brackets do not pair.
UriParts split_uri(std::string_view text, std::string_view role) {
    UriParts parts;
    std::string_view rest = text;
    const auto colon = rest.find(':');
    if (colon != std::string_view::npos && rest.find_first_of("/?#") > colon &&
        valid_scheme(rest.substr(0, colon))) {
        parts.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        const auto at = authority.rfind('@');
        std::string_view hostport =
            at == std::string_view::npos ? authority : authority.substr(at + 1);
        const auto open = hostport.find('[');
        const auto close = hostport.find(']');
        if ((open == std::string_view::npos) != (close == std::string_view::npos) ||
            (open != std::string_view::npos && (open != 0 || close < open)))
            throw Error("Cannot parse the " + std::string(role) + " '" + std::string(text) +
                        "' as a URL: malformed host");
        parts.authority = std::string(authority);
        rest.remove_prefix(end);
    }
    const auto mark = std::min(rest.find_first_of("?#"), rest.size());
    parts.path = std::string(rest.substr(0, mark));
    rest.remove_prefix(mark);
    if (rest.starts_with("?")) {
        const auto hash = std::min(rest.find('#'), rest.size());
        parts.query = std::string(rest.substr(1, hash - 1));
        rest.remove_prefix(hash);
    }
    if (rest.starts_with("#"))
        parts.fragment = std::string(rest.substr(1));
    return parts;
}

std::string remove_dot_segments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const auto last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const auto next = input.find('/', input.starts_with("/") ? 1 : 0);
            const auto len = next == std::string_view::npos ? input.size() : next;
            output.append(input.substr(0, len));
            input.remove_prefix(len);
        }
    }
    return output;
}

std::string merge_paths(const UriParts& base, const std::string& reference_path) {
    if (base.authority && base.path.empty())
        return "/" + reference_path;
    const auto slash = base.path.rfind('/');
    if (slash == std::string::npos)
        return reference_path;
    return base.path.substr(0, slash + 1) + reference_path;
}

std::string recompose(const UriParts& t) {
    std::string out;
    if (t.scheme)
        out += *t.scheme + ":";
    if (t.authority)
        out += "//" + *t.authority;
    out += t.path;
    if (t.query)
        out += "?" + *t.query;
    if (t.fragment)
        out += "#" + *t.fragment;
    return out;
}

// An absolute URL (what nearly every server sends) needs no splitting, unless brackets make
// its host worth checking.
bool plainly_absolute(const std::string& path) {
    const auto colon = path.find(':');
    return colon != std::string::npos && path.find_first_of("/?#") > colon &&
           valid_scheme(std::string_view(path).substr(0, colon)) &&
           path.find_first_of("[]") == std::string::npos;
}

} // namespace

std::string make_absolute(const std::string& base_url, std::string&& path) {
    return plainly_absolute(path) ? std::move(path) : make_absolute(base_url, std::as_const(path));
}

std::string make_absolute(const std::string& base_url, const std::string& path) {
    if (path.empty())
        return {};
    if (plainly_absolute(path))
        return path;
    const UriParts r = split_uri(path, "reference");
    if (r.scheme)
        return path; // an absolute URL stays exactly as the device wrote it
    const UriParts base = split_uri(base_url, "base");
    UriParts t;
    if (r.authority) {
        t.authority = r.authority;
        t.path = remove_dot_segments(r.path);
        t.query = r.query;
    } else {
        if (r.path.empty()) {
            t.path = base.path;
            t.query = r.query ? r.query : base.query;
        } else {
            t.path =
                remove_dot_segments(r.path.starts_with("/") ? r.path : merge_paths(base, r.path));
            t.query = r.query;
        }
        t.authority = base.authority;
    }
    t.scheme = base.scheme;
    t.fragment = r.fragment;
    return recompose(t);
}

// ---------------------------------------------------------------------------------------------
// Which addresses a device may send us to.

namespace {

// The host of a URL as the resolver will see it: without user information, port, brackets and
// a trailing dot, in small letters; nullopt when the URL has no authority.
std::optional<std::string> host_of(const std::string& url) {
    UriParts parts;
    try {
        parts = split_uri(url, "URL");
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!parts.authority)
        return std::nullopt;
    std::string_view host = *parts.authority;
    if (const auto at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    if (host.starts_with("[")) {
        host = host.substr(1, host.find(']') - 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    std::string out(host);
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// This machine's interface addresses (IPv4 and IPv6, as texts), read again at most every few
// seconds: an interface may come up while the program runs, and a browse checks many URLs.
std::set<std::string> own_addresses() {
    using clock = std::chrono::steady_clock;
    constexpr auto fresh_for = std::chrono::seconds(5);
    static std::mutex mutex;
    static std::set<std::string> cached;
    static clock::time_point read_at;
    static bool read = false;
    const std::lock_guard<std::mutex> lock(mutex);
    if (read && clock::now() - read_at < fresh_for)
        return cached;
    cached.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr)
                continue;
            char text[INET6_ADDRSTRLEN] = {};
            if (i->ifa_addr->sa_family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr,
                          text, sizeof text);
            else if (i->ifa_addr->sa_family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr,
                          text, sizeof text);
            if (text[0])
                cached.insert(text);
        }
        freeifaddrs(list);
    }
    read = true;
    read_at = clock::now();
    return cached;
}

bool ipv4_here(in_addr address) {
    const std::uint32_t host = ntohl(address.s_addr);
    if ((host >> 24) == 127 || host == 0)
        return true;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return own_addresses().count(text) > 0;
}

} // namespace

bool points_at_this_machine(const std::string& url) {
    const auto host = host_of(url);
    if (!host || host->empty())
        return false;
    if (*host == "localhost" || host->ends_with(".localhost"))
        return true;
    // Percent-encoded host names serve no real device and could hide any address.
    if (host->find('%') != std::string::npos)
        return true;
    // inet_aton reads every form the resolver takes for an IPv4 address: "127.1", "0x7f000001",
    // "2130706433" and "0177.0.0.1" all mean loopback.
    in_addr v4{};
    if (inet_aton(host->c_str(), &v4) != 0)
        return ipv4_here(v4);
    in6_addr v6{};
    if (inet_pton(AF_INET6, host->c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6) || IN6_IS_ADDR_V4COMPAT(&v6)) {
            std::memcpy(&v4.s_addr, v6.s6_addr + 12, 4);
            return ipv4_here(v4);
        }
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &v6, text, sizeof text);
        return own_addresses().count(text) > 0;
    }
    return false;
}

bool points_at_loopback(const std::string& url) {
    const auto host = host_of(url);
    if (!host || host->empty())
        return false;
    if (*host == "localhost" || host->ends_with(".localhost"))
        return true;
    in_addr v4{};
    if (host->find('%') == std::string::npos && inet_aton(host->c_str(), &v4) != 0)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host->c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return v6.s6_addr[12] == 127;
    }
    return false;
}

bool device_url_allowed(const std::string& url, const std::string& source_url) {
    if (url.empty())
        return true;
    const auto host = host_of(url);
    // The device's own host, as nearly every URL a device sends names: it was allowed already.
    if (host && host == host_of(source_url))
        return true;
    return points_at_loopback(source_url) || !points_at_this_machine(url);
}

// ---------------------------------------------------------------------------------------------
// HTTP through libcurl. Handles, and the connections they keep open, are reused between calls
// to the same device (handle_pool.h); each call sets every option afresh.

namespace {

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Refuses, before anything is sent, what is not an http or https URL with a host. Returns the
// URL's origin ("http://host:port"), which names the connections that may serve it.
std::string check_url(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        throw Error("Invalid URL: '" + url + "'");
    char* scheme = nullptr;
    std::string scheme_text;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme)
        scheme_text = scheme;
    curl_free(scheme);
    for (char& c : scheme_text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme_text != "http" && scheme_text != "https")
        throw Error("Unsupported URL scheme '" + scheme_text + "' in '" + url +
                    "': only http and https are fetched");
    char* host = nullptr;
    const bool has_host =
        curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
    std::string origin = has_host ? scheme_text + "://" + host : std::string();
    curl_free(host);
    if (!has_host)
        throw Error("Invalid URL: '" + url + "' has no host");
    for (char& c : origin)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    char* port = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port)
        origin += std::string(":") + port;
    curl_free(port);
    return origin;
}

struct Exchange {
    std::string body;
    // Where a successful answer of announced length goes instead of `body`, when given.
    XmlFeed* feed = nullptr;
    bool into_feed = false;
    std::size_t fed = 0;
    std::size_t feed_room = 0;
    std::exception_ptr feed_failure;
    std::string status_line; // of the last response seen: redirects and 1xx come before it
    // Each wait for data is bounded, not only the whole transfer: a peer that falls silent fails
    // after about `idle_limit`. curl's own low-speed check averages over several seconds and
    // counts the request body as traffic, so it lets a silent peer hang on for seconds after a
    // POST.
    std::chrono::steady_clock::duration idle_limit{};
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    curl_off_t bytes_seen = 0;
    bool timed_out = false;
    std::size_t max_bytes = 0;
    bool too_large = false;
    bool cancelled = false;
    // Every header line of every response, trailers of a chunked body included: libcurl keeps
    // handing them over for as long as the device sends them.
    std::size_t header_bytes = 0;
    bool headers_too_large = false;
    // No connection of this exchange (through a redirect, or a name that resolves there) may
    // reach loopback unless the URL names loopback, nor this machine unless the URL names it.
    bool keep_off_loopback = false;
    bool keep_off_this_machine = false;
    bool refused_this_machine = false;
};

bool loopback_address(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family != AF_INET6)
        return false;
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

bool address_here(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return ipv4_here(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    if (address->sa_family != AF_INET6)
        return false;
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6))
        return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        in_addr v4{};
        std::memcpy(&v4.s_addr, v6.s6_addr + 12, 4);
        return ipv4_here(v4);
    }
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return own_addresses().count(text) > 0;
}

// Every connection an exchange opens passes here, with the address it is about to reach.
extern "C" curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* exchange = static_cast<Exchange*>(user);
    if ((exchange->keep_off_loopback && loopback_address(&address->addr)) ||
        (exchange->keep_off_this_machine && address_here(&address->addr))) {
        exchange->refused_this_machine = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::optional<std::uint64_t> header_number(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':')
        return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return std::nullopt;
    std::string_view value = trim_space(line.substr(name.size() + 1));
    if (value.empty() || value.size() > 19)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

extern "C" int on_progress(void* user, curl_off_t, curl_off_t down_now, curl_off_t,
                           curl_off_t up_now) {
    auto* exchange = static_cast<Exchange*>(user);
    if (cancel_requested()) {
        exchange->cancelled = true;
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (down_now + up_now != exchange->bytes_seen) {
        exchange->bytes_seen = down_now + up_now;
        exchange->last_activity = now;
        return 0;
    }
    if (now - exchange->last_activity > exchange->idle_limit) {
        exchange->timed_out = true;
        return 1;
    }
    return 0;
}

// Refuses the bytes past the cap here, as they arrive, so memory never holds more than the cap.
extern "C" size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    if (exchange->into_feed) {
        // Past the announced length would make the feed hand pieces to its parser early.
        if (n > exchange->feed_room - exchange->fed) {
            exchange->too_large = true;
            return CURL_WRITEFUNC_ERROR;
        }
        try {
            exchange->feed->append(data, n);
        } catch (...) { // nothing may unwind through curl
            exchange->feed_failure = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
        exchange->fed += n;
        return n;
    }
    std::string& body = exchange->body;
    if (n > exchange->max_bytes - body.size()) {
        exchange->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // A body of unknown length (chunked) would grow by doubling, each step copying the whole
    // and holding old and new at once: up to twice the cap. Past the first megabyte, one
    // reservation of the cap costs address space only; pages become resident as bytes arrive.
    if (body.capacity() - body.size() < n) {
        constexpr std::size_t small = std::size_t{1} << 20;
        const std::size_t doubled = std::max(2 * body.capacity(), body.size() + n);
        body.reserve(doubled <= small ? doubled : exchange->max_bytes);
    }
    body.append(data, n);
    return n;
}

extern "C" size_t on_header(char* data, size_t size, size_t count, void* user) {
    std::string_view line(data, size * count);
    auto* exchange = static_cast<Exchange*>(user);
    exchange->header_bytes += line.size();
    if (exchange->header_bytes > MAX_HEADER_BYTES) {
        exchange->headers_too_large = true;
        return 0;
    }
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        exchange->status_line = std::string(line);
        exchange->body.clear(); // a body of an earlier (redirect) response is not the answer
        exchange->into_feed = false;
    } else if (const auto length = header_number(line, "content-length")) {
        // Growing an 18 MB answer by appends copies it over and over; one reservation of the
        // announced size (never past the cap: the device may lie) avoids that.
        const auto space = exchange->status_line.find(' ');
        const bool final_answer = space != std::string::npos &&
                                  exchange->status_line.size() > space + 1 &&
                                  exchange->status_line[space + 1] == '2';
        if (final_answer && *length > exchange->max_bytes) {
            exchange->too_large = true;
            return 0; // refused before a byte of the body is read
        }
        const auto room =
            static_cast<std::size_t>(std::min<std::uint64_t>(*length, exchange->max_bytes));
        if (final_answer && exchange->feed && exchange->feed->empty()) {
            try {
                exchange->feed->reserve(room);
            } catch (...) {
                exchange->feed_failure = std::current_exception();
                return 0;
            }
            exchange->into_feed = true;
            exchange->feed_room = room;
        } else {
            exchange->body.reserve(room);
        }
    }
    return size * count;
}

std::string reason_phrase(const std::string& status_line) {
    // "HTTP/1.1 500 Internal Server Error" -> "Internal Server Error"
    const auto first = status_line.find(' ');
    if (first == std::string::npos)
        return {};
    const auto second = status_line.find(' ', first + 1);
    return second == std::string::npos ? std::string() : status_line.substr(second + 1);
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::string size_text(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (std::size_t{1} << 10) && bytes % (std::size_t{1} << 10) == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

struct Answer {
    long status = 0;
    std::string redirect; // where a redirect that was not followed points
    std::string status_line;
    std::string body;
};

// The host:port of a URL as written, without user information.
std::string address_of(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos)
        url.remove_prefix(at + 1);
    return std::string(url);
}

// What a failed exchange says about reaching the device.
ConnectionFailure connection_failure_of(int curl_code, long os_error) {
    switch (curl_code) {
    case CURLE_COULDNT_CONNECT:
        if (os_error == ECONNREFUSED)
            return ConnectionFailure::Refused;
        if (os_error == ETIMEDOUT)
            return ConnectionFailure::NoAnswer;
        return ConnectionFailure::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
        return ConnectionFailure::NoAnswer;
    case CURLE_COULDNT_RESOLVE_HOST:
        return ConnectionFailure::Unreachable;
    default:
        return ConnectionFailure::None;
    }
}

Answer perform_once(const std::string& url, const RequestLimits& limits,
                    const std::string* post_body, const std::vector<std::string>& extra_headers,
                    XmlFeed* feed);

// One exchange, with its duration and outcome logged at debug level.
Answer perform(const std::string& url, const RequestLimits& limits, const std::string* post_body,
               const std::vector<std::string>& extra_headers, LogArea area, const std::string& what,
               XmlFeed* feed = nullptr) {
    if (!log_enabled())
        return perform_once(url, limits, post_body, extra_headers, feed);
    const auto started = std::chrono::steady_clock::now();
    const auto took = [&] {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count()) +
               " ms";
    };
    try {
        Answer answer = perform_once(url, limits, post_body, extra_headers, feed);
        log_line(area, LogLevel::Debug, [&] {
            return what + " " + url + ": status " + std::to_string(answer.status) + " in " + took();
        });
        return answer;
    } catch (const std::exception& e) {
        log_line(area, LogLevel::Debug,
                 [&] { return what + " " + url + " failed after " + took() + ": " + e.what(); });
        throw;
    }
}

Answer perform_once(const std::string& url, const RequestLimits& limits,
                    const std::string* post_body, const std::vector<std::string>& extra_headers,
                    XmlFeed* feed) {
    load_curl();
    detail::PooledHandle curl(check_url(url));
    CURL* c = curl.get();
    Exchange exchange;
    exchange.max_bytes = limits.max_bytes;
    exchange.keep_off_loopback = !points_at_loopback(url);
    exchange.keep_off_this_machine = !points_at_this_machine(url);
    exchange.feed = feed;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto add_header = [&](const std::string& h) {
        curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
        if (!grown)
            throw Error("Cannot start an HTTP request");
        (void)headers.release();
        headers.reset(grown);
    };
    // Only the headers this program means to send: curl's default Accept goes, and so does
    // Expect: 100-continue, which many UPnP devices mishandle.
    add_header("Accept:");
    add_header("Expect:");
    for (const auto& h : extra_headers)
        add_header(h);

    const long idle_ms = std::max(1L, std::lround(limits.idle_timeout * 1000.0));
    const long total_ms = std::max(1L, std::lround(limits.total_timeout * 1000.0));
    exchange.idle_limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(limits.idle_timeout));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A GET may be redirected (a device moves its art, over http or https only). An action never
    // is: a redirect would send its body and SOAPAction to whatever address the device names.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, post_body ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, ""); // the program reads no environment, proxies included
    curl_easy_setopt(c, CURLOPT_USERAGENT, USER_AGENT);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, detail::MAX_CONNECTIONS_PER_HANDLE);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(idle_ms, total_ms));
    // curl's own whole-transfer timer wakes its loop at the deadline itself; the progress
    // callback below only runs about once a second while nothing arrives.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, total_ms);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &exchange);
    if (post_body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(post_body->size()));
    }

    const auto started = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(c);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (exchange.refused_this_machine)
        throw Error("The device at " + url +
                    " led the request to an address on this machine; Tovalis does not follow a "
                    "device there");
    if (exchange.headers_too_large) {
        exchange.body = std::string();
        throw Error("The device's answer headers from " + url + " were too large (over " +
                    size_text(MAX_HEADER_BYTES) + "); the transfer was abandoned");
    }
    if (exchange.too_large) {
        exchange.body = std::string(); // give the memory back before the error travels up
        throw Error("The " + std::string(limits.what) + " from " + url + " is larger than " +
                    size_text(limits.max_bytes) + "; the transfer was abandoned");
    }
    if (exchange.feed_failure)
        std::rethrow_exception(exchange.feed_failure);
    if (code == CURLE_ABORTED_BY_CALLBACK && exchange.cancelled)
        throw Error("HTTP request to " + url + " cancelled");
    if (code == CURLE_ABORTED_BY_CALLBACK && exchange.timed_out)
        throw Error("HTTP request to " + url + " failed: no answer within " +
                        seconds_text(limits.idle_timeout) + " seconds",
                    ConnectionFailure::NoAnswer, address_of(url));
    curl_off_t connected_after = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected_after);
    // Once connected, only the whole-exchange timer is curl's (each wait is ours, above); before,
    // curl's connect timer may have fired instead, which is shorter unless the deadline is.
    // curl's timers may fire a millisecond early, so the elapsed time gets some slack.
    if (code == CURLE_OPERATION_TIMEDOUT &&
        (connected_after > 0 || elapsed >= limits.total_timeout - 0.05))
        throw Error("The device at " + url + " sent no complete answer within " +
                        seconds_text(limits.total_timeout) + " s",
                    ConnectionFailure::NoAnswer, address_of(url));
    if (code == CURLE_OUT_OF_MEMORY)
        throw Error("The answer from " + url +
                    " was too large to hold; the transfer was abandoned");
    // The device took the request, then closed or reset the connection (curl has already tried
    // once more where a kept connection had gone stale): it stopped or restarted meanwhile.
    if (code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
        code == CURLE_PARTIAL_FILE)
        throw Error("HTTP request to " + url +
                    " failed: the device closed the connection before its answer was complete");
    if (code != CURLE_OK) {
        std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
        long os_error = 0;
        curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &os_error);
        throw Error("HTTP request to " + url + " failed: " + detail,
                    connection_failure_of(code, os_error), address_of(url));
    }
    curl.keep();
    Answer answer;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    char* redirect = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        answer.redirect = redirect;
    answer.status_line = std::move(exchange.status_line);
    answer.body = std::move(exchange.body);
    return answer;
}

bool success(const Answer& answer) {
    return answer.status >= 200 && answer.status <= 299;
}

[[noreturn]] void throw_status(const Answer& answer, const std::string& url) {
    const std::string reason = device_text(reason_phrase(answer.status_line), MAX_VALUE_BYTES);
    throw Error("HTTP error " + std::to_string(answer.status) +
                (reason.empty() ? "" : " " + reason) + " from " + url);
}

// A device's own text as a dialog can show it: a fault may hold megabytes, or control and
// bidirectional characters.
std::string dialog_text(std::string_view text) {
    return device_text(text, MAX_MESSAGE_BYTES);
}

// A UPnP device answers a refused action with status 500 and a SOAP fault whose UPnPError
// detail holds errorCode and errorDescription; those say what went wrong, the status does not.
[[noreturn]] void throw_soap_fault(const Answer& answer, const std::string& url,
                                   const std::string& action) {
    const std::optional<SoapFault> fault = read_soap_fault(answer.body);
    if (!fault)
        throw_status(answer, url);
    std::string detail = fault->code_text;
    if (!fault->description.empty())
        detail += (detail.empty() ? "" : " ") + fault->description;
    throw Error(url + " refused " + action + ": " + detail, fault->code, fault->description,
                action);
}

} // namespace

std::optional<SoapFault> read_soap_fault(std::string_view body) {
    std::vector<std::string> values;
    try {
        std::string text = is_clean_xml_bytes(body) ? std::string(body) : repair_xml_bytes(body);
        neutralise_forbidden_references(text);
        values =
            xml_response_values(text, {"errorCode", "errorDescription"}, MAX_ELEMENT_TEXT_BYTES);
    } catch (const Error&) {
        // A fault body that is not XML says nothing more than the status line.
    }
    if (values.empty() || (trim_space(values[0]).empty() && trim_space(values[1]).empty()))
        return std::nullopt;
    SoapFault fault;
    fault.code_text = device_text(trim_space(values[0]), MAX_VALUE_BYTES);
    fault.description = dialog_text(trim_space(values[1]));
    const auto code = read_integer(fault.code_text);
    fault.code = code && *code > 0 && *code <= 99999 ? static_cast<int>(*code) : 0;
    return fault;
}

void initialise_network() {
    load_curl();
}

std::string http_get(const std::string& url) {
    return http_get(url, ALBUM_ART_LIMITS);
}

std::string http_get(const std::string& url, double timeout) {
    RequestLimits limits = ALBUM_ART_LIMITS;
    limits.idle_timeout = timeout;
    limits.total_timeout = std::max(limits.total_timeout, timeout);
    return http_get(url, limits);
}

std::string http_get(const std::string& url, const RequestLimits& limits) {
    const bool description = std::string_view(limits.what) == DESCRIPTION_LIMITS.what;
    Answer answer =
        perform(url, limits, nullptr, {}, description ? LogArea::Discovery : LogArea::Art, "GET");
    if (!success(answer))
        throw_status(answer, url);
    return std::move(answer.body);
}

std::string soap_body(const std::string& service, const std::string& action,
                      const Arguments& arguments) {
    std::string body;
    body.reserve(400);
    body += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    body += "<s:Envelope xmlns:s=\"";
    body += SOAP_ENVELOPE_NS;
    body += "\"\n";
    body += "            s:encodingStyle=\"";
    body += SOAP_ENCODING_STYLE;
    body += "\">\n";
    body += "  <s:Body>\n";
    body += "    <u:" + action + " xmlns:u=\"" + service + "\">\n";
    body += "      ";
    for (const auto& [name, value] : arguments)
        body += "<" + name + ">" + xml_escape(value) + "</" + name + ">";
    body += "\n";
    body += "    </u:" + action + ">\n";
    body += "  </s:Body>\n";
    body += "</s:Envelope>\n";
    return body;
}

std::string soap_request(const std::string& url, const std::string& service,
                         const std::string& action, const Arguments& arguments, double timeout) {
    RequestLimits limits = SOAP_LIMITS;
    limits.idle_timeout = timeout;
    limits.total_timeout = std::max(limits.total_timeout, timeout);
    return soap_request(url, service, action, arguments, limits);
}

std::string soap_request(const std::string& url, const std::string& service,
                         const std::string& action, const Arguments& arguments,
                         const RequestLimits& limits) {
    return soap_request(url, service, action, arguments, limits, nullptr);
}

std::string soap_request(const std::string& url, const std::string& service,
                         const std::string& action, const Arguments& arguments,
                         const RequestLimits& limits, XmlFeed* feed) {
    const std::string body = soap_body(service, action, arguments);
    const LogArea area = service == CONTENT_SERVICE ? LogArea::Browse : LogArea::Renderer;
    Answer answer = perform(url, limits, &body,
                            {"Content-Type: text/xml; charset=\"utf-8\"",
                             "SOAPAction: \"" + service + "#" + action + "\""},
                            area, action, feed);
    if (answer.status >= 300 && answer.status <= 399)
        throw Error("The device at " + url + " redirected " + action + " to " +
                    (answer.redirect.empty() ? std::string("another address")
                                             : dialog_text(answer.redirect)) +
                    "; Tovalis does not send an action on to another address");
    if (!success(answer))
        throw_soap_fault(answer, url, action);
    // One byte that is not UTF-8, or one control character, in one title must not cost the
    // whole folder: they become U+FFFD here, and so do references to characters XML forbids.
    const bool fed = feed && !feed->empty();
    const std::string_view received = fed ? feed->pending() : std::string_view(answer.body);
    const XmlByteScan scan = scan_xml_bytes(received);
    if (!scan.clean) {
        log_line(area, LogLevel::Warning, [&] {
            return "The answer of " + url + " to " + action +
                   " holds bytes that are not UTF-8 or control characters; they read as U+FFFD";
        });
        std::string repaired = repair_xml_bytes(received);
        if (fed && !feed->discard())
            throw Error("The answer of " + url + " to " + action + " is not valid UTF-8");
        answer.body = std::move(repaired);
    } else if (fed) {
        if (!scan.plain)
            feed->neutralise_forbidden_references();
        feed->plain_text = scan.plain;
        return {};
    }
    if (!scan.plain)
        neutralise_forbidden_references(answer.body);
    return std::move(answer.body);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Collects, in one pass, the text of the first element with each wanted local name.
class FirstTexts : public XmlHandler {
  public:
    FirstTexts(const std::vector<std::string_view>& wanted, std::size_t max_text)
        : wanted_(wanted), max_text_(max_text), found_(wanted.size(), false),
          texts_(wanted.size()) {}

    void start_element(const char* name, const char**) override {
        if (!open_.empty())
            open_.back().child_seen = true;
        int match = -1;
        if (remaining_ > 0) {
            const std::string_view local = expat_local_name(name);
            for (std::size_t i = 0; i < wanted_.size(); ++i)
                if (!found_[i] && wanted_[i] == local) {
                    found_[i] = true;
                    --remaining_;
                    match = static_cast<int>(i);
                    break;
                }
        }
        open_.push_back({match, false});
    }
    void end_element(const char*) override { open_.pop_back(); }
    void character_data(const char* data, int length) override {
        const Open& top = open_.back();
        if (top.match >= 0 && !top.child_seen)
            append_bounded(texts_[static_cast<std::size_t>(top.match)], data,
                           static_cast<std::size_t>(length), max_text_);
    }
    std::vector<std::string> take() { return std::move(texts_); }

  private:
    struct Open {
        int match;
        bool child_seen;
    };
    const std::vector<std::string_view>& wanted_;
    std::size_t max_text_;
    std::vector<bool> found_;
    std::vector<std::string> texts_;
    std::vector<Open> open_;
    std::size_t remaining_ = wanted_.size();
};

} // namespace

std::vector<std::string> xml_response_values(const std::string& response,
                                             const std::vector<std::string_view>& wanted) {
    return xml_response_values(response, wanted, response.size());
}

std::vector<std::string> xml_response_values(const std::string& response,
                                             const std::vector<std::string_view>& wanted,
                                             std::size_t max_text) {
    FirstTexts collector(wanted, std::min(max_text, response.size()));
    // The answer is already decoded text: its own declaration does not change how it is read.
    xml_parse(response, "UTF-8", collector);
    return collector.take();
}

std::string xml_response_value(const std::string& response, std::string_view wanted) {
    return xml_response_values(response, {wanted}).front();
}

} // namespace upnp
