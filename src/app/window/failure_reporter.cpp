#include "app/window/failure_reporter.h"

#include <QMenu>

#include <iostream>

#include "app/panes/status_line.h"

namespace app {

FailureRoute route_of(core::FailureKind kind) {
    using core::FailureKind;
    switch (kind) {
    case FailureKind::DiscoveryFailed:
    case FailureKind::FolderLoadFailed:
    case FailureKind::AlbumFetchFailed:
    case FailureKind::RendererRefused:
        return FailureRoute::ErrorDialog;
    case FailureKind::NoRenderer:
        return FailureRoute::WarningDialog;
    // Renderers refuse these routinely (a stream that cannot seek, a fixed volume): a dialog
    // for each would be noise.
    case FailureKind::SeekRefused:
    case FailureKind::VolumeRefused:
    case FailureKind::MuteRefused:
        return FailureRoute::StatusLine;
    }
    return FailureRoute::ErrorDialog;
}

namespace {

// The renderer's routine refusals reach the log from the transport, under the step that failed,
// as it meets them; every other failure is logged here, once.
bool logged_on_arrival(core::FailureKind kind) {
    using core::FailureKind;
    switch (kind) {
    case FailureKind::SeekRefused:
    case FailureKind::VolumeRefused:
    case FailureKind::MuteRefused:
        return false;
    case FailureKind::DiscoveryFailed:
    case FailureKind::FolderLoadFailed:
    case FailureKind::AlbumFetchFailed:
    case FailureKind::NoRenderer:
    case FailureKind::RendererRefused:
        return true;
    }
    return true;
}

} // namespace

Seams Seams::of_window(QWidget* parent) {
    Seams seams;
    seams.show_dialog = [parent](QMessageBox::Icon icon, const QString& title,
                                 const QString& text) {
        QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
        // Failure texts quote what devices sent.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    seams.popup_menu = [](QMenu* menu, const QPoint& at) { menu->exec(at); };
    seams.print_line = [](const std::string& line) { std::cout << line << std::endl; };
    return seams;
}

FailureReporter::FailureReporter(const Seams& seams, StatusLine& status, QObject* parent)
    : QObject(parent), seams_(seams), status_(status) {}

void FailureReporter::report(const core::Failure& failure) {
    if (logged_on_arrival(failure.kind))
        core::log_failure(failure.title.toUtf8().constData(), failure.text.toStdString());
    switch (route_of(failure.kind)) {
    case FailureRoute::ErrorDialog:
        seams_.show_dialog(QMessageBox::Critical, failure.title, failure.text);
        break;
    case FailureRoute::WarningDialog:
        seams_.show_dialog(QMessageBox::Warning, failure.title, failure.text);
        break;
    case FailureRoute::StatusLine:
        status_.set_text(failure.text);
        break;
    }
}

} // namespace app
