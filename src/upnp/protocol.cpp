#include "upnp/protocol.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace upnp {

namespace {
thread_local const std::atomic<bool>* t_cancel = nullptr;
} // namespace

CancelScope::CancelScope(const std::atomic<bool>* flag) : previous_(t_cancel) { t_cancel = flag; }
CancelScope::~CancelScope() { t_cancel = previous_; }
bool cancel_requested() { return t_cancel && t_cancel->load(std::memory_order_acquire); }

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
        std::string_view hostport = at == std::string_view::npos ? authority : authority.substr(at + 1);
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

} // namespace

std::string make_absolute(const std::string& base_url, const std::string& path) {
    if (path.empty())
        return {};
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
            t.path = remove_dot_segments(r.path.starts_with("/") ? r.path : merge_paths(base, r.path));
            t.query = r.query;
        }
        t.authority = base.authority;
    }
    t.scheme = base.scheme;
    t.fragment = r.fragment;
    return recompose(t);
}

// ---------------------------------------------------------------------------------------------
// HTTP through libcurl: one easy handle per call, closed when the call ends.

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Refuses, before anything is sent, what is not an http or https URL with a host.
void check_url(const std::string& url) {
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
    curl_free(host);
    if (!has_host)
        throw Error("Invalid URL: '" + url + "' has no host");
}

struct Exchange {
    std::string body;
    std::string status_line; // of the last response seen: redirects and 1xx come before it
    // Each wait for data is bounded, not the whole transfer: a large answer that keeps flowing
    // is never cut, a peer that falls silent fails after about `idle_limit`. curl's own
    // low-speed check averages over several seconds and counts the request body as traffic,
    // so it lets a silent peer hang on for seconds after a POST.
    std::chrono::steady_clock::duration idle_limit{};
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    curl_off_t bytes_seen = 0;
    bool timed_out = false;
    bool cancelled = false;
};

extern "C" int on_progress(void* user, curl_off_t, curl_off_t down_now, curl_off_t, curl_off_t up_now) {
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

extern "C" size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<Exchange*>(user)->body.append(data, size * count);
    return size * count;
}

extern "C" size_t on_header(char* data, size_t size, size_t count, void* user) {
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        auto* exchange = static_cast<Exchange*>(user);
        exchange->status_line = std::string(line);
        exchange->body.clear(); // a body of an earlier (redirect) response is not the answer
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

std::string perform(const std::string& url, double timeout, const std::string* post_body,
                    const std::vector<std::string>& extra_headers) {
    check_url(url);
    global_init_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw Error("Cannot start an HTTP request");
    CURL* c = curl.get();
    Exchange exchange;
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

    const long timeout_ms = std::lround(timeout * 1000.0);
    exchange.idle_limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeout));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, ""); // the program reads no environment, proxies included
    curl_easy_setopt(c, CURLOPT_USERAGENT, USER_AGENT);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
    if (post_body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(post_body->size()));
        curl_easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    }

    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_ABORTED_BY_CALLBACK && exchange.timed_out) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", timeout);
        throw Error("HTTP request to " + url + " failed: no answer within " + seconds + " seconds");
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && exchange.cancelled)
        throw Error("HTTP request to " + url + " cancelled");
    if (code != CURLE_OK) {
        std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
        throw Error("HTTP request to " + url + " failed: " + detail);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        std::string reason = reason_phrase(exchange.status_line);
        throw Error("HTTP error " + std::to_string(status) + (reason.empty() ? "" : " " + reason) +
                    " from " + url);
    }
    return std::move(exchange.body);
}

} // namespace

void initialise_network() { global_init_once(); }

std::string http_get(const std::string& url) { return http_get(url, HTTP_GET_TIMEOUT); }

std::string http_get(const std::string& url, double timeout) {
    return perform(url, timeout, nullptr, {});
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
    const std::string body = soap_body(service, action, arguments);
    std::string answer = perform(url, timeout, &body,
                                 {"Content-Type: text/xml; charset=\"utf-8\"",
                                  "SOAPAction: \"" + service + "#" + action + "\""});
    if (!is_valid_utf8(answer))
        throw Error("The answer of " + url + " to " + action + " is not valid UTF-8");
    return answer;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Collects, in one pass, the text of the first element with each wanted local name.
class FirstTexts : public XmlHandler {
  public:
    explicit FirstTexts(const std::vector<std::string_view>& wanted)
        : wanted_(wanted), found_(wanted.size(), false), texts_(wanted.size()) {}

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
            texts_[static_cast<std::size_t>(top.match)].append(data, static_cast<std::size_t>(length));
    }
    std::vector<std::string> take() { return std::move(texts_); }

  private:
    struct Open {
        int match;
        bool child_seen;
    };
    const std::vector<std::string_view>& wanted_;
    std::vector<bool> found_;
    std::vector<std::string> texts_;
    std::vector<Open> open_;
    std::size_t remaining_ = wanted_.size();
};

} // namespace

std::vector<std::string> xml_response_values(const std::string& response,
                                             const std::vector<std::string_view>& wanted) {
    FirstTexts collector(wanted);
    // The answer is already decoded text: its own declaration does not change how it is read.
    xml_parse(response, "UTF-8", collector);
    return collector.take();
}

std::string xml_response_value(const std::string& response, std::string_view wanted) {
    return xml_response_values(response, {wanted}).front();
}

} // namespace upnp
