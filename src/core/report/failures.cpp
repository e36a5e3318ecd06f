#include "core/report/failures.h"

#include "upnp/error.h"
#include "upnp/renderer_control.h"

namespace core {

// Off unless asked for: failures the window keeps silent stay silent on a normal run.
Q_LOGGING_CATEGORY(failures, "tovalis.failures", QtWarningMsg)

void log_failure(const char* doing, const std::string& text) {
    qCDebug(failures, "%s: %s", doing, text.c_str());
}

std::string failure_text(const std::string& device_name, const std::exception& e) {
    const auto* error = dynamic_cast<const upnp::Error*>(&e);
    if (!error)
        return e.what();
    if (error->connection_failure() != upnp::ConnectionFailure::None)
        return upnp::connection_failure_text(device_name, error->connection_failure(),
                                             error->address());
    const std::string detail = error->upnp_detail();
    if (!error->action().empty() && !detail.empty() && !device_name.empty())
        return device_name + " refused " + error->action() + ": " + detail;
    return e.what();
}

} // namespace core
