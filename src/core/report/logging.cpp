#include "core/report/logging.h"

#include "upnp/log.h"

namespace core {

// Warnings are on by default, as Qt's own are: a device the network side had to skip leaves a
// trace on the terminal without anyone asking. The course of each request is debug.
Q_LOGGING_CATEGORY(log_discovery, "tovalis.discovery", QtWarningMsg)
Q_LOGGING_CATEGORY(log_browse, "tovalis.browse", QtWarningMsg)
Q_LOGGING_CATEGORY(log_renderer, "tovalis.renderer", QtWarningMsg)
Q_LOGGING_CATEGORY(log_art, "tovalis.art", QtWarningMsg)

namespace {

const QLoggingCategory& category_of(upnp::LogArea area) {
    switch (area) {
    case upnp::LogArea::Discovery:
        return log_discovery();
    case upnp::LogArea::Browse:
        return log_browse();
    case upnp::LogArea::Renderer:
        return log_renderer();
    case upnp::LogArea::Art:
        return log_art();
    }
    return log_browse();
}

} // namespace

void route_network_log() {
    // A category's switches are read on every line, so that rules set later still apply.
    upnp::set_log_sink([](upnp::LogArea area, upnp::LogLevel level, const std::string& text) {
        const QLoggingCategory& category = category_of(area);
        if (level == upnp::LogLevel::Warning) {
            if (category.isWarningEnabled())
                QMessageLogger(nullptr, 0, nullptr, category.categoryName())
                    .warning("%s", text.c_str());
        } else if (category.isDebugEnabled()) {
            QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug("%s", text.c_str());
        }
    });
}

} // namespace core
