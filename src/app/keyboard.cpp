#include "app/control_point.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QPushButton>
#include <QTreeView>

#include "app/cover_canvas.h"
#include "app/panes/devices_pane.h"

namespace app {

namespace {

// The platform's keys for a standard command, and ours where the platform has none for it
// (the default key scheme, used off the desktop, binds no Quit).
QList<QKeySequence> keys(QKeySequence::StandardKey standard, QList<QKeySequence> ours) {
    QList<QKeySequence> all = QKeySequence::keyBindings(standard);
    for (const QKeySequence& key : ours)
        if (!all.contains(key))
            all.append(key);
    return all;
}

} // namespace

void ControlPoint::make_keyboard_actions() {
    auto action = [this](QWidget* owner, const QList<QKeySequence>& shortcuts,
                         Qt::ShortcutContext context, std::function<void()> handler) {
        auto* a = new QAction(owner);
        a->setShortcuts(shortcuts);
        a->setShortcutContext(context);
        connect(a, &QAction::triggered, this, std::move(handler));
        owner->addAction(a);
        return a;
    };
    // Enter acts in the pane that has the focus only: elsewhere (a drop-down list, a text
    // field) it keeps its own meaning.
    const QList<QKeySequence> enter = {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)};
    for (QWidget* pane : {static_cast<QWidget*>(tree), static_cast<QWidget*>(cover_canvas)})
        action(pane, enter, Qt::WidgetShortcut, [this] { open_or_play_focused(); });
    // A text field takes Backspace and Space for itself before a window shortcut sees them.
    up_action = action(this,
                       keys(QKeySequence::Back, {QKeySequence(Qt::Key_Backspace),
                                                 QKeySequence(Qt::ALT | Qt::Key_Left)}),
                       Qt::WindowShortcut, [this] { go_up_one_crumb(); });
    play_pause_action = action(this, {QKeySequence(Qt::Key_Space)}, Qt::WindowShortcut,
                               [this] { transport_.toggle(); });
    // A focused button or drop-down list keeps Space: it presses the button, opens the list.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        play_pause_action->setEnabled(!qobject_cast<QAbstractButton*>(now) &&
                                      !qobject_cast<QComboBox*>(now));
    });
    rediscover_action = action(
        this, keys(QKeySequence::Refresh, {QKeySequence(Qt::Key_F5)}), Qt::WindowShortcut, [this] {
            if (devices_pane_->can_discover()) // not while a discovery runs, like the button
                start_discovery();
        });
    quit_action = action(this, keys(QKeySequence::Quit, {QKeySequence(Qt::CTRL | Qt::Key_Q)}),
                         Qt::WindowShortcut, [this] { close(); });
}

void ControlPoint::open_or_play_focused() {
    QWidget* focus = QApplication::focusWidget();
    if (focus == tree)
        activate();
    else if (focus == cover_canvas)
        open_cover_album(cover_canvas->focus_position());
}

void ControlPoint::go_up_one_crumb() {
    browser_->up();
}

} // namespace app
