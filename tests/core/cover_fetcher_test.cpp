// The cover fetcher, headless against a fake media server: where covers come from, that each is
// fetched once per display and only when wanted, a few at a time, tried again by a later build
// when it failed, squared and decoded as it came, and dropped once its display has gone.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "art_test_support.h"
#include "core/art/cover_fetcher.h"

namespace {

using namespace art_testing;
using namespace std::chrono_literals;

// The grid's cover edge at 100 % scaling.
constexpr int EDGE = 160;

// Vertical bands of colour, left to right, each `widths[k]` pixels wide.
images::Image bands(const std::vector<std::pair<int, Rgb>>& widths, int height) {
    images::Pixels p;
    for (const auto& [w, colour] : widths)
        p.width += w;
    p.height = height;
    p.bands = 3;
    p.data.reserve(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (const auto& [w, colour] : widths)
            for (int x = 0; x < w; ++x)
                p.data.insert(p.data.end(), {colour.r, colour.g, colour.b});
    return images::from_pixels(p);
}

std::string numbered(const char* format, int i) {
    char title[16];
    std::snprintf(title, sizeof title, format, i);
    return title;
}

class CoverFetcherTest : public ArtTest {
  protected:
    core::DeviceHandle chosen;
    core::CoverFetcher fetcher{jobs, chosen};
    QSignalSpy ready{&fetcher, &core::CoverFetcher::cover_ready};

    void SetUp() override { chosen.store(server_record()); }

    // A new display of these albums, built once with covers of EDGE pixels.
    void display(std::vector<upnp::MediaEntry> albums) {
        std::vector<int> rows(albums.size());
        std::iota(rows.begin(), rows.end(), 0);
        fetcher.show(core::AlbumList(std::make_shared<const core::EntryVector>(std::move(albums)),
                                     std::move(rows)));
        fetcher.build(EDGE);
    }
    void want_all() {
        std::vector<int> all(fetcher.cells());
        std::iota(all.begin(), all.end(), 0);
        fetcher.want(all);
    }

    bool wait_shown(std::initializer_list<int> positions, int timeout_ms = 5000) {
        return wait_until(
            [&] {
                return std::all_of(positions.begin(), positions.end(),
                                   [&](int i) { return fetcher.shown(i); });
            },
            timeout_ms);
    }
    // The covers of one display that came, each time one came: (position, pixels).
    std::vector<std::pair<int, images::Pixels>> arrivals(int generation) const {
        std::vector<std::pair<int, images::Pixels>> out;
        for (const auto& args : ready)
            if (args.at(0).toInt() == generation)
                out.emplace_back(args.at(1).toInt(), args.at(2).value<images::Pixels>());
        return out;
    }
    // The current display's cover at position, as it last came.
    std::optional<images::Pixels> cover(int position) const {
        std::optional<images::Pixels> found;
        for (auto& [at, pixels] : arrivals(fetcher.generation()))
            if (at == position)
                found = std::move(pixels);
        return found;
    }
    bool middle_close_to(int position, Rgb want, int tolerance = 40) const {
        const auto pixels = cover(position);
        return pixels && close_to(*pixels, 80, 80, want, tolerance);
    }

    // count albums whose art is one picture, each at a URL of its own (cover.png?<position>).
    std::vector<upnp::MediaEntry> albums_with_one_cover(int count) {
        const std::string url = serve_png("cover.png", images::solid_rgb(40, 40, 90, 100, 200));
        std::vector<upnp::MediaEntry> list;
        for (int i = 0; i < count; ++i)
            list.push_back(album("a" + std::to_string(i), numbered("Album %03d", i),
                                 url + "?" + std::to_string(i)));
        return list;
    }
    std::set<int> fetched_positions() const {
        std::set<int> positions;
        for (const auto& r : server.requests())
            if (r.method == "GET" && r.path.rfind("/art/cover.png", 0) == 0)
                positions.insert(std::stoi(r.path.substr(r.path.find('?') + 1)));
        return positions;
    }
};

// ---- where covers come from -------------------------------------------------------------------

TEST_F(CoverFetcherTest, OwnArtIsNotBrowsedOtherAlbumsTakeTheFirstChildArtEachDisplay) {
    const std::string red = serve_png("red.png", images::solid_rgb(100, 100, RED.r, RED.g, RED.b));
    const std::string green =
        serve_jpeg("green.jpg", images::solid_rgb(300, 300, GREEN.r, GREEN.g, GREEN.b));
    const std::string blue =
        serve_jpeg("blue.jpg", images::solid_rgb(300, 300, BLUE.r, BLUE.g, BLUE.b));
    auto first = track_object("b1", "Side B", "2");
    first.album_art = green;
    auto second =
        track_object("b2", "Side A", "1"); // listed first, but later in the server's order
    second.album_art = blue;
    server.set_folder("with", {track_object("w1", "Song", "1")});
    server.set_folder("without", {folder_object("extras", "Extras"), first, second});
    const std::vector<upnp::MediaEntry> list = {album("with", "Album 00", red),
                                                album("without", "Album 01")};
    display(list);
    want_all();
    ASSERT_TRUE(wait_shown({0, 1}));
    EXPECT_TRUE(middle_close_to(0, RED));
    EXPECT_TRUE(middle_close_to(1, GREEN));

    // One display, one build.
    server.clear_requests();
    display(list);
    want_all();
    ASSERT_TRUE(wait_shown({0, 1}));
    pump(200);
    EXPECT_EQ(browses_of("with"), 0u);
    EXPECT_EQ(browses_of("without"), 1u);
    EXPECT_EQ(gets("red.png"), 1u);
    EXPECT_EQ(gets("green.jpg"), 1u);
    EXPECT_EQ(gets("blue.jpg"), 0u);

    // A rebuild of the same display (a resize) neither browses nor fetches again.
    server.clear_requests();
    const auto came = ready.size();
    fetcher.build(EDGE);
    want_all();
    pump(200);
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().path;
    EXPECT_EQ(ready.size(), came);
    EXPECT_TRUE(fetcher.shown(0) && fetcher.shown(1));
}

// ---- what is fetched, and when ------------------------------------------------------------------

// A display is built once, again once the canvas has its size on screen, and again whenever a
// resize changes the column count. No build fetches a cover twice, whether it had arrived or was
// still on its way.
TEST_F(CoverFetcherTest, EachCoverIsFetchedOnceWhateverTheBuildsOfItsDisplay) {
    constexpr int ALBUMS = 12;
    std::vector<upnp::MediaEntry> list;
    for (int i = 0; i < ALBUMS; ++i) {
        const auto shade = static_cast<std::uint8_t>(20 * i);
        list.push_back(album(
            "a" + std::to_string(i), numbered("Album %02d", i),
            serve_png(std::to_string(i) + ".png", images::solid_rgb(90, 90, shade, 100, 200))));
    }
    // The second half arrives late, so that builds meet covers both shown and on their way.
    for (int i = ALBUMS / 2; i < ALBUMS; ++i)
        server.set_fault("/art/" + std::to_string(i) + ".png", {fake::Fault::Delay, 700ms});
    display(list);
    want_all();
    fetcher.build(EDGE); // every cover on its way
    want_all();
    ASSERT_TRUE(wait_shown({0, 1, 2, 3, 4, 5}));
    fetcher.build(EDGE); // half of them shown
    want_all();
    ASSERT_TRUE(wait_shown({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 10000));
    pump(300);
    EXPECT_EQ(fetcher.builds(), 3);
    EXPECT_EQ(arrivals(fetcher.generation()).size(), std::size_t{ALBUMS});
    for (int i = 0; i < ALBUMS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gets(std::to_string(i) + ".png"), 1u);
        EXPECT_TRUE(middle_close_to(i, Rgb{static_cast<std::uint8_t>(20 * i), 100, 200}, 4));
    }
}

// A large folder's covers are fetched a few at a time, each once: downloaded images do not pile
// up waiting for the decoders.
TEST_F(CoverFetcherTest, OnlyAFewCoversAreOnTheirWayAtOnce) {
    constexpr int ALBUMS = 3 * core::COVER_FETCHES_AT_ONCE;
    std::vector<upnp::MediaEntry> list;
    for (int i = 0; i < ALBUMS; ++i) {
        list.push_back(
            album("a" + std::to_string(i), numbered("Album %02d", i),
                  serve_png(std::to_string(i) + ".png", images::solid_rgb(40, 40, 90, 100, 200))));
        server.set_fault("/art/" + std::to_string(i) + ".png", {fake::Fault::Delay, 300ms});
    }
    display(list);
    want_all(); // more cells wanted than fetches at once
    int most = fetcher.on_their_way();
    ASSERT_TRUE(wait_until(
        [&] {
            most = std::max(most, fetcher.on_their_way());
            for (int i = 0; i < ALBUMS; ++i)
                if (!fetcher.shown(i))
                    return false;
            return fetcher.running() == 0;
        },
        30000));
    EXPECT_EQ(most, core::COVER_FETCHES_AT_ONCE);
    EXPECT_EQ(fetcher.running(), fetcher.on_their_way());
    for (int i = 0; i < ALBUMS; ++i)
        EXPECT_EQ(gets(std::to_string(i) + ".png"), 1u) << i;
}

// Only wanted cells are fetched: a new wish replaces the cells still waiting, and a cell the grid
// let go is fetched again when next wanted.
TEST_F(CoverFetcherTest, OnlyWantedCellsAreFetchedAndALetGoCoverAgain) {
    constexpr int ALBUMS = 40;
    auto list = albums_with_one_cover(ALBUMS);
    server.set_fault("/art/cover.png", {fake::Fault::Delay, 300ms});
    fetcher.show(core::AlbumList(std::make_shared<const core::EntryVector>(list),
                                 std::vector<int>{0, 1, 2}));
    fetcher.want({0, 1, 2});
    pump(300);
    EXPECT_EQ(fetcher.cells(), 0u);
    EXPECT_TRUE(server.requests().empty()) << "nothing before the display's first build";

    display(list);
    std::vector<int> first_screen(20);
    std::iota(first_screen.begin(), first_screen.end(), 0);
    fetcher.want(first_screen); // 16 start, 4 wait
    EXPECT_EQ(fetcher.running(), core::COVER_FETCHES_AT_ONCE);
    fetcher.want({-1, 31, ALBUMS, 30}); // cells beyond the grid are no cells
    ASSERT_TRUE(wait_until([&] { return fetcher.shown(30) && fetcher.running() == 0; }, 10000));
    pump(300);
    std::set<int> expected{30, 31};
    for (int i = 0; i < core::COVER_FETCHES_AT_ONCE; ++i)
        expected.insert(i);
    EXPECT_EQ(fetched_positions(), expected);
    EXPECT_EQ(fetcher.fetches_started(), core::COVER_FETCHES_AT_ONCE + 2);
    EXPECT_EQ(server.requests().size(), expected.size()) << "each once";

    server.clear_requests();
    fetcher.forget(0);
    EXPECT_FALSE(fetcher.shown(0));
    fetcher.want({0, 1}); // 1 is still shown
    ASSERT_TRUE(wait_shown({0}));
    pump(200);
    EXPECT_EQ(fetched_positions(), std::set<int>{0});
    EXPECT_EQ(gets("cover.png?0"), 1u);
}

// A cover that did not come is tried again by the next build of its display: one whose fetch
// had failed before that build, and one whose fetch was still on its way and failed after it.
TEST_F(CoverFetcherTest, ARebuildTriesAgainOnlyTheCoversThatDidNotCome) {
    const std::string good = serve_png("good.png", images::solid_rgb(90, 90, RED.r, RED.g, RED.b));
    const std::string failing =
        serve_png("failing.png", images::solid_rgb(90, 90, GREEN.r, GREEN.g, GREEN.b));
    const std::string hanging =
        serve_png("hanging.png", images::solid_rgb(90, 90, BLUE.r, BLUE.g, BLUE.b));
    const std::vector<upnp::MediaEntry> list = {album("a0", "Album 00", good),
                                                album("a1", "Album 01", failing),
                                                album("a2", "Album 02", hanging)};
    display(list);
    want_all();
    ASSERT_TRUE(wait_shown({0, 1, 2}));
    // The second display's first fetch of `hanging` is unanswered until the client gives up:
    // still on its way when the rebuild comes.
    server.set_fault("/art/failing.png", {fake::Fault::Status500, 0ms, 1});
    server.set_fault("/art/hanging.png", {fake::Fault::Silence, 0ms, 1});
    server.clear_requests();
    display(list);
    want_all();
    ASSERT_TRUE(wait_shown({0}));
    ASSERT_TRUE(wait_until([&] { return gets("failing.png") == 1 && gets("hanging.png") == 1; }));
    pump(300); // the failure comes back
    ASSERT_FALSE(fetcher.shown(1));
    ASSERT_FALSE(fetcher.shown(2));
    want_all(); // wanted again by the same build: a failed cover is not asked for again
    pump(200);
    const std::size_t failing_before = gets("failing.png");
    EXPECT_EQ(failing_before, 1u);

    fetcher.build(EDGE);
    want_all();
    ASSERT_TRUE(wait_shown({1}));
    EXPECT_EQ(gets("failing.png"), failing_before + 1);
    EXPECT_EQ(gets("hanging.png"), 1u) << "on its way: not fetched twice at once";
    // The hanging fetch fails at the client's time limit; the rebuild is owed its own try.
    ASSERT_TRUE(wait_shown({2}, 15000));
    pump(200);
    EXPECT_EQ(gets("good.png"), 1u);
    EXPECT_EQ(gets("hanging.png"), 2u);
    EXPECT_TRUE(middle_close_to(1, GREEN));
    EXPECT_TRUE(middle_close_to(2, BLUE));
}

// ---- what comes
// -----------------------------------------------------------------------------------

TEST_F(CoverFetcherTest, EveryAlbumGetsItsOwnCoverInItsOwnCell) {
    std::vector<upnp::MediaEntry> list;
    std::vector<Rgb> colours;
    for (int i = 0; i < 40; ++i) {
        const Rgb c{static_cast<std::uint8_t>(20 + i * 5), static_cast<std::uint8_t>(200 - i * 4),
                    static_cast<std::uint8_t>(i % 2 ? 40 : 160)};
        colours.push_back(c);
        list.push_back(album(
            "a" + std::to_string(i), numbered("Album %02d", i),
            serve_jpeg(std::to_string(i) + ".jpg", images::solid_rgb(400, 400, c.r, c.g, c.b))));
    }
    display(list);
    // Wanted cover by cover, as a scroll down brings each into view.
    for (int i = 0; i < 40; ++i) {
        fetcher.want({i});
        ASSERT_TRUE(wait_shown({i}, 15000)) << i;
        EXPECT_TRUE(middle_close_to(i, colours[static_cast<std::size_t>(i)], 12)) << i;
    }
}

TEST_F(CoverFetcherTest, WideAndTallJpegsKeepTheirMiddle) {
    // 500 x 300 scales to 267 x 160 and is cut from x = 53: in the source, x 99 to 400 stays.
    const std::string wide =
        serve_jpeg("wide.jpg", bands({{80, RED}, {340, GREEN}, {80, BLUE}}, 300));
    // 300 x 500: the same cut from top to bottom, made by turning the bands around.
    images::Pixels tall_pixels;
    {
        const images::Pixels w =
            images::to_pixels(bands({{80, RED}, {340, GREEN}, {80, BLUE}}, 300));
        tall_pixels = {300, 500, 3, std::vector<std::uint8_t>(w.data.size())};
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 300; ++x)
                for (int b = 0; b < 3; ++b)
                    tall_pixels.data[static_cast<std::size_t>((y * 300 + x) * 3 + b)] =
                        w.data[static_cast<std::size_t>((x * 500 + y) * 3 + b)];
    }
    const std::string tall = serve_jpeg("tall.jpg", images::from_pixels(tall_pixels));
    display({album("a0", "Album 00", wide), album("a1", "Album 01", tall)});
    want_all();
    ASSERT_TRUE(wait_shown({0, 1}));
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        const auto image = cover(i);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, EDGE);
        ASSERT_EQ(image->height, EDGE);
        EXPECT_EQ(image->bands, 3) << "no alpha channel";
        for (int along : {0, 1, 40, 80, 120, 158, 159})
            for (int across : {0, 80, 159}) {
                const Rgb c = i == 0 ? pixel(*image, along, across) : pixel(*image, across, along);
                EXPECT_TRUE(close_to(c, GREEN)) << along << "," << across << ": " << int{c.r} << " "
                                                << int{c.g} << " " << int{c.b};
            }
    }
}

