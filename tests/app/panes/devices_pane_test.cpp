// The devices pane: the lists it is given, the user's choice as a position, the program's
// choice silent, and the Discover button.

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panes/devices_pane.h"

namespace {

// Drives a devices pane on its own: lists and the program's choice go in through its setters, and
// signal spies catch what comes out. A user's choice is imitated by emitting a combo box's own
// signal. Positions count from 0, and -1 stands for no device shown.
TEST(DevicesPane, ListsTheNamesAndReportsTheUsersChoiceOnly) {
    app::DevicesPane pane;
    QSignalSpy servers(&pane, &app::DevicesPane::server_chosen);
    QSignalSpy renderers(&pane, &app::DevicesPane::renderer_chosen);
    EXPECT_EQ(pane.title(), "UPnP devices");
    EXPECT_EQ(pane.server_position(), -1) << "nothing shown at first";

    pane.set_servers({"NAS", "Twin", "Twin"});
    pane.set_renderers({"Speaker"});
    ASSERT_EQ(pane.server_combo()->count(), 3);
    EXPECT_EQ(pane.server_combo()->itemText(2), "Twin") << "a name found twice is listed twice";
    EXPECT_EQ(pane.server_position(), -1);

    pane.show_server(1);
    pane.show_renderer(0);
    EXPECT_EQ(pane.server_position(), 1);
    EXPECT_TRUE(servers.isEmpty() && renderers.isEmpty()) << "the program's choice raises nothing";

    // QComboBox emits activated only for a choice the user makes, unlike currentIndexChanged,
    // which also follows setCurrentIndex. Emitting it by hand therefore stands in for the user.
    Q_EMIT pane.server_combo()->activated(2);
    Q_EMIT pane.renderer_combo()->activated(0);
    ASSERT_EQ(servers.size(), 1);
    EXPECT_EQ(servers.at(0).at(0).toInt(), 2);
    ASSERT_EQ(renderers.size(), 1);
}

TEST(DevicesPane, NewListsKeepShowingTheDeviceChosenBefore) {
    app::DevicesPane pane;
    pane.set_servers({"NAS", "Attic"});
    pane.show_server(1);
    pane.set_servers({"Other"});
    EXPECT_EQ(pane.server_position(), -1);
    EXPECT_EQ(pane.server_combo()->placeholderText(), "Attic");
    // Attic is in neither new list and the position is already -1 here, so the name has to outlive
    // a second replacement without any position to derive it from.
    pane.set_servers({"Third"});
    EXPECT_EQ(pane.server_combo()->placeholderText(), "Attic") << "until the user chooses again";
}

TEST(DevicesPane, DiscoverIsOffWhileADiscoveryRuns) {
    app::DevicesPane pane;
    QSignalSpy clicked(&pane, &app::DevicesPane::discover_clicked);
    EXPECT_EQ(pane.discover_button()->text(), "Discover");
    EXPECT_TRUE(pane.can_discover());
    QTest::mouseClick(pane.discover_button(), Qt::LeftButton);
    EXPECT_EQ(clicked.size(), 1);
    pane.set_discovering(true);
    EXPECT_FALSE(pane.can_discover());
    // The count is still the 1 of the first click, so this one raised nothing.
    QTest::mouseClick(pane.discover_button(), Qt::LeftButton);
    EXPECT_EQ(clicked.size(), 1);
    pane.set_discovering(false);
    EXPECT_TRUE(pane.can_discover());
}

} // namespace
