#pragma once

// Where each kind of failure a controller reports reaches the user: one table for the window,
// and the seams through which every dialog and menu of the window is shown.

#include <QMessageBox>
#include <QObject>

#include <functional>
#include <string>

#include "core/report/failures.h"

class QMenu;

namespace app {

class StatusLine;

enum class FailureRoute {
    ErrorDialog,   // a modal error under the failure's title
    WarningDialog, // a modal warning under the failure's title
    StatusLine,    // the failure's text replaces the status line
};

FailureRoute route_of(core::FailureKind kind);

// What a test replaces to see the window's dialogs, menus and printed lines without showing them.
struct Seams {
    // Shows a modal dialog and returns when the user has closed it.
    std::function<void(QMessageBox::Icon, const QString& title, const QString& text)> show_dialog;
    // Pops a menu up at a screen position and returns when it has closed.
    std::function<void(QMenu* menu, const QPoint& global_position)> popup_menu;
    // Standard output, for the two album-art lines.
    std::function<void(const std::string& line)> print_line;

    // The real ones, dialogs over this parent.
    static Seams of_window(QWidget* parent);
};

class FailureReporter : public QObject {
    Q_OBJECT
  public:
    FailureReporter(const Seams& seams, StatusLine& status, QObject* parent = nullptr);

  public Q_SLOTS:
    // Shown as its kind's route says, and logged unless its controller logged it already.
    void report(const core::Failure& failure);

  private:
    const Seams& seams_;
    StatusLine& status_;
};

} // namespace app
