#include <QApplication>

#include "app/mpris/mpris.h"
#include "app/window/control_point.h"
#include "app/window/translation.h"
#include "core/report/logging.h"

int main(int argc, char** argv) {
    // Neither libcurl nor libvips is loaded here: the first request opens libcurl and the first
    // image libvips, so the window shows without either (a window without art needs no libvips).
    // The program reads no command line of its own: only the program name reaches the toolkit.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication application(qt_argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("tovalis"));
    core::route_network_log();
    app::install_translation(application, QLocale::system());
    app::ControlPoint window;
    // Media keys and the desktop's sound menu, when there is a session bus; silent otherwise.
    app::Mpris mpris(&window, &window.transport());
    mpris.start();
    window.show();
    // Leaving this scope destroys the window, which cancels its pending jobs and joins them.
    return application.exec();
}