TEST_F(CoverFetcherTest, TransparentPngKeepsItsTransparency) {
    images::Pixels p{200, 200, 4, {}};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool opaque = x >= 100;
            p.data.insert(p.data.end(),
                          {RED.r, RED.g, RED.b, static_cast<std::uint8_t>(opaque ? 255 : 0)});
        }
    display({album("a0", "Album 00", serve_png("clear.png", images::from_pixels(p)))});
    want_all();
    ASSERT_TRUE(wait_shown({0}));
    const auto image = cover(0);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, EDGE);
    ASSERT_EQ(image->height, EDGE);
    ASSERT_EQ(image->bands, 4);
    for (int y : {0, 80, 159}) {
        EXPECT_EQ(alpha(*image, 5, y), 0) << y;
        EXPECT_EQ(alpha(*image, 70, y), 0) << y;
        EXPECT_EQ(alpha(*image, 90, y), 255) << y;
        EXPECT_TRUE(close_to(*image, 150, y, RED, 8)) << y;
        EXPECT_EQ(alpha(*image, 150, y), 255) << y;
    }
}

// Art that is no image, a failed or missing download, an album without art and a server that
// refuses the browse: no cover, nothing signalled, a line in the failures log for each failure.
TEST_F(CoverFetcherTest, BrokenOrMissingArtBringsNoCoverAndIsOnlyLogged) {
    server.serve("/art/text.jpg", "image/jpeg", "this is no image at all");
    server.set_fault("/art/fails.jpg", {fake::Fault::Status500});
    server.serve("/art/fails.jpg", "image/jpeg",
                 images::encode_jpeg(images::solid_rgb(50, 50, RED.r, RED.g, RED.b)));
    const std::string good =
        serve_png("good.png", images::solid_rgb(50, 50, GREEN.r, GREEN.g, GREEN.b));
    server.set_folder("a3", {track_object("t3", "No art here", "1")});
    const std::string base = server.base_url() + "/art/";
    FailureLog log;
    display({album("a0", "Album 00", base + "text.jpg"),
             album("a1", "Album 01", base + "fails.jpg"),
             album("a2", "Album 02", base + "missing.jpg"), album("a3", "Album 03"),
             album("a4", "Album 04"), album("a5", "Album 05", good)});
    want_all();
    ASSERT_TRUE(wait_shown({5}));
    ASSERT_TRUE(wait_until([&] { return fetcher.running() == 0; }));
    pump(500);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(fetcher.shown(i)) << i;
    const auto came = arrivals(fetcher.generation());
    ASSERT_EQ(came.size(), 1u);
    EXPECT_EQ(came[0].first, 5);
    EXPECT_EQ(gets("text.jpg"), 1u);
    EXPECT_EQ(gets("fails.jpg"), 1u);
    EXPECT_EQ(gets("missing.jpg"), 1u);
    EXPECT_EQ(browses_of("a3"), 1u);
    EXPECT_EQ(browses_of("a4"), 1u); // no such folder at the server: a SOAP fault
    // A download that failed (fails, missing, the refused browse) and an image that was none.
    EXPECT_EQ(log.count("Cover download: "), 3) << log.text();
    EXPECT_EQ(log.count("Cover image: "), 1) << log.text();
}

