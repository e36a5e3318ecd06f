#include "upnp/http_transfer.h"

#include "upnp/address_policy.h"
#include "upnp/cancel.h"
#include "upnp/http.h"
#include "upnp/text.h"
#include "upnp/xml.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>

namespace upnp::detail {

namespace {

// Every connection an exchange opens passes here, with the address it is about to reach.
extern "C" curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* exchange = static_cast<Exchange*>(user);
    if ((exchange->keep_off_loopback && address_is_loopback(&address->addr)) ||
        (exchange->keep_off_this_machine && address_is_this_machine(&address->addr))) {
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

// Bounded with every other header byte by on_header. False when there is no room for it.
bool keep_header_line(Exchange& exchange, std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    try {
        if (!line.empty())
            exchange.header_lines.emplace_back(line);
        return true;
    } catch (...) { // nothing may unwind through curl
        return false;
    }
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
        exchange->header_lines.clear();
        return size * count;
    }
    if (exchange->keep_header_lines && !keep_header_line(*exchange, line)) {
        exchange->headers_too_large = true;
        return 0;
    }
    if (const auto length = header_number(line, "content-length")) {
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

} // namespace

void attach(CURL* handle, Exchange& exchange) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, exchange.error_buffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &exchange);
}

} // namespace upnp::detail
