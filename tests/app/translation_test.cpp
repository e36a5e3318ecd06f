// The window in German: the translation built into the program is found for a German locale
// and reaches the window's own texts, the panes' and the controllers' status texts.

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeView>

#include "app/window/translation.h"
#include "core/report/failures.h"
#include "upnp/error.h"
#include "window_fixture.h"

namespace {

using testing_window::wait_until;
using testing_window::WindowTest;

class German : public WindowTest {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(app::install_translation(*qApp, QLocale(QLocale::German, QLocale::Germany)));
    }
};

TEST_F(German, TheWindowSpeaksGerman) {
    QStringList menus;
    for (QAction* a : window->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&Bibliothek", "&Wiedergabe", "&Hilfe"}));
    EXPECT_EQ(window->devices_pane()->discover_button()->text(), "Suchen");
    EXPECT_EQ(window->devices_pane()->title(), "UPnP-Geräte");
    EXPECT_EQ(window->transport_bar()->play_pause_button()->text(), "Abspielen");
    EXPECT_EQ(window->queue_pane()->summary_label()->text(), "Keine Titel");
    // The list's headings: the track number's heading is not the track's type.
    EXPECT_EQ(window->browser_pane()->list()->model()->headerData(0, Qt::Horizontal).toString(),
              "Nr.");

    window->show();
    ASSERT_TRUE(wait_until([&] { return status().startsWith("Kein Netzwerk"); }))
        << status().toStdString();
    EXPECT_EQ(status(),
              "Kein Netzwerk zum Suchen \u2014 prüfen Sie, ob dieser Computer mit dem "
              "Netzwerk Ihrer Mediengeräte verbunden ist; \u201eSuchen\u201c sucht erneut");
}

// A device's failure as a dialog or the status line gives it: the device's name and its own
// words stay as they are, the sentence around them is German.
TEST_F(German, FailuresReadInGerman) {
    const struct {
        std::string device;
        upnp::Error error;
        std::string text;
    } cases[] = {
        {"Kitchen", upnp::Error("x", upnp::ConnectionFailure::Refused, "10.0.0.5:1581"),
         "Kitchen hat die Verbindung unter 10.0.0.5:1581 abgelehnt"},
        {"Kitchen", upnp::Error("x", upnp::ConnectionFailure::NoAnswer, "10.0.0.5:1581"),
         "Kitchen hat unter 10.0.0.5:1581 nicht geantwortet"},
        {"", upnp::Error("x", upnp::ConnectionFailure::Unreachable, "10.0.0.5:1581"),
         "Der Renderer war unter 10.0.0.5:1581 nicht erreichbar"},
        {"Kitchen", upnp::Error("x", 716, "Resource not found", "SetAVTransportURI"),
         "Kitchen hat SetAVTransportURI abgelehnt: 716 Resource not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::failure_text(c.device, c.error), c.text);
}

TEST(Translation, NoneForALanguageTovalisDoesNotSpeak) {
    EXPECT_FALSE(app::install_translation(*qApp, QLocale(QLocale::Japanese, QLocale::Japan)));
    EXPECT_FALSE(app::install_translation(*qApp, QLocale::c()));
}

} // namespace
