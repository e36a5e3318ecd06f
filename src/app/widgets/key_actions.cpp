/*
 * Builds shortcut actions on widgets and merges the platform's key bindings with the program's
 * own.
 */
#include "app/widgets/key_actions.h"

#include <QAction>
#include <QWidget>

namespace app {

QAction* add_key_action(QWidget* widget, Qt::ShortcutContext context,
                        const QList<QKeySequence>& keys, const QObject* receiver,
                        std::function<void()> handler, const QString& text) {
    auto* action = new QAction(text, widget);
    action->setShortcuts(keys);
    action->setShortcutContext(context);
    QObject::connect(action, &QAction::triggered, receiver, std::move(handler));
    // Being the widget's child is not enough: its shortcuts work only once the action is added to
    // it.
    widget->addAction(action);
    return action;
}

QList<QKeySequence> standard_keys_and(QKeySequence::StandardKey standard,
                                      const QList<QKeySequence>& ours) {
    QList<QKeySequence> all = QKeySequence::keyBindings(standard);
    // Platform keys stay first, and a key already listed is not added twice.
    for (const QKeySequence& key : ours)
        if (!all.contains(key))
            all.append(key);
    return all;
}

} // namespace app
