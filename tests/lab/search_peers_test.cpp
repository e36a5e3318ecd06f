// Search against the lab's real servers: MiniDLNA searches titles, artists and albums; Gerbera
// 1.1 lists no search capabilities (and refuses Search with 501), so the window offers it no
// search field. Runs inside the lab (scripts/lab exec).

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <set>

#include "app/models/media_list_model.h"
#include "core/browse/library.h"
#include "lab_peers.h"
#include "upnp/protocol.h"
#include "window_fixture.h"

namespace {

using namespace testing_window;

std::set<std::string> track_titles(const std::vector<upnp::MediaEntry>& entries) {
    std::set<std::string> out;
    for (const auto& e : entries)
        if (e.is_track())
            out.insert(e.title);
    return out;
}

std::set<std::string> set_of(const std::vector<std::string>& titles) {
    return {titles.begin(), titles.end()};
}

class LabSearch : public WindowTest {
  protected:
    void SetUp() override {
        const auto found = lab::peers();
        if (!found)
            GTEST_SKIP() << lab::NOT_IN_LAB;
        peers = *found;
        WindowTest::SetUp();
    }

    lab::Peers peers;
};

TEST_F(LabSearch, MiniDlnaFindsTracksByTitleArtistAndAlbum) {
    const std::string url = lab::content_url(lab::server(peers));
    const auto properties = core::Library::search_properties(upnp::search_capabilities(url));
    ASSERT_EQ(properties, (std::vector<std::string>{"dc:title", "upnp:artist", "upnp:album"}));
    const auto search = [&](const std::string& text) {
        return upnp::search(url, "0", upnp::contains_criteria(properties, text));
    };

    // Case does not matter to MiniDLNA; each track comes once, with what playing it needs.
    const auto gulls = search("gULLs");
    ASSERT_EQ(track_titles(gulls), std::set<std::string>{"Gulls"});
    const upnp::MediaEntry& gull = lab::child_titled(gulls, "Gulls");
    EXPECT_EQ(gull.artist, "The Lab Ensemble");
    EXPECT_EQ(gull.album, "Harbour Lights");
    EXPECT_EQ(gull.resource.rfind("http://" + peers.device_address + ":8200/", 0), 0u)
        << gull.resource;
    EXPECT_FALSE(gull.duration.empty());

    EXPECT_EQ(track_titles(search("Aurora Quartet")), set_of(lab::NORTHERN_FIELDS)) << "by artist";
    const auto harbour = search("Harbour Lights");
    EXPECT_EQ(track_titles(harbour), set_of(lab::HARBOUR_LIGHTS)) << "by album";
    // The album itself matches its title, as a container to open.
    const upnp::MediaEntry album = lab::child_titled(harbour, "Harbour Lights");
    EXPECT_TRUE(album.is_container());
    EXPECT_EQ(track_titles(upnp::browse(url, album.object_id)), set_of(lab::HARBOUR_LIGHTS));

    // Quotes and markup reach the server as text to look for: nothing matches, nothing fails.
    for (const char* text : {"Gulls\"", "\" or dc:title contains \"", "<Gulls> & 'x'"})
        EXPECT_TRUE(track_titles(search(text)).empty()) << text;
    // A backslash arrives escaped, yet MiniDLNA drops it as if it escaped the next letter
    // (checked: "Gu\lls" finds Gulls there). Not a failure either.
    EXPECT_NO_THROW(search("Gu\\lls"));
}

TEST_F(LabSearch, GerberaListsNoSearchCapabilities) {
    const std::string url = lab::content_url(lab::gerbera(peers));
    EXPECT_TRUE(upnp::search_capabilities(url).empty());
}

// The window against both: a field for MiniDLNA, results as a crumb, none for Gerbera.
TEST_F(LabSearch, WindowSearchesMiniDlnaAndOffersGerberaNoField) {
    start_with({lab::server(peers), lab::gerbera(peers)}, {});
    const auto choose = [&](const std::string& name) {
        const int index =
            window->devices_pane()->server_combo()->findText(QString::fromStdString(name));
        ASSERT_GE(index, 0) << name;
        window->devices_pane()->server_combo()->setCurrentIndex(index);
        window->server_selected();
        settle(120000);
    };
    choose(peers.server_name);
    ASSERT_TRUE(window->crumb_bar()->search_field()->isVisible());

    QTest::keyClicks(window->crumb_bar()->search_field(), QStringLiteral("aurora"));
    QTest::keyClick(window->crumb_bar()->search_field(), Qt::Key_Return);
    settle(120000);
    EXPECT_EQ(crumb_texts(),
              (std::vector<std::string>{"[" + peers.server_name + "]", " > ", "[Search: aurora]"}));
    const auto titles = column_texts(app::MediaListModel::TITLE);
    for (const auto& track : lab::NORTHERN_FIELDS)
        EXPECT_NE(std::find(titles.begin(), titles.end(), track), titles.end()) << track;

    // The album among the results opens, and the search's crumb brings the results back.
    double_click_row(row_of_title("Northern Fields"), 120000);
    EXPECT_EQ(column_texts(app::MediaListModel::TITLE), lab::NORTHERN_FIELDS);
    EXPECT_EQ(crumb_texts().size(), 5u);
    click_crumb(1);
    EXPECT_EQ(column_texts(app::MediaListModel::TITLE), titles);

    choose(peers.gerbera_name);
    EXPECT_FALSE(window->crumb_bar()->search_field()->isVisible());
    EXPECT_TRUE(dialogs.empty()) << dialogs.front().text.toStdString();
}

} // namespace
