// The window as people live in it: what the title bar says, where the focus stays, what a
// screen reader hears, and the menu bar's actions.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "player_fixture.h"

namespace {

using namespace testing_window;

class WindowLife : public PlayerTest {};

TEST_F(WindowLife, TheTitleNamesTheTrackWhilePlaying) {
    start();
    EXPECT_EQ(window->windowTitle(), "Tovalis 1.2");
    upnp::MediaEntry dawn = item("d", "Dawn");
    dawn.artist = "Alpha Tones";
    window->transport().play_entry(dawn);
    settle();
    EXPECT_EQ(window->windowTitle(), "Dawn \u2014 Alpha Tones \u00b7 Tovalis");
    window->transport().pause();
    settle();
    window->transport().poll();
    ASSERT_TRUE(wait_until([&] { return transport_state() == "PAUSED_PLAYBACK"; }));
    EXPECT_EQ(window->windowTitle(), "Dawn \u2014 Alpha Tones \u00b7 Tovalis") << "paused";
    window->transport().stop();
    settle();
    window->transport().poll();
    ASSERT_TRUE(wait_until([&] { return transport_state() == "STOPPED"; }));
    EXPECT_EQ(window->windowTitle(), "Tovalis 1.2");

    // A title of kilobytes is cut: the title bar holds a line.
    window->transport().play_entry(item("long", std::string(5000, 'x')));
    settle();
    EXPECT_LE(window->windowTitle().size(), 220);
    EXPECT_TRUE(window->windowTitle().endsWith("\u2026 \u00b7 Tovalis"));
}

// Clicking a transport button leaves the focus where it was: Space then pauses what plays. Tab
// reaches Mute, a click does not.
TEST_F(WindowLife, SpaceAfterAClickOnPlayPauses) {
    start();
    fill_queue({item("a", "A")});
    window->browser_pane()->list()->setFocus();
    QTest::mouseClick(window->transport_bar()->play_pause_button(), Qt::LeftButton);
    settle();
    ASSERT_EQ(transport_state(), "PLAYING");
    EXPECT_FALSE(window->transport_bar()->play_pause_button()->hasFocus());
    renderer.clear_requests();
    QTest::keyClick(window->browser_pane()->list(), Qt::Key_Space);
    settle();
    EXPECT_EQ(sent(renderer), std::vector<std::string>{"Pause(InstanceID=0)"});
    for (QAbstractButton* b : window->transport_bar()->findChildren<QAbstractButton*>())
        EXPECT_FALSE(b->focusPolicy() & Qt::ClickFocus) << b->text().toStdString();
    QTest::mouseClick(window->transport_bar()->mute_button(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(window->browser_pane()->list()->hasFocus());
}

// Every control a screen reader can reach has a name.
TEST_F(WindowLife, EveryInteractiveControlHasAnAccessibleName) {
    start();
    int checked = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const bool interactive = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                                 qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                                 qobject_cast<QAbstractItemView*>(w) ||
                                 qobject_cast<QProgressBar*>(w) ||
                                 w == window->browser_pane()->cover_canvas();
        // The lists' scroll bars belong to the lists; the drop-downs' popups are not controls.
        // Qt's own parts (a header, the menu bar's overflow button) speak for themselves.
        if (!interactive || qobject_cast<QScrollBar*>(w) || qobject_cast<QHeaderView*>(w) ||
            w->objectName().startsWith("qt_"))
            continue;
        if (qobject_cast<QAbstractItemView*>(w) &&
            qobject_cast<QComboBox*>(w->parentWidget()->parentWidget()))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(face, nullptr) << w->metaObject()->className();
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty())
            << w->metaObject()->className() << " " << w->objectName().toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 15);
}

TEST_F(WindowLife, TheMenuBarHoldsTheWindowsActions) {
    start();
    QStringList menus;
    for (QAction* a : window->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&Library", "&Playback", "&Help"}));
    QStringList playback;
    for (QAction* a : window->menuBar()->actions()[1]->menu()->actions())
        playback << a->text();
    EXPECT_EQ(playback, (QStringList{"Play or pause", "Seek back", "Seek forward", "", "Gapless",
                                     "", "Undo"}));
    QAction* gapless = window->gapless_action();
    EXPECT_TRUE(gapless->isCheckable());
    EXPECT_EQ(gapless->isChecked(), window->transport().gapless());
    EXPECT_EQ(gapless->isEnabled(), window->transport().gapless_available());
    gapless->setChecked(false);
    EXPECT_FALSE(window->transport().gapless());
    gapless->setChecked(true);
    EXPECT_TRUE(window->transport().gapless());

    // Help: the README's "Using Tovalis", plain; About: the version.
    QAction* help_menu = window->menuBar()->actions()[2];
    help_menu->menu()->actions()[0]->trigger();
    help_menu->menu()->actions()[1]->trigger();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].title, "Using Tovalis");
    EXPECT_TRUE(dialogs[0].text.contains("Ctrl+Z undoes the last change to the"))
        << dialogs[0].text.toStdString();
    EXPECT_FALSE(dialogs[0].text.contains("**"));
    EXPECT_EQ(dialogs[1].title, "About Tovalis");
    EXPECT_TRUE(dialogs[1].text.startsWith("Tovalis 1.2\n"));
}

} // namespace
