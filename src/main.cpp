#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "app/control_point.h"
#include "app/images.h"
#include "upnp/protocol.h"

int main(int argc, char** argv) {
    // Both libraries keep process-wide state that must be set up before any worker starts.
    upnp::initialise_network();
    images::initialise();

    // The program reads no command line of its own: only the program name reaches the toolkit.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication application(qt_argc, argv);
    app::ControlPoint window;
    window.show();
    const int code = application.exec();
    // Workers may still be in flight: end at once rather than destroy what they might touch.
    std::fflush(stdout);
    std::_Exit(code);
}
