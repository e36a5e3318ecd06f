// An album of 2000 tracks, which both servers hold in the lab made with --big, opened in the
// window: Gerbera 1.1 takes longer than the SOAP time-out to answer for all of it at once, so
// only a browse in pages gets it listed. Runs with listing_test.cpp in one process, so the lab
// with the big folders (minutes of scanning) is made once for both.

#include <QComboBox>
#include <QElapsedTimer>
#include <QTreeView>

#include <cstdio>

#include "app/models/media_list_model.h"
#include "lab_peers.h"
#include "window_fixture.h"

namespace {

using namespace testing_window;

class BigAlbum : public WindowTest {
  protected:
    void SetUp() override {
        const auto found = lab::peers();
        if (!found || found->big_album_tracks == 0)
            GTEST_SKIP() << "needs the lab with the big album: scripts/lab exec --big -- BINARY";
        peers = *found;
        WindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_with({lab::server(peers), lab::gerbera(peers)}, {}));
    }

    // Chooses the server and opens path by double-clicks; returns the milliseconds the last
    // open took until its rows were laid out in the view.
    qint64 open(const std::string& server_name, const std::vector<std::string>& path) {
        const int index =
            window->devices_pane()->server_combo()->findText(QString::fromStdString(server_name));
        EXPECT_GE(index, 0) << server_name;
        window->devices_pane()->server_combo()->setCurrentIndex(index);
        Q_EMIT window->devices_pane()->server_combo()->activated(index);
        settle(120000); // the server's root folder
        qint64 elapsed = -1;
        for (const auto& title : path) {
            const int row = row_of_title(title);
            EXPECT_GE(row, 0) << title;
            if (row < 0)
                return -1;
            QElapsedTimer timer;
            timer.start();
            // Gerbera takes minutes over 2,000 tracks on a busy machine.
            double_click_row(row, 600000);
            window->browser_pane()->list()->doItemsLayout();
            elapsed = timer.elapsed();
        }
        return elapsed;
    }

    void expect_whole_album(const std::string& server_name) {
        const auto n = static_cast<std::size_t>(peers.big_album_tracks);
        EXPECT_TRUE(dialogs.empty())
            << server_name << ": " << (dialogs.empty() ? "" : dialogs[0].text.toStdString());
        EXPECT_EQ(status(), QStringLiteral("%1 item(s)").arg(n)) << server_name;
        ASSERT_EQ(static_cast<std::size_t>(window->browser_pane()->list_model().rowCount()), n)
            << server_name;
        const auto titles = column_texts(app::MediaListModel::TITLE);
        char last[32];
        std::snprintf(last, sizeof last, "Tone %04d", peers.big_album_tracks);
        EXPECT_EQ(titles.front(), "Tone 0001") << server_name;
        EXPECT_EQ(titles.back(), last) << server_name;
        EXPECT_TRUE(window->browser().album_view_available() == false)
            << "the album's own folder holds tracks";
    }

    lab::Peers peers;
};

TEST_F(BigAlbum, OpensCompletelyOnBothServers) {
    const qint64 gerbera = open(peers.gerbera_name, {"Audio", "Albums", peers.big_album});
    ASSERT_NO_FATAL_FAILURE(expect_whole_album(peers.gerbera_name));
    dialogs.clear();
    const qint64 minidlna = open(peers.server_name, {"Music", "Album", peers.big_album});
    ASSERT_NO_FATAL_FAILURE(expect_whole_album(peers.server_name));
    // For the record, not a limit: see bench/lab_big_album for the measurement.
    std::printf("%d-track album opened in %lld ms from Gerbera, %lld ms from MiniDLNA\n",
                peers.big_album_tracks, static_cast<long long>(gerbera),
                static_cast<long long>(minidlna));
}

} // namespace
