#pragma once

// One HTTP exchange as libcurl's callbacks see it: what has arrived, and why the transfer was
// stopped, when one of them stopped it. Only http.cpp uses it.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace upnp {

class XmlFeed;

namespace detail {

struct Exchange {
    std::string body;
    // Where a successful answer of announced length goes instead of `body`, when given.
    XmlFeed* feed = nullptr;
    bool into_feed = false;
    std::size_t fed = 0;
    std::size_t feed_room = 0;
    std::exception_ptr feed_failure;
    std::string status_line; // of the last response seen: redirects and 1xx come before it
    // The last response's header lines, when the caller asked for them.
    bool keep_header_lines = false;
    std::vector<std::string> header_lines;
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
    // What curl says went wrong, when it failed for a reason of its own.
    char error_buffer[CURL_ERROR_SIZE] = {};
};

// Hands the handle's body, header, progress and socket callbacks, and its error text, to
// `exchange`, which must outlive the transfer.
void attach(CURL* handle, Exchange& exchange);

} // namespace detail
} // namespace upnp
