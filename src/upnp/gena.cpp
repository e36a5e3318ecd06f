/*
 * Builds the request headers for starting, renewing and ending an event subscription, sends them,
 * and turns the renderer's answer into a Subscription. Each public call checks the caller's value
 * that goes into a header, then goes through exchange(), which throws unless the status is 2xx.
 * subscribe() and renew() then read the SID and granted time out of the answer's header lines. No
 * state is kept here: the caller holds the returned SID and passes it to renew() and
 * unsubscribe().
 */
#include "upnp/gena.h"

#include "upnp/log.h"
#include "upnp/text.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

// UPnP eventing (GENA): SUBSCRIBE, its renewal and UNSUBSCRIBE, over the same bounded HTTP
// exchange as every other request.

namespace upnp {

namespace {

// The size check comes first because std::equal reads as many characters of b as a has.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char above 0x7F may be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A value that goes into a request header as it stands: a CR or LF in it would start a header
// of the device's (or a caller's) choosing.
bool header_safe(std::string_view value, std::size_t max_bytes) {
    // Spaces fail too, and so do bytes from 0x80 up, whether char is signed or not.
    return !value.empty() && value.size() <= max_bytes &&
           std::all_of(value.begin(), value.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// The first match wins. The result is a view into lines, so it must not outlive them; nullopt
// means the header is absent, not empty.
std::optional<std::string_view> header_value(const std::vector<std::string>& lines,
                                             std::string_view name) {
    for (const std::string& line : lines) {
        // Only the first colon splits, so "SID: uuid:1234" yields "uuid:1234" whole.
        const auto colon = line.find(':');
        if (colon != std::string::npos &&
            equal_ignoring_case(trim_space(line.substr(0, colon)), name))
            return trim_space(std::string_view(line).substr(colon + 1));
    }
    return std::nullopt;
}

// Clamps while still 64 bits wide, so the narrowing to int cannot overflow: 0 becomes 1, 100000
// becomes 86400.
int bounded_seconds(std::int64_t seconds) {
    return static_cast<int>(std::clamp<std::int64_t>(seconds, 1, MAX_GRANTED_SECONDS));
}

std::string timeout_header(int seconds) {
    return "TIMEOUT: Second-" + std::to_string(bounded_seconds(seconds));
}

void check_sid(const std::string& sid) {
    if (!header_safe(sid, MAX_SID_BYTES))
        throw Error("Invalid subscription identifier");
}

// One exchange; an error status throws SubscriptionRefused, logged as a device's refusal.
detail::Answer exchange(const std::string& method, const std::string& event_url,
                        const std::vector<std::string>& headers) {
    // Redirects are not followed for these methods, so a 3xx answer also ends as a refusal below.
    // A failure to get any answer throws from here as a plain Error.
    detail::Answer answer =
        detail::perform_method(method, event_url, SUBSCRIPTION_LIMITS, headers, LogArea::Renderer);
    if (detail::success(answer))
        return answer;
    const std::string_view line = answer.status_line;
    // The reason follows the second space: in "HTTP/1.1 412 Precondition Failed" that is at index
    // 12, so the text starts at 13. With no space at all, npos + 1 wraps to 0 and the search still
    // finds nothing.
    const auto reason = line.find(' ', line.find(' ') + 1);
    const std::string text = method + " to " + event_url + " was refused: HTTP error " +
                             std::to_string(answer.status) +
                             (reason == std::string_view::npos
                                  ? std::string()
                                  : " " + device_text(line.substr(reason + 1), MAX_VALUE_BYTES));
    log_line(LogArea::Renderer, LogLevel::Warning, [&] { return text; });
    throw SubscriptionRefused(text, answer.status);
}

Subscription granted(const detail::Answer& answer, const std::string& event_url, int asked) {
    const auto sid = header_value(answer.header_lines, "SID");
    // The SID is the device's text and is sent back in the headers of later requests, so it must
    // pass the same check as a caller's.
    if (!sid || !header_safe(*sid, MAX_SID_BYTES))
        throw Error("The renderer at " + event_url +
                    " accepted the subscription without a usable SID");
    const auto timeout = header_value(answer.header_lines, "TIMEOUT");
    return {std::string(*sid), granted_seconds(timeout.value_or(""), asked)};
}

} // namespace

int granted_seconds(std::string_view timeout_value, int asked) {
    const std::string_view value = trim_space(timeout_value);
    if (equal_ignoring_case(value, "infinite"))
        return MAX_GRANTED_SECONDS;
    constexpr std::string_view prefix = "Second-";
    // "Second-1800" leaves "1800"; a value no longer than the prefix leaves nothing and ends at
    // the fallback.
    const std::string_view digits =
        value.size() > prefix.size() ? value.substr(prefix.size()) : std::string_view();
    if (equal_ignoring_case(value.substr(0, prefix.size()), prefix) && !digits.empty() &&
        std::isdigit(static_cast<unsigned char>(digits[0])))
        if (const auto seconds = read_integer(digits))
            return bounded_seconds(*seconds);
    // Past 64 bits is no unreadable grant but a very long one.
    if (digits.size() > 18 && std::all_of(digits.begin(), digits.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return MAX_GRANTED_SECONDS;
    // Reached for values such as "Second--5", whose first character after the prefix is no digit.
    return bounded_seconds(asked);
}

Subscription subscribe(const std::string& event_url, const std::string& callback_url,
                       int timeout_seconds) {
    if (!header_safe(callback_url, MAX_URL_BYTES))
        throw Error("Invalid callback URL for a subscription: '" +
                    device_text(callback_url, MAX_VALUE_BYTES) + "'");
    const detail::Answer answer = exchange(
        "SUBSCRIBE", event_url,
        {"CALLBACK: <" + callback_url + ">", "NT: upnp:event", timeout_header(timeout_seconds)});
    Subscription subscription = granted(answer, event_url, timeout_seconds);
    log_line(LogArea::Renderer, LogLevel::Debug, [&] {
        return "Subscribed to " + event_url + " as " + subscription.sid + " for " +
               std::to_string(subscription.granted_timeout_seconds) + " s";
    });
    return subscription;
}

Subscription renew(const std::string& event_url, const std::string& sid, int timeout_seconds) {
    check_sid(sid);
    // Sending the SID in place of CALLBACK and NT is what makes a SUBSCRIBE a renewal. The answer
    // must name a SID again, and that one is returned.
    const detail::Answer answer =
        exchange("SUBSCRIBE", event_url, {"SID: " + sid, timeout_header(timeout_seconds)});
    Subscription subscription = granted(answer, event_url, timeout_seconds);
    log_line(LogArea::Renderer, LogLevel::Debug, [&] {
        return "Renewed " + sid + " at " + event_url + " for " +
               std::to_string(subscription.granted_timeout_seconds) + " s";
    });
    return subscription;
}

void unsubscribe(const std::string& event_url, const std::string& sid) {
    check_sid(sid);
    // The answer's content is not needed; a refusal, such as 412 for a SID the renderer has
    // forgotten, still throws.
    exchange("UNSUBSCRIBE", event_url, {"SID: " + sid});
    log_line(LogArea::Renderer, LogLevel::Debug,
             [&] { return "Unsubscribed " + sid + " at " + event_url; });
}

} // namespace upnp
