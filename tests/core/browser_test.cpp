// The folder browser, headless against a fake media server: loads and what they signal, failed,
// cancelled and replaced loads, the view choice, search, the album fetch for the queue and the
// album order of "Play album from here".

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/browse/browser.h"
#include "fake_devices.h"
#include "fake_objects.h"

namespace {

using namespace std::chrono_literals;
using core::LoadEnd;

bool wait_for(const std::function<bool()>& pred, int timeout_ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

void pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

fake::FakeObject track(std::string id, std::string title, std::string number = "",
                       std::string album = "", std::string disc = "") {
    fake::FakeObject o;
    o.id = std::move(id);
    o.title = std::move(title);
    o.track_number = std::move(number);
    o.album = std::move(album);
    o.disc_number = std::move(disc);
    o.resource = "http://127.0.0.1:9/" + o.id + ".mp3";
    return o;
}

upnp::MediaEntry entry(const fake::FakeObject& o) {
    upnp::MediaEntry e;
    e.entry_type = o.container ? "container" : "item";
    e.object_id = o.id;
    e.title = o.title;
    return e;
}

class BrowserTest : public ::testing::Test {
  protected:
    fake::FakeMediaServer server{"Music Box"};
    core::JobRunner jobs;
    core::Browser browser{jobs};
    QSignalSpy started{&browser, &core::Browser::load_started};
    QSignalSpy replaced{&browser, &core::Browser::rows_replaced};
    QSignalSpy grown{&browser, &core::Browser::rows_grown};
    QSignalSpy ended{&browser, &core::Browser::load_ended};
    QSignalSpy trail{&browser, &core::Browser::trail_changed};
    QSignalSpy view{&browser, &core::Browser::view_changed};
    QSignalSpy searchable{&browser, &core::Browser::search_available};
    QSignalSpy fetched{&browser, &core::Browser::album_fetched};
    QSignalSpy failed{&browser, &core::Browser::failed};
    QSignalSpy status{&browser, &core::Browser::status};

    void SetUp() override {
        server.set_folder("0", {track("b", "B", "2"), fake::folder_object("albums", "Albums"),
                                track("a", "a"), fake::folder_object("alpha", "Alpha"),
                                track("c", "C", "1/10")});
        server.set_folder("albums",
                          {fake::folder_object("x", "Xenon"), fake::folder_object("y", "Yonder")});
        server.set_folder("x", {track("x1", "One", "1", "Xenon")});
    }
    void TearDown() override { jobs.shutdown(); }

    upnp::UPnPDevice record() const {
        upnp::UPnPDevice d;
        d.device_type = upnp::MEDIA_SERVER_TYPE;
        d.friendly_name = "Music Box";
        d.location = server.location();
        d.services = {{upnp::CONTENT_SERVICE, server.content_url()}};
        return d;
    }
    void ended_with(LoadEnd end) {
        ASSERT_TRUE(wait_for([&] { return !ended.isEmpty(); }));
        EXPECT_EQ(ended.takeFirst().at(0).value<LoadEnd>(), end);
        EXPECT_FALSE(browser.loading());
    }
    void open_root() {
        browser.choose_server(record());
        ended_with(LoadEnd::Loaded);
    }
    // Opens a folder of the one shown and waits until it has loaded.
    void open_folder(const std::string& id, const std::string& title) {
        browser.open_container(entry(fake::folder_object(id, title)), 0.0);
        ended_with(LoadEnd::Loaded);
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& e : browser.current_entries())
            out.push_back(e.title);
        return out;
    }
    std::vector<std::string> crumbs() const {
        std::vector<std::string> out;
        for (const auto& [id, title] : browser.breadcrumbs())
            out.push_back(title);
        return out;
    }
    QStringList statuses() {
        QStringList texts;
        for (const auto& args : status)
            texts << args.at(0).toString();
        status.clear();
        return texts;
    }
};

TEST_F(BrowserTest, ChoosingAServerLoadsItsRootAndSignalsEachStep) {
    browser.choose_server(record());
    EXPECT_TRUE(browser.loading());
    EXPECT_EQ(started.size(), 1);
    ended_with(LoadEnd::Loaded);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Albums", "Alpha", "C", "B", "a"}));
    ASSERT_FALSE(replaced.isEmpty());
    EXPECT_EQ(replaced.last().at(0).value<std::shared_ptr<const core::EntryVector>>()->size(), 5u);
    ASSERT_EQ(trail.size(), 1);
    EXPECT_EQ(crumbs(), std::vector<std::string>{"Music Box"});
    ASSERT_EQ(view.size(), 1);
    EXPECT_EQ(view.at(0).at(0).value<core::ViewMode>(), core::LIST_VIEW);
    EXPECT_FALSE(view.at(0).at(1).toBool()) << "no album folder";
    EXPECT_EQ(statuses(), (QStringList{"Loading...", "5 item(s)"}));
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(BrowserTest, AlbumFolderOffersTheViewsAndTheCoversStick) {
    open_root();
    open_folder("albums", "Albums");
    ASSERT_FALSE(view.isEmpty());
    EXPECT_TRUE(view.last().at(1).toBool());
    view.clear();
    browser.choose_view(core::COVER_VIEW);
    ASSERT_EQ(view.size(), 1);
    EXPECT_EQ(view.at(0).at(0).value<core::ViewMode>(), core::COVER_VIEW);
    EXPECT_EQ(browser.shown_view(), core::COVER_VIEW);
    EXPECT_EQ(browser.albums().size(), 2u);

    // A folder that is no album folder: the list, the buttons off; nothing for Covers there.
    browser.open_crumb(0);
    ended_with(LoadEnd::Loaded);
    EXPECT_EQ(view.last().at(0).value<core::ViewMode>(), core::LIST_VIEW);
    view.clear();
    browser.choose_view(core::COVER_VIEW);
    EXPECT_TRUE(view.isEmpty());
    // Back in the album folder, the covers come back by themselves.
    open_folder("albums", "Albums");
    EXPECT_EQ(view.last().at(0).value<core::ViewMode>(), core::COVER_VIEW);
}

TEST_F(BrowserTest, AFailedLoadKeepsTheFolderShownAndSaysWhy) {
    open_root();
    trail.clear();
    statuses();
    server.set_fault("Browse", {.fault = fake::Fault::Status500,
                                .error_code = 701,
                                .error_description = "No such object"});
    browser.open_container(entry(fake::folder_object("alpha", "Alpha")), 0.0);
    ended_with(LoadEnd::Failed);
    ASSERT_EQ(failed.size(), 1);
    const auto failure = failed.at(0).at(0).value<core::Failure>();
    EXPECT_EQ(failure.kind, core::FailureKind::FolderLoadFailed);
    EXPECT_EQ(failure.title, "MediaServer error");
    // The server by the name it was chosen by, and its own reason; no control URL.
    EXPECT_EQ(failure.text, "Music Box refused Browse: 701 No such object");
    EXPECT_EQ(statuses(), (QStringList{"Loading...", "Error"}));
    EXPECT_TRUE(trail.isEmpty()) << "the bar keeps the trail shown";
    EXPECT_EQ(crumbs(), std::vector<std::string>{"Music Box"});
    EXPECT_EQ(titles().size(), 5u);
}

// A server that stops while it answers: the load ends saying so in words.
TEST_F(BrowserTest, AServerThatHangsUpEndsTheLoadClearly) {
    open_root();
    for (const fake::Fault fault : {fake::Fault::Hangup, fake::Fault::Truncated}) {
        failed.clear();
        server.set_fault("Browse", {fault});
        browser.open_container(entry(fake::folder_object("alpha", "Alpha")), 0.0);
        ended_with(LoadEnd::Failed);
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.at(0).at(0).value<core::Failure>().text.toStdString(),
                  "HTTP request to " + server.content_url() +
                      " failed: the device closed the connection before its answer was complete");
    }
}

TEST_F(BrowserTest, CancelLeavesEverythingAsItWasAndIgnoresTheLateAnswer) {
    open_root();
    replaced.clear();
    server.set_fault("Browse", {fake::Fault::Delay, 500ms});
    browser.open_container(entry(fake::folder_object("alpha", "Alpha")), 0.0);
    ASSERT_TRUE(browser.loading());
    // Intents that would start conflicting work meanwhile are ignored.
    browser.open_crumb(0);
    browser.search(QStringLiteral("x"));
    browser.choose_view(core::COVER_VIEW);
    EXPECT_EQ(started.size(), 2);
    browser.cancel();
    ended_with(LoadEnd::Cancelled);
    EXPECT_EQ(crumbs(), std::vector<std::string>{"Music Box"});
    pump(800); // the held answer arrives
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_TRUE(replaced.isEmpty());
    EXPECT_EQ(titles().size(), 5u);
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(BrowserTest, ANewerLoadReplacesThePendingOneWhichNeverEnds) {
    open_root();
    server.set_fault("Browse", {fake::Fault::Delay, 400ms, 1});
    browser.open_album(entry(fake::folder_object("alpha", "Alpha")));
    browser.open_album(entry(fake::folder_object("albums", "Albums")));
    EXPECT_EQ(started.size(), 2) << "one start for the root, one for the two loads";
    ended_with(LoadEnd::Loaded);
    pump(600);
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Xenon", "Yonder"}));
}

TEST_F(BrowserTest, UpGoesToTheCrumbAboveAndStopsAtTheRoot) {
    open_root();
    browser.up();
    EXPECT_FALSE(browser.loading());
    open_folder("albums", "Albums");
    open_folder("x", "Xenon");
    browser.up();
    ended_with(LoadEnd::Loaded);
    EXPECT_EQ(crumbs(), (std::vector<std::string>{"Music Box", "Albums"}));
}

TEST_F(BrowserTest, SearchIsAvailableWhereTheServerCanSearch) {
    server.set_search_capabilities("dc:title,upnp:artist");
    server.set_search_results({track("f", "Found", "1")});
    open_root();
    ASSERT_FALSE(searchable.isEmpty());
    EXPECT_TRUE(searchable.last().at(0).toBool());
    EXPECT_TRUE(browser.can_search());
    browser.search(QStringLiteral("  fou "));
    ended_with(LoadEnd::Loaded);
    EXPECT_EQ(crumbs(), (std::vector<std::string>{"Music Box", "Search: fou"}));
    EXPECT_EQ(titles(), std::vector<std::string>{"Found"});
    browser.search(QStringLiteral("   "));
    EXPECT_FALSE(browser.loading()) << "a blank text searches nothing";
}

// A search from an album folder shown as covers lists its results, albums among them or not;
// the List and Covers buttons do not apply there. Leaving the results brings each folder's own
// view back, the covers where the user chose them.
TEST_F(BrowserTest, SearchResultsAreAlwaysListed) {
    fake::FakeObject album = fake::folder_object("hl", "Harbour Lights");
    album.upnp_class = "object.container.album.musicAlbum";
    server.set_search_capabilities("dc:title");
    server.set_search_results({album, track("g", "Gulls", "2", "Harbour Lights"),
                               track("h", "Hallway", "1", "Harbour Lights")});
    open_root();
    open_folder("albums", "Albums");
    browser.choose_view(core::COVER_VIEW);
    ASSERT_EQ(browser.shown_view(), core::COVER_VIEW);
    view.clear();

    browser.search(QStringLiteral("l"));
    ended_with(LoadEnd::Loaded);
    ASSERT_EQ(view.size(), 1);
    EXPECT_EQ(view.at(0).at(0).value<core::ViewMode>(), core::LIST_VIEW);
    EXPECT_FALSE(view.at(0).at(1).toBool()) << "no List and Covers for results";
    EXPECT_EQ(titles(), (std::vector<std::string>{"Harbour Lights", "Hallway", "Gulls"}));
    EXPECT_TRUE(browser.album_view_available()) << "the album keeps its album menu";
    EXPECT_FALSE(browser.library().restores_list_position());
    view.clear();
    browser.choose_view(core::COVER_VIEW);
    EXPECT_TRUE(view.isEmpty());
    EXPECT_EQ(browser.shown_view(), core::LIST_VIEW);
    EXPECT_EQ(browser.album_view_preference(), core::COVER_VIEW) << "the choice stays";

    browser.open_crumb(0);
    ended_with(LoadEnd::Loaded);
    EXPECT_EQ(browser.shown_view(), core::LIST_VIEW);
    open_folder("albums", "Albums");
    EXPECT_EQ(browser.shown_view(), core::COVER_VIEW);
    EXPECT_TRUE(view.last().at(1).toBool());
}

TEST_F(BrowserTest, AlbumFetchGivesThePlayableTracksInAlbumOrder) {
    server.set_folder("box", {track("d2t1", "Two One", "1", "Box", "2"),
                              fake::folder_object("sub", "Bonus"),
                              track("d1t2", "One Two", "2", "Box", "1"),
                              track("d1t1", "One One", "1", "Box", "1")});
    server.set_folder("empty", {fake::folder_object("sub", "Bonus")});
    server.set_folder("sub", {}); // a child folder without tracks adds none
    open_root();
    browser.fetch_album(entry(fake::folder_object("box", "Box")));
    ASSERT_TRUE(wait_for([&] { return fetched.size() == 1; }));
    const auto tracks = fetched.at(0).at(1).value<core::EntryVector>();
    std::vector<std::string> order;
    for (const auto& t : tracks)
        order.push_back(t.title);
    EXPECT_EQ(order, (std::vector<std::string>{"One One", "One Two", "Two One"}));
    browser.fetch_album(entry(fake::folder_object("empty", "Empty")));
    ASSERT_TRUE(wait_for([&] { return fetched.size() == 2; }));
    EXPECT_TRUE(fetched.at(1).at(1).value<core::EntryVector>().empty());
    EXPECT_EQ(statuses(), (QStringList{"Loading...", "5 item(s)", "Loading album: Box",
                                       "Loading album: Empty"}));

    server.set_fault("Browse", {fake::Fault::Status500});
    browser.fetch_album(entry(fake::folder_object("box", "Box")));
    ASSERT_TRUE(wait_for([&] { return failed.size() == 1; }));
    const auto failure = failed.at(0).at(0).value<core::Failure>();
    EXPECT_EQ(failure.kind, core::FailureKind::AlbumFetchFailed);
    EXPECT_EQ(failure.title, "MediaServer error");
    EXPECT_TRUE(failure.text.startsWith("Could not add album 'Box' to the queue:\n"))
        << failure.text.toStdString();
    EXPECT_EQ(statuses(), (QStringList{"Loading album: Box", "Error adding album to queue"}));
}

// ---- a big album's progress, and giving it up ---------------------------------------------------

// An album of count tracks, "Tone 0001", ..., for the queue's album fetch.
std::vector<fake::FakeObject> big_album(int count, const std::string& album) {
    std::vector<fake::FakeObject> tracks;
    for (int i = 1; i <= count; ++i) {
        char title[16];
        std::snprintf(title, sizeof title, "Tone %04d", i);
        tracks.push_back(track("t" + std::to_string(i), title, std::to_string(i), album));
    }
    return tracks;
}

// The counts of progress texts "Adding <title>: N" or "Adding <title>: N of TOTAL", in order;
// -1 for a text of another form.
std::vector<long> progress_counts(const QStringList& texts, const QString& title,
                                  const QString& total) {
    std::vector<long> counts;
    const QString prefix = QStringLiteral("Adding %1: ").arg(title);
    for (const QString& text : texts) {
        if (!text.startsWith(prefix))
            continue;
        QString count = text.mid(prefix.size());
        if (!total.isEmpty()) {
            if (!count.endsWith(QStringLiteral(" of ") + total)) {
                counts.push_back(-1);
                continue;
            }
            count.chop(4 + total.size());
        }
        // Grouped by thousands: "600", "1,050".
        static const QRegularExpression grouped(QStringLiteral("^\\d{1,3}(,\\d{3})*$"));
        if (!grouped.match(count).hasMatch()) {
            counts.push_back(-1);
            continue;
        }
        counts.push_back(count.remove(QLatin1Char(',')).toLong());
    }
    return counts;
}

// A big album comes in several answers: the status counts the tracks read, with the total when
// the server gives it, grouped by thousands; the last answer ends in the album's tracks.
TEST_F(BrowserTest, ABigAlbumTellsHowFarItsFetchHasCome) {
    server.set_folder("big", big_album(2000, "Two Thousand Tones"));
    open_root();
    const struct {
        const char* name;
        long long reported_total; // as the fake reports TotalMatches
        QString total;            // as the status writes it
    } cases[] = {{"TotalMatches given", -1, QStringLiteral("2,000")},
                 {"No TotalMatches", -2, QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_reported_total(c.reported_total);
        fetched.clear();
        statuses();
        browser.fetch_album(entry(fake::folder_object("big", "Two Thousand Tones")));
        EXPECT_TRUE(browser.fetching_album());
        ASSERT_TRUE(wait_for([&] { return fetched.size() == 1; }));
        EXPECT_FALSE(browser.fetching_album());
        EXPECT_EQ(fetched.at(0).at(1).value<core::EntryVector>().size(), 2000u);
        const QStringList texts = statuses();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.front(), "Loading album: Two Thousand Tones");
        const std::vector<long> counts =
            progress_counts(texts, QStringLiteral("Two Thousand Tones"), c.total);
        ASSERT_GE(counts.size(), 2u) << texts.join(" | ").toStdString();
        EXPECT_EQ(texts.size(), static_cast<qsizetype>(counts.size()) + 1)
            << "nothing but progress after the first text: " << texts.join(" | ").toStdString();
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
        EXPECT_GT(counts.front(), 0);
        EXPECT_LT(counts.back(), 2000) << "told only while more is to come";
        EXPECT_GE(counts.back(), 1000) << "and grouped: " << texts.join(" | ").toStdString();
    }
    // A small album takes one answer: no count.
    statuses();
    browser.fetch_album(entry(fake::folder_object("x", "Xenon")));
    ASSERT_TRUE(wait_for([&] { return fetched.size() == 2; }));
    EXPECT_EQ(statuses(), QStringList{"Loading album: Xenon"});
}

// Esc while a big album is read: nothing of it is fetched, the status says it was given up, the
// server is asked nothing more, and the next fetch works as ever.
TEST_F(BrowserTest, AnAlbumFetchGivenUpFetchesNothing) {
    server.set_folder("big", big_album(2000, "Two Thousand Tones"));
    open_root();
    // The first answer comes at once, the next after a while.
    fake::FaultSpec slow{fake::Fault::Delay, 3000ms};
    slow.skip = 1;
    server.set_fault("Browse", slow);
    server.clear_requests();
    statuses();
    browser.cancel_album_fetch(); // nothing to give up: nothing said
    EXPECT_TRUE(statuses().isEmpty());

    browser.fetch_album(entry(fake::folder_object("big", "Two Thousand Tones")));
    ASSERT_TRUE(wait_for([&] { return status.size() >= 2; }));
    EXPECT_EQ(statuses(), (QStringList{"Loading album: Two Thousand Tones",
                                       "Adding Two Thousand Tones: 50 of 2,000"}));
    ASSERT_TRUE(browser.fetching_album());
    ASSERT_TRUE(server.wait_for_requests(2, "Browse"));
    browser.cancel_album_fetch();
    EXPECT_FALSE(browser.fetching_album());
    EXPECT_EQ(statuses(), QStringList{"Adding Two Thousand Tones cancelled"});
    pump(3500); // the held answer comes, and would have led to more
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(statuses().isEmpty());
    EXPECT_EQ(server.soap_requests("Browse").size(), 2u);

    server.clear_faults();
    browser.fetch_album(entry(fake::folder_object("x", "Xenon")));
    ASSERT_TRUE(wait_for([&] { return fetched.size() == 1; }));
    EXPECT_EQ(fetched.at(0).at(1).value<core::EntryVector>().size(), 1u);
}

// Several albums at once come in the order given, one after the other; giving up ends them all.
TEST_F(BrowserTest, SeveralAlbumsComeInTheirOrder) {
    server.set_folder("y", {track("y1", "Y1", "1", "Yonder")});
    server.set_folder("big", big_album(2000, "Two Thousand Tones"));
    open_root();
    // The first album is the slow one: a job per album would let the second overtake it.
    server.set_fault("Browse", {fake::Fault::Delay, 300ms, 1});
    browser.fetch_albums(
        {entry(fake::folder_object("x", "Xenon")), entry(fake::folder_object("y", "Yonder"))});
    ASSERT_TRUE(wait_for([&] { return fetched.size() == 2; }));
    EXPECT_EQ(fetched.at(0).at(0).value<upnp::MediaEntry>().title, "Xenon");
    EXPECT_EQ(fetched.at(1).at(0).value<upnp::MediaEntry>().title, "Yonder");
    EXPECT_FALSE(browser.fetching_album());

    fetched.clear();
    statuses();
    fake::FaultSpec slow{fake::Fault::Delay, 3000ms};
    slow.skip = 1;
    server.set_fault("Browse", slow);
    browser.fetch_albums({entry(fake::folder_object("big", "Two Thousand Tones")),
                          entry(fake::folder_object("x", "Xenon"))});
    ASSERT_TRUE(wait_for([&] { return status.size() >= 2; }));
    browser.cancel_album_fetch();
    pump(3500);
    EXPECT_TRUE(fetched.isEmpty()) << "neither the album given up nor the one after it";
    EXPECT_EQ(statuses().last(), "Adding Two Thousand Tones cancelled");
}

// "Play album from here" takes the album order of the queue's album fetch: disc, then track.
TEST_F(BrowserTest, AlbumFromARowFollowsTheAlbumOrder) {
    server.set_folder(
        "two", {track("a1", "A1", "1", "Two Discs", "1"), track("a2", "A2", "2", "Two Discs", "1"),
                track("b1", "B1", "1", "Two Discs", "2"), track("b2", "B2", "2", "Two Discs", "2"),
                fake::folder_object("extra", "Extras")});
    server.set_folder("mixed", {track("m1", "M1", "1", "One"), track("m2", "M2", "2", "Other")});
    open_root();
    open_folder("two", "Two Discs");
    // The folder lists by track number: A1 B1 A2 B2.
    ASSERT_EQ(titles(), (std::vector<std::string>{"Extras", "A1", "B1", "A2", "B2"}));
    ASSERT_TRUE(browser.folder_is_one_album());
    const struct {
        std::size_t row;
        std::vector<std::string> queue;
    } cases[] = {{1, {"A1", "A2", "B1", "B2"}},
                 {2, {"B1", "B2"}},
                 {3, {"A2", "B1", "B2"}},
                 {0, {}},
                 {9, {}}};
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& t : browser.album_from(c.row))
            got.push_back(t.title);
        EXPECT_EQ(got, c.queue) << "row " << c.row;
    }
    browser.open_crumb(0);
    ended_with(LoadEnd::Loaded);
    open_folder("mixed", "Mixed");
    EXPECT_FALSE(browser.folder_is_one_album());
    EXPECT_TRUE(browser.album_from(0).empty());
}

