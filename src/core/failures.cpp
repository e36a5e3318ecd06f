#include "core/failures.h"

namespace core {

// Off unless asked for: the spec's silent failures stay silent on a normal run.
Q_LOGGING_CATEGORY(failures, "tovalis.failures", QtWarningMsg)

void log_failure(const char* doing, const std::string& text) {
    qCDebug(failures, "%s: %s", doing, text.c_str());
}

} // namespace core
