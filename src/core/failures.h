#pragma once

// Failures the window keeps silent (polls, volume reads, covers) are still logged here, as are
// the ones it shows: QT_LOGGING_RULES="tovalis.failures.debug=true" makes them visible.

#include <QLoggingCategory>

#include <string>

namespace core {

Q_DECLARE_LOGGING_CATEGORY(failures)

// One line in the failures category: what was being done, and the failure's text.
void log_failure(const char* doing, const std::string& text);

} // namespace core