// Albums whose tracks sit in disc folders: the album fetch takes them all, in disc then track
// order, whether the discs are named by the tracks' tags or only by their folders.
TEST_F(BrowserTest, AlbumFetchTakesTheDiscFolders) {
    const fake::FakeObject disc1 = fake::folder_object("d1", "Disc 1"),
                           disc2 = fake::folder_object("d2", "Disc 2");
    server.set_folder("double", {disc1, disc2});
    server.set_folder("d1",
                      {track("d1t2", "Dawn", "2", "Double"), track("d1t1", "Zero", "1", "Double")});
    server.set_folder("d2",
                      {track("d2t1", "Alpha", "1", "Double"), track("d2t2", "Mid", "2", "Double")});
    // Tagged with their discs, listed by the server in another order, one track beside them.
    server.set_folder("tagged", {fake::folder_object("t2", "CD2"), fake::folder_object("t1", "CD1"),
                                 track("t0", "Hidden", "9", "Tagged", "2")});
    server.set_folder("t1", {track("t1a", "A", "1", "Tagged", "1")});
    server.set_folder("t2", {track("t2a", "B", "1", "Tagged", "2")});
    open_root();
    const struct {
        const char* album;
        std::vector<std::string> order;
    } cases[] = {{"double", {"Zero", "Dawn", "Alpha", "Mid"}}, {"tagged", {"A", "B", "Hidden"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.album);
        fetched.clear();
        browser.fetch_album(entry(fake::folder_object(c.album, c.album)));
        ASSERT_TRUE(wait_for([&] { return fetched.size() == 1; }));
        std::vector<std::string> order;
        for (const auto& t : fetched.at(0).at(1).value<core::EntryVector>())
            order.push_back(t.title);
        EXPECT_EQ(order, c.order);
    }
    EXPECT_EQ(failed.size(), 0);
}

// "Play album from here" in one disc folder goes on through the later discs; in a folder whose
// parent is a shelf of albums it stays within the folder.
TEST_F(BrowserTest, AlbumFromADiscFolderGoesOnThroughTheLaterDiscs) {
    QSignalSpy from(&browser, &core::Browser::album_from_fetched);
    server.set_folder(
        "0", {fake::folder_object("double", "Double"), fake::folder_object("albums", "Albums")});
    server.set_folder("double",
                      {fake::folder_object("d1", "Disc 1"), fake::folder_object("d2", "Disc 2")});
    server.set_folder("d1",
                      {track("d1t1", "One", "1", "Double"), track("d1t2", "Two", "2", "Double")});
    server.set_folder("d2", {track("d2t1", "Three", "1", "Double")});
    server.set_folder("y", {track("y1", "Y1", "1", "Yonder")});
    const auto played_from = [&](std::size_t row) {
        from.clear();
        browser.fetch_album_from(row);
        std::vector<std::string> titles;
        if (wait_for([&] { return from.size() == 1; }))
            for (const auto& t : from.at(0).at(0).value<core::EntryVector>())
                titles.push_back(t.title);
        return titles;
    };
    open_root();
    open_folder("double", "Double");
    open_folder("d1", "Disc 1");
    ASSERT_EQ(titles(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(played_from(1), (std::vector<std::string>{"Two", "Three"}));
    EXPECT_EQ(played_from(0), (std::vector<std::string>{"One", "Two", "Three"}));

    // Xenon beside Yonder: two albums, not two discs.
    browser.open_crumb(0);
    ended_with(LoadEnd::Loaded);
    open_folder("albums", "Albums");
    open_folder("x", "Xenon");
    EXPECT_EQ(played_from(0), std::vector<std::string>{"One"});

    // When the other discs cannot be read, the folder still plays.
    browser.open_crumb(0);
    ended_with(LoadEnd::Loaded);
    open_folder("double", "Double");
    open_folder("d1", "Disc 1");
    server.set_fault("Browse", {fake::Fault::Status500});
    EXPECT_EQ(played_from(1), std::vector<std::string>{"Two"});
    from.clear();
    browser.fetch_album_from(7);
    pump(200);
    EXPECT_EQ(from.size(), 0) << "no track at that row: nothing comes";
}

// A server that restarted on other ports is looked for and asked again where it is found; one
// found nowhere is named in words; a discovery without it says it is gone.
TEST_F(BrowserTest, AServerThatMovedIsAskedWhereItIsFound) {
    QSignalSpy replaced(&browser, &core::Browser::server_replaced);
    auto before = std::make_unique<fake::FakeMediaServer>("Music Box");
    before->set_folder("0", {fake::folder_object("albums", "Albums")});
    fake::FakeMediaServer after{"Music Box"};
    after.set_folder("0", {fake::folder_object("albums", "Albums")});
    after.set_folder("albums", {fake::folder_object("x", "Xenon")});
    const auto at = [](const fake::FakeMediaServer& s) {
        upnp::UPnPDevice d;
        d.device_type = upnp::MEDIA_SERVER_TYPE;
        d.friendly_name = "Music Box";
        d.udn = "uuid:music-box";
        d.location = s.location();
        d.services = {{upnp::CONTENT_SERVICE, s.content_url()}};
        return d;
    };
    bool found = true;
    int searches = 0;
    browser.set_relocate([&](const upnp::UPnPDevice& d) -> std::optional<upnp::UPnPDevice> {
        ++searches;
        if (!found || d.udn != "uuid:music-box")
            return std::nullopt;
        return at(after);
    });
    browser.choose_server(at(*before));
    ended_with(LoadEnd::Loaded);
    before.reset(); // restarted: nothing listens at the old port

    open_folder("albums", "Albums");
    EXPECT_EQ(titles(), std::vector<std::string>{"Xenon"});
    EXPECT_EQ(searches, 1);
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(browser.server().load()->location, after.location());
    EXPECT_EQ(failed.size(), 0);

    // Gone for good: the failure names the server and the problem in words.
    auto last = std::make_unique<fake::FakeMediaServer>("Music Box");
    last->set_folder("0", {fake::folder_object("albums", "Albums")});
    browser.choose_server(at(*last));
    ended_with(LoadEnd::Loaded);
    const std::string address = "127.0.0.1:" + std::to_string(last->port());
    last.reset();
    found = false;
    browser.open_container(entry(fake::folder_object("albums", "Albums")), 0.0);
    ended_with(LoadEnd::Failed);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).value<core::Failure>().text.toStdString(),
              "Music Box refused the connection at " + address);
    EXPECT_EQ(searches, 2);

    browser.servers_found({});
    ASSERT_EQ(replaced.size(), 2);
    EXPECT_FALSE(replaced.at(1).at(0).value<core::DevicePtr>());
}

} // namespace
