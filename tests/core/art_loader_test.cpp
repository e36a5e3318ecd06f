// The now-playing art, headless against a fake media server: fitted into the box and never
// enlarged, nothing fetched without a URL, only the art of the track shown arriving, and one
// line for standard output when the art cannot be fetched or decoded.

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "art_test_support.h"
#include "core/art/art_loader.h"
#include "png_of.h"

namespace {

using namespace art_testing;
using namespace std::chrono_literals;

std::uint32_t crc32(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid one-pixel PNG whose header claims width × height: the decoder must refuse it from
// the header alone, before it allocates anything for the pixels.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    std::string png = images::encode_png(images::solid_rgb(1, 1, 0, 0, 0));
    auto* bytes = reinterpret_cast<unsigned char*>(png.data());
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    EXPECT_EQ(std::memcmp(bytes + 12, "IHDR", 4), 0);
    put(16, width);
    put(20, height);
    put(29, crc32(bytes + 12, 17)); // chunk type and its 13 data bytes
    return png;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

class ArtLoaderTest : public ArtTest {
  protected:
    core::ArtLoader loader{jobs};
    std::vector<bool> loading;
    std::vector<images::Pixels> shown;
    int missing = 0;
    std::vector<std::string> lines;

    void SetUp() override {
        QObject::connect(&loader, &core::ArtLoader::loading,
                         [this](bool on_its_way) { loading.push_back(on_its_way); });
        QObject::connect(&loader, &core::ArtLoader::shown,
                         [this](const images::Pixels& image) { shown.push_back(image); });
        QObject::connect(&loader, &core::ArtLoader::missing, [this] { ++missing; });
        QObject::connect(&loader, &core::ArtLoader::diagnostic,
                         [this](const std::string& line) { lines.push_back(line); });
    }

    std::string art_url(const std::string& path) const { return server.base_url() + path; }
    // Shows a track whose art is served (or not) at path.
    void load(const std::string& path) { loader.load(art_url(path), core::ART_BOX); }
};

TEST_F(ArtLoaderTest, ArtIsFittedIntoTheBox) {
    QImage grey(60, 40, QImage::Format_Grayscale8);
    grey.fill(QColor(128, 128, 128));
    QImage palette(30, 30, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(10, 200, 30), qRgb(0, 0, 0)});
    palette.fill(0);
    QImage translucent(50, 50, QImage::Format_ARGB32);
    translucent.fill(QColor(255, 0, 0, 100));
    struct Case {
        std::string name, content_type, bytes;
        int width, height;
        Rgb pixel;
        int alpha; // 255 for a picture without an alpha band
    };
    const std::vector<Case> cases = {
        {"wide",
         "image/png",
         images::encode_png(images::solid_rgb(400, 200, 200, 20, 20)),
         96,
         48,
         {200, 20, 20},
         255},
        {"tall",
         "image/jpeg",
         images::encode_jpeg(images::solid_rgb(200, 400, 20, 20, 200), 95),
         48,
         96,
         {20, 20, 200},
         255},
        {"fits",
         "image/png",
         images::encode_png(images::solid_rgb(80, 80, 0, 255, 0)),
         80,
         80,
         {0, 255, 0},
         255},
        {"sliver",
         "image/png",
         images::encode_png(images::solid_rgb(2000, 3, 0, 0, 255)),
         96,
         1,
         {0, 0, 255},
         255},
        {"grey", "image/png", png_of(grey), 60, 40, {128, 128, 128}, 255},
        {"palette", "image/png", png_of(palette), 30, 30, {10, 200, 30}, 255},
        {"alpha", "image/png", png_of(translucent), 50, 50, {255, 0, 0}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve("/art/" + c.name, c.content_type, c.bytes);
        shown.clear();
        load("/art/" + c.name);
        // Nothing can have arrived yet: results come back through the event loop.
        EXPECT_EQ(loading.back(), true);
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(loader.url(), art_url("/art/" + c.name));
        ASSERT_TRUE(wait_until([&] { return !shown.empty(); }));
        const images::Pixels& image = shown.front();
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.bands, c.alpha == 255 ? 3 : 4);
        const Rgb p = pixel(image, c.width / 2, c.height / 2);
        EXPECT_NEAR(p.r, c.pixel.r, 3);
        EXPECT_NEAR(p.g, c.pixel.g, 3);
        EXPECT_NEAR(p.b, c.pixel.b, 3);
        EXPECT_NEAR(alpha(image, c.width / 2, c.height / 2), c.alpha, 3);
    }
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(lines.empty());
}

// A track without art: nothing on its way, nothing fetched, and the art of the track before is
// no longer wanted.
TEST_F(ArtLoaderTest, TrackWithoutArtFetchesNothing) {
    server.serve("/art/a", "image/png", images::encode_png(images::solid_rgb(20, 20, 255, 0, 0)));
    load("/art/a");
    ASSERT_TRUE(wait_until([&] { return !shown.empty(); }));
    server.clear_requests();

    loader.load("", core::ART_BOX);
    EXPECT_EQ(loading, (std::vector<bool>{true, false}));
    EXPECT_EQ(loader.url(), "");
    pump(300);
    EXPECT_TRUE(server.requests().empty()) << "no download without an art URL";
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(lines.empty());
}

TEST_F(ArtLoaderTest, ArtOfAnEarlierTrackArrivingLateIsDropped) {
    server.serve("/art/slow", "image/png",
                 images::encode_png(images::solid_rgb(40, 40, 255, 0, 0)));
    server.serve("/art/quick", "image/png",
                 images::encode_png(images::solid_rgb(40, 40, 0, 0, 255)));
    // The slow one comes last.
    server.set_fault("/art/slow", {fake::Fault::Delay, 1500ms});
    server.set_fault("/art/quick", {fake::Fault::Delay, 500ms});
    QElapsedTimer since_a;
    since_a.start();
    load("/art/slow");
    // Its download is on its way when the next track comes (one that has not begun is skipped).
    ASSERT_TRUE(server.wait_for_requests(1, "", 2s));
    load("/art/quick");
    EXPECT_EQ(loading, (std::vector<bool>{true, true}));

    ASSERT_TRUE(wait_until([&] { return !shown.empty(); }));
    EXPECT_TRUE(close_to(shown.front(), 20, 20, {0, 0, 255}, 0));
    // Long enough for the slow answer to have come back and been handled.
    ASSERT_TRUE(wait_until([&] { return server.requests().size() == 2; }));
    pump(std::max<int>(0, 2300 - static_cast<int>(since_a.elapsed())));
    EXPECT_EQ(loader.url(), art_url("/art/quick"));
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(lines.empty());
}

// The same when the earlier track's art fails: the failure is no news about the art shown.
TEST_F(ArtLoaderTest, ArtOfAnEarlierTrackIsDropped) {
    server.serve("/a.png", "image/png", "not an image");
    server.serve("/b.png", "image/png", "not an image either");
    server.set_fault("/a.png", {fake::Fault::Delay, 400ms, 1});
    load("/a.png");
    load("/b.png");
    ASSERT_TRUE(wait_until([&] { return missing == 1; }));
    pump(800);
    EXPECT_EQ(loading, (std::vector<bool>{true, true}));
    EXPECT_EQ(missing, 1) << "the first track's art never arrives";
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(starts_with(lines[0], "Album art display error: ")) << lines[0];
    EXPECT_EQ(loader.url(), art_url("/b.png"));
}

// Art that cannot be had: `missing`, and one line saying which step failed.
struct FailureCase {
    const char* name;
    std::string (*bytes)(); // served at /art/a; nothing served when null
    fake::Fault fault;
    std::string line; // how the line begins
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class ArtFailure : public ArtLoaderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ArtFailure, ShowsNoArtAndOneLine) {
    const FailureCase& c = GetParam();
    if (c.bytes)
        server.serve("/art/a", "image/png", c.bytes());
    if (c.fault != fake::Fault::None)
        server.set_fault("/art/a", {c.fault});
    load("/art/a");
    ASSERT_TRUE(wait_until([&] { return missing == 1; }));
    pump(100);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(missing, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(starts_with(lines[0], c.line)) << lines[0];
    EXPECT_GT(lines[0].size(), std::strlen("Album art display error: ")) << "says why";
}

INSTANTIATE_TEST_SUITE_P(
    Art, ArtFailure,
    ::testing::Values(FailureCase{"NoImage", [] { return std::string("this is not an image"); },
                                  fake::Fault::None, "Album art display error: "},
                      // 8000 × 7000 = 56 megapixels, over the limit.
                      FailureCase{"TooManyPixels", [] { return png_claiming(8000, 7000); },
                                  fake::Fault::None, "Album art display error: "},
                      FailureCase{
                          "Status500",
                          [] { return images::encode_png(images::solid_rgb(20, 20, 1, 2, 3)); },
                          fake::Fault::Status500, "Album art download error: HTTP error 500"},
                      FailureCase{"NotFound", nullptr, fake::Fault::None,
                                  "Album art download error: HTTP error 404"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
