#pragma once

#include <stdexcept>

namespace upnp {

// The one failure type of the network side; what() is a short sentence fit for a dialog.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace upnp
