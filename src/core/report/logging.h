#pragma once

// One logging category per area of work, so that QT_LOGGING_RULES="tovalis.*=true" follows a
// folder load or a renderer command from request to outcome, and "tovalis.renderer=true" just
// the renderer's. The network side's own lines (each request, its duration and outcome, and the
// per-device failures it skips) reach the same categories.

#include <QLoggingCategory>

namespace core {

Q_DECLARE_LOGGING_CATEGORY(log_discovery)
Q_DECLARE_LOGGING_CATEGORY(log_browse)
Q_DECLARE_LOGGING_CATEGORY(log_renderer)
Q_DECLARE_LOGGING_CATEGORY(log_art)

// Routes the network side's log into these categories; once, before the first request.
void route_network_log();

} // namespace core
