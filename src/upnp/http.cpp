#include "upnp/http.h"

#include "upnp/address_policy.h"
#include "upnp/constants.h"
#include "upnp/curl_loader.h"
#include "upnp/error.h"
#include "upnp/handle_pool.h"
#include "upnp/http_transfer.h"
#include "upnp/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

// HTTP through libcurl. Handles, and the connections they keep open, are reused between calls
// to the same device (handle_pool.h); each call sets every option afresh.

namespace upnp {

namespace detail {

namespace {

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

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

// Only the headers this program means to send: curl's default Accept goes, and so does
// Expect: 100-continue, which many UPnP devices mishandle.
HeaderList request_headers(const std::vector<std::string>& extra_headers) {
    HeaderList headers;
    auto add_header = [&](const std::string& h) {
        curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
        if (!grown)
            throw Error("Cannot start an HTTP request");
        (void)headers.release();
        headers.reset(grown);
    };
    add_header("Accept:");
    add_header("Expect:");
    for (const auto& h : extra_headers)
        add_header(h);
    return headers;
}

Exchange new_exchange(const std::string& url, const RequestLimits& limits, XmlFeed* feed,
                      const char* method) {
    Exchange exchange;
    exchange.keep_header_lines = method != nullptr;
    exchange.max_bytes = limits.max_bytes;
    exchange.keep_off_loopback = !points_at_loopback(url);
    exchange.keep_off_this_machine = !points_at_this_machine(url);
    exchange.feed = feed;
    exchange.idle_limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(limits.idle_timeout));
    return exchange;
}

void set_request_options(CURL* c, const std::string& url, const RequestLimits& limits,
                         const std::string* post_body, const char* method, curl_slist* headers) {
    const long idle_ms = std::max(1L, std::lround(limits.idle_timeout * 1000.0));
    const long total_ms = std::max(1L, std::lround(limits.total_timeout * 1000.0));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A GET may be redirected (a device moves its art, over http or https only). An action never
    // is: a redirect would send its body and SOAPAction to whatever address the device names.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, post_body || method ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, ""); // the program reads no environment, proxies included
    curl_easy_setopt(c, CURLOPT_USERAGENT, USER_AGENT);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, MAX_CONNECTIONS_PER_HANDLE);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(idle_ms, total_ms));
    // curl's own whole-transfer timer wakes its loop at the deadline itself; the progress
    // callback (http_transfer.cpp) only runs about once a second while nothing arrives.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, total_ms);
    if (method)
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
    if (post_body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(post_body->size()));
    }
}

// Why one of the exchange's own callbacks stopped the transfer, when one did; null otherwise.
std::exception_ptr stopped_by_callbacks(const Exchange& exchange, CURLcode code,
                                        const std::string& url, const RequestLimits& limits) {
    if (exchange.refused_this_machine)
        return std::make_exception_ptr(
            Error("The device at " + url +
                  " led the request to an address on this machine; Tovalis does not follow a "
                  "device there"));
    if (exchange.headers_too_large)
        return std::make_exception_ptr(
            Error("The device's answer headers from " + url + " were too large (over " +
                  size_text(MAX_HEADER_BYTES) + "); the transfer was abandoned"));
    if (exchange.too_large)
        return std::make_exception_ptr(Error("The " + std::string(limits.what) + " from " + url +
                                             " is larger than " + size_text(limits.max_bytes) +
                                             "; the transfer was abandoned"));
    if (exchange.feed_failure)
        return exchange.feed_failure;
    if (code == CURLE_ABORTED_BY_CALLBACK && exchange.cancelled)
        return std::make_exception_ptr(Error("HTTP request to " + url + " cancelled"));
    if (code == CURLE_ABORTED_BY_CALLBACK && exchange.timed_out)
        return std::make_exception_ptr(Error("HTTP request to " + url +
                                                 " failed: no answer within " +
                                                 seconds_text(limits.idle_timeout) + " seconds",
                                             ConnectionFailure::NoAnswer, address_of(url)));
    return nullptr;
}

