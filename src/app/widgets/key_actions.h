#pragma once

// Keys bound as actions: the one way the panes and the window give a key its meaning.

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class QAction;
class QObject;
class QWidget;

namespace app {

// An action of `widget` that runs `handler` (in `receiver`'s thread and lifetime) on any of
// these keys: while the widget has the focus (Qt::WidgetShortcut) or anywhere in its window
// (Qt::WindowShortcut). `text` names it where a menu shows it too.
QAction* add_key_action(QWidget* widget, Qt::ShortcutContext context,
                        const QList<QKeySequence>& keys, const QObject* receiver,
                        std::function<void()> handler, const QString& text = {});

// The platform's keys for a standard command, and ours where the platform has none of them
// (the default key scheme, used off the desktop, binds no Quit).
QList<QKeySequence> standard_keys_and(QKeySequence::StandardKey standard,
                                      const QList<QKeySequence>& ours);

} // namespace app
