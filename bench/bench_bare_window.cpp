// The anchor of the start-up bench: a bare Qt 6 Widgets window, a QMainWindow holding one label,
// linking nothing but Qt Widgets.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication application(qt_argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel("Tovalis"));
    window.resize(1000, 700);
    window.show();
    return application.exec();
}