// curl's own failure, in words.
[[noreturn]] void throw_transfer_failure(CURL* c, CURLcode code, const char* error_text,
                                         double elapsed, const std::string& url,
                                         const RequestLimits& limits) {
    curl_off_t connected_after = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected_after);
    // Once connected, only the whole-exchange timer is curl's (each wait is ours, in
    // http_transfer.cpp); before, curl's connect timer may have fired instead, which is shorter
    // unless the deadline is. curl's timers may fire a millisecond early, so the elapsed time gets
    // some slack.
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
    const std::string reason = error_text[0] ? error_text : curl_easy_strerror(code);
    long os_error = 0;
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &os_error);
    throw Error("HTTP request to " + url + " failed: " + reason,
                connection_failure_of(code, os_error), address_of(url));
}

Answer answer_of(CURL* c, Exchange&& exchange) {
    Answer answer;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    char* redirect = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        answer.redirect = redirect;
    answer.status_line = std::move(exchange.status_line);
    answer.body = std::move(exchange.body);
    answer.header_lines = std::move(exchange.header_lines);
    return answer;
}

// One exchange: a GET, a POST of post_body when given, or a bodiless request with another
// method when given.
Answer perform_once(const std::string& url, const RequestLimits& limits,
                    const std::string* post_body, const char* method,
                    const std::vector<std::string>& extra_headers, XmlFeed* feed) {
    load_curl();
    PooledHandle curl(check_url(url));
    CURL* c = curl.get();
    Exchange exchange = new_exchange(url, limits, feed, method);
    const HeaderList headers = request_headers(extra_headers);
    set_request_options(c, url, limits, post_body, method, headers.get());
    attach(c, exchange);

    const auto started = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(c);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (const std::exception_ptr stopped = stopped_by_callbacks(exchange, code, url, limits)) {
        exchange.body = std::string(); // give the memory back before the error travels up
        std::rethrow_exception(stopped);
    }
    if (code != CURLE_OK)
        throw_transfer_failure(c, code, exchange.error_buffer, elapsed, url, limits);
    curl.keep();
    return answer_of(c, std::move(exchange));
}

Answer perform_logged(const std::string& url, const RequestLimits& limits,
                      const std::string* post_body, const char* method,
                      const std::vector<std::string>& extra_headers, LogArea area,
                      const std::string& what, XmlFeed* feed) {
    if (!log_enabled())
        return perform_once(url, limits, post_body, method, extra_headers, feed);
    const auto started = std::chrono::steady_clock::now();
    const auto took = [&] {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count()) +
               " ms";
    };
    try {
        Answer answer = perform_once(url, limits, post_body, method, extra_headers, feed);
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

} // namespace

Answer perform(const std::string& url, const RequestLimits& limits, const std::string* post_body,
               const std::vector<std::string>& extra_headers, LogArea area, const std::string& what,
               XmlFeed* feed) {
    return perform_logged(url, limits, post_body, nullptr, extra_headers, area, what, feed);
}

Answer perform_method(const std::string& method, const std::string& url,
                      const RequestLimits& limits, const std::vector<std::string>& extra_headers,
                      LogArea area) {
    return perform_logged(url, limits, nullptr, method.c_str(), extra_headers, area, method,
                          nullptr);
}

bool success(const Answer& answer) {
    return answer.status >= 200 && answer.status <= 299;
}

[[noreturn]] void throw_status(const Answer& answer, const std::string& url) {
    const std::string reason = device_text(reason_phrase(answer.status_line), MAX_VALUE_BYTES);
    throw Error("HTTP error " + std::to_string(answer.status) +
                (reason.empty() ? "" : " " + reason) + " from " + url);
}

} // namespace detail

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
    detail::Answer answer = detail::perform(url, limits, nullptr, {},
                                            description ? LogArea::Discovery : LogArea::Art, "GET");
    if (!detail::success(answer))
        detail::throw_status(answer, url);
    return std::move(answer.body);
}

} // namespace upnp
