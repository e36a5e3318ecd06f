#pragma once

#include <string>

#include "upnp/error.h"
#include "upnp/http.h"

namespace upnp {

// What a subscription is asked for: the half hour the UPnP Device Architecture suggests.
inline constexpr int SUBSCRIPTION_SECONDS = 1800;
// A grant of "infinite" or longer than a day is taken as a day: a renderer that restarted has
// forgotten every subscription, and only a renewal that fails finds that out.
inline constexpr int MAX_GRANTED_SECONDS = 24 * 3600;
// A SID is a "uuid:" and 36 characters in practice; anything past this is no SID.
inline constexpr std::size_t MAX_SID_BYTES = 256;

// A SUBSCRIBE, renewal or UNSUBSCRIBE carries no body and gets none: the idle bound of an action,
// and far less time and bytes in all.
inline constexpr RequestLimits SUBSCRIPTION_LIMITS{5.0, 10.0, std::size_t{64} << 10,
                                                   "subscription answer"};

struct Subscription {
    std::string sid;                 // "uuid:..."; printable ASCII, at most MAX_SID_BYTES
    int granted_timeout_seconds = 0; // what the renderer granted, 1..MAX_GRANTED_SECONDS
};

// A subscription request the renderer answered with an error status. A renewal refused with
// 412 Precondition Failed means the renderer no longer knows the SID: subscribe afresh.
class SubscriptionRefused : public Error {
  public:
    SubscriptionRefused(const std::string& what, long http_status)
        : Error(what), http_status_(http_status) {}
    long http_status() const { return http_status_; }
    bool subscription_unknown() const { return http_status_ == 412; }

  private:
    long http_status_;
};

// Subscribes callback_url ("http://addr:port/path", printable ASCII) to the events of the
// service at event_url for timeout_seconds. Throws SubscriptionRefused for an error status,
// upnp::Error for anything else (no answer, no SID).
Subscription subscribe(const std::string& event_url, const std::string& callback_url,
                       int timeout_seconds = SUBSCRIPTION_SECONDS);
// Renews the subscription sid for timeout_seconds; throws as subscribe.
Subscription renew(const std::string& event_url, const std::string& sid,
                   int timeout_seconds = SUBSCRIPTION_SECONDS);
// Ends the subscription sid; throws as subscribe.
void unsubscribe(const std::string& event_url, const std::string& sid);

// The seconds of a TIMEOUT header value ("Second-1800", "infinite"), bounded to
// 1..MAX_GRANTED_SECONDS; `asked`, bounded alike, when the value is unreadable.
int granted_seconds(std::string_view timeout_value, int asked);

} // namespace upnp
