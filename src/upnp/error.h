#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace upnp {

// Why a request never reached a device that had answered before: what a text names in words.
enum class ConnectionFailure {
    None,        // it reached the device, or failed some other way
    Refused,     // nothing listens at that address and port any more (the device restarted)
    NoAnswer,    // the device took the connection or the packets and then said nothing in time
    Unreachable, // no route to the address, or its name did not resolve
};

// The one failure type of the network side; what() is a short sentence fit for a dialog.
// A SOAP fault also carries the device's own UPnP errorCode and errorDescription, so the window
// can say what the device refused rather than quote an HTTP status line.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    Error(const std::string& what, int upnp_code, std::string upnp_description,
          std::string action = {})
        : std::runtime_error(what), upnp_code_(upnp_code),
          upnp_description_(std::make_shared<const std::string>(std::move(upnp_description))),
          action_(std::make_shared<const std::string>(std::move(action))) {}

    // A request that did not reach the device: why, and the host:port it was sent to.
    Error(const std::string& what, ConnectionFailure failure, std::string address)
        : std::runtime_error(what), connection_failure_(failure),
          address_(std::make_shared<const std::string>(std::move(address))) {}

    ConnectionFailure connection_failure() const { return connection_failure_; }
    // The host:port of a request that did not reach the device; "" otherwise.
    const std::string& address() const {
        static const std::string none;
        return address_ ? *address_ : none;
    }

    // The fault's errorCode; 0 when the failure was no UPnP fault or carried no readable code.
    int upnp_code() const { return upnp_code_; }
    // The fault's errorDescription; "" when there was none.
    const std::string& upnp_description() const {
        static const std::string none;
        return upnp_description_ ? *upnp_description_ : none;
    }

    // The SOAP action the device refused ("Play"); "" when the failure was no SOAP fault.
    const std::string& action() const {
        static const std::string none;
        return action_ ? *action_ : none;
    }
    // What the device said, as a dialog shows it: "701 Transition not available"; "" when the
    // failure carried neither a code nor a description.
    std::string upnp_detail() const {
        std::string detail = upnp_code_ > 0 ? std::to_string(upnp_code_) : std::string();
        if (!upnp_description().empty())
            detail += (detail.empty() ? "" : " ") + upnp_description();
        return detail;
    }

  private:
    int upnp_code_ = 0;
    // Shared so that copying the exception cannot throw, as copies of exceptions must not.
    std::shared_ptr<const std::string> upnp_description_;
    std::shared_ptr<const std::string> action_;
    ConnectionFailure connection_failure_ = ConnectionFailure::None;
    std::shared_ptr<const std::string> address_;
};

} // namespace upnp
