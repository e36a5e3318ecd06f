#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "upnp/log.h"

namespace upnp {

class XmlFeed;

inline constexpr double HTTP_GET_TIMEOUT = 5.0;

// Every byte comes from a device on the LAN, broken or hostile: no exchange may last or grow
// without bound. The idle limits (HTTP_GET_TIMEOUT, SOAP_TIMEOUT) bound connecting and each wait
// for data; the deadlines bound the whole exchange, so a device that drips one byte at a time
// cannot hold a caller for good.
// A GET fetches a description (a few KB) or an image (a few MB): 15 s is ample even on Wi-Fi.
inline constexpr double HTTP_GET_DEADLINE = 15.0;

// Real descriptions, even with a dozen embedded devices and their icon lists, are under 100 KB.
inline constexpr std::size_t MAX_DESCRIPTION_BYTES = std::size_t{2} << 20;
// Cover art is rarely over 2 MB; a 3000 x 3000 photo as PNG is ~15 MB. Anything past that is not
// worth holding, and a cover view fetches several at once.
inline constexpr std::size_t MAX_ALBUM_ART_BYTES = std::size_t{16} << 20;
// Header bytes of one exchange, every response (redirects, 1xx) and the trailers of a chunked
// body included. Real answers carry well under 2 KB; without a cap a device that sends trailers
// without end fills memory at the speed of the link.
inline constexpr std::size_t MAX_HEADER_BYTES = std::size_t{64} << 10;

// Bounds of one HTTP exchange.
struct RequestLimits {
    double idle_timeout;   // seconds for connecting and for each wait for data
    double total_timeout;  // seconds for the whole exchange, redirects included
    std::size_t max_bytes; // body bytes accepted before the transfer is abandoned
    const char* what;      // what the body is, for error texts
};

inline constexpr RequestLimits DESCRIPTION_LIMITS{HTTP_GET_TIMEOUT, HTTP_GET_DEADLINE,
                                                  MAX_DESCRIPTION_BYTES, "description document"};
inline constexpr RequestLimits ALBUM_ART_LIMITS{HTTP_GET_TIMEOUT, HTTP_GET_DEADLINE,
                                                MAX_ALBUM_ART_BYTES, "image"};

// Opens the HTTP client (libcurl) and runs its process-wide set-up now rather than on the first
// request; throws upnp::Error when it cannot. Safe from any thread; later calls do nothing.
void initialise_network();

// GET of an http/https URL; the body unchanged. Under ALBUM_ART_LIMITS: 5 s for connecting and
// each wait, 15 s in all, at most MAX_ALBUM_ART_BYTES (images are what the window fetches).
std::string http_get(const std::string& url);
// The same with another idle bound; for tests and tools.
std::string http_get(const std::string& url, double timeout);
// The same under given bounds.
std::string http_get(const std::string& url, const RequestLimits& limits);

namespace detail {

// What came back from one exchange (shared with soap.cpp).
struct Answer {
    long status = 0;
    std::string redirect; // where a redirect that was not followed points
    std::string status_line;
    std::string body;
    // The final response's header lines ("Name: value", line end removed); kept only by
    // perform_method, whose callers read headers rather than a body.
    std::vector<std::string> header_lines;
};

// One exchange: a GET, or a POST of post_body when given, with extra_headers, under limits.
// A successful answer of announced length goes into feed, when given, instead of the answer's
// body. Its duration and outcome are logged at debug level under area, named by what.
// Throws upnp::Error when no complete answer came; any status is an answer.
Answer perform(const std::string& url, const RequestLimits& limits, const std::string* post_body,
               const std::vector<std::string>& extra_headers, LogArea area, const std::string& what,
               XmlFeed* feed = nullptr);

// One exchange with a method of its own and no body (SUBSCRIBE, UNSUBSCRIBE), under limits and
// logged and thrown as perform. Never redirected: its headers would go wherever a device names.
Answer perform_method(const std::string& method, const std::string& url,
                      const RequestLimits& limits, const std::vector<std::string>& extra_headers,
                      LogArea area);

// A 2xx status.
bool success(const Answer& answer);
// Throws the Error that names the answer's status and reason phrase.
[[noreturn]] void throw_status(const Answer& answer, const std::string& url);

} // namespace detail

} // namespace upnp