// ---- late results -----------------------------------------------------------------------------

TEST_F(CoverFetcherTest, ANewDisplayFetchesEveryCoverAgainAndDropsTheEarlierResults) {
    const std::string url = serve_png("0.png", images::solid_rgb(100, 100, RED.r, RED.g, RED.b));
    const std::vector<upnp::MediaEntry> list = {album("a0", "Album 00", url),
                                                album("a1", "Album 01", url)};
    display(list);
    want_all();
    ASSERT_TRUE(wait_shown({0, 1}));
    const int generation = fetcher.generation();

    // The next display's two fetches are held back.
    server.set_fault("/art/0.png", {fake::Fault::Delay, 800ms, 2});
    server.clear_requests();
    display(list);
    EXPECT_EQ(fetcher.generation(), generation + 1);
    EXPECT_FALSE(fetcher.shown(0) || fetcher.shown(1)) << "a new display has no covers yet";
    want_all();
    ASSERT_TRUE(server.wait_for_requests(2, "", 2s));

    display(list);
    EXPECT_EQ(fetcher.generation(), generation + 2);
    want_all();
    ASSERT_TRUE(wait_shown({0, 1}));
    pump(800 + 700); // the held answers arrive and are dropped
    EXPECT_EQ(gets("0.png"), 4u) << "every cover is fetched again by each display";
    EXPECT_TRUE(arrivals(generation + 1).empty());
    EXPECT_EQ(arrivals(generation + 2).size(), 2u);
}

// No display (the list is shown, or another server chosen): the covers on their way are dropped.
TEST_F(CoverFetcherTest, ClearingDropsTheCoversOnTheirWay) {
    const std::string url = serve_png("0.png", images::solid_rgb(100, 100, RED.r, RED.g, RED.b));
    server.set_fault("/art/0.png", {fake::Fault::Delay, 600ms});
    display({album("a0", "Album 00", url), album("a1", "Album 01", url)});
    want_all();
    ASSERT_TRUE(server.wait_for_requests(2, "", 2s));
    fetcher.clear();
    EXPECT_EQ(fetcher.cells(), 0u);
    EXPECT_TRUE(fetcher.albums().empty());
    pump(600 + 900);
    EXPECT_TRUE(ready.isEmpty());
    EXPECT_EQ(fetcher.running(), 0);
}

} // namespace
