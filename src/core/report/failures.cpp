/*
 * Turns an exception from a device request into a sentence for the user, and writes failures to a
 * debug log category. The exception's type and contents pick the wording: a connection failure
 * comes first, then a refusal with a reason, and everything else keeps its own what() text.
 */
#include "core/report/failures.h"

#include <QCoreApplication>

#include "upnp/error.h"

namespace core {

// Off unless asked for: failures nobody is shown stay silent on a normal run.
Q_LOGGING_CATEGORY(failures, "tovalis.failures", QtWarningMsg)

void log_failure(const char* doing, const std::string& text) {
    // The text is passed as an argument, not as the format, so a percent sign in it prints as it
    // is.
    qCDebug(failures, "%s: %s", doing, text.c_str());
}

namespace {

// The failures' sentences belong to no class: they share one context for the translator.
QString connection_sentence(const std::string& device_name, upnp::ConnectionFailure failure,
                            const std::string& address) {
    const QString name = device_name.empty()
                             ? QCoreApplication::translate("core::failures", "The renderer")
                             : QString::fromStdString(device_name);
    const QString at = QString::fromStdString(address);
    switch (failure) {
    // One arg call fills both places at once; chained calls would replace a "%2" inside a device's
    // name with the address.
    case upnp::ConnectionFailure::Refused:
        return QCoreApplication::translate("core::failures", "%1 refused the connection at %2")
            .arg(name, at);
    case upnp::ConnectionFailure::NoAnswer:
        return QCoreApplication::translate("core::failures", "%1 did not answer at %2")
            .arg(name, at);
    case upnp::ConnectionFailure::Unreachable:
        return QCoreApplication::translate("core::failures", "%1 could not be reached at %2")
            .arg(name, at);
    // failure_text filters None out before calling, so the empty result below never reaches its
    // callers.
    case upnp::ConnectionFailure::None:
        break;
    }
    return {};
}

} // namespace

std::string failure_text(const std::string& device_name, const std::exception& e) {
    const auto* error = dynamic_cast<const upnp::Error*>(&e);
    if (!error)
        return e.what();
    if (error->connection_failure() != upnp::ConnectionFailure::None)
        return connection_sentence(device_name, error->connection_failure(), error->address())
            .toStdString();
    const std::string detail = error->upnp_detail();
    if (!error->action().empty() && !detail.empty() && !device_name.empty())
        return QCoreApplication::translate("core::failures", "%1 refused %2: %3")
            .arg(QString::fromStdString(device_name), QString::fromStdString(error->action()),
                 QString::fromStdString(detail))
            .toStdString();
    return e.what();
}

} // namespace core
