#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace upnp {

// The one failure type of the network side; what() is a short sentence fit for a dialog.
// A SOAP fault also carries the device's own UPnP errorCode and errorDescription, so the window
// can say what the device refused rather than quote an HTTP status line.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    Error(const std::string& what, int upnp_code, std::string upnp_description)
        : std::runtime_error(what), upnp_code_(upnp_code),
          upnp_description_(std::make_shared<const std::string>(std::move(upnp_description))) {}

    // The fault's errorCode; 0 when the failure was no UPnP fault or carried no readable code.
    int upnp_code() const { return upnp_code_; }
    // The fault's errorDescription; "" when there was none.
    const std::string& upnp_description() const {
        static const std::string none;
        return upnp_description_ ? *upnp_description_ : none;
    }

  private:
    int upnp_code_ = 0;
    // Shared so that copying the exception cannot throw, as copies of exceptions must not.
    std::shared_ptr<const std::string> upnp_description_;
};

} // namespace upnp
