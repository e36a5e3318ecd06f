#include "images/images.h"

#include "image_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using image_bytes::bytes;
using image_bytes::make_gif;
using image_bytes::make_png;
using images::Image;
using images::ImageError;
using images::Pixels;

// ---- Test images, all made here at run time -------------------------------------------------

using Rgba = std::array<int, 4>;

constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba GREEN{0, 255, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
constexpr Rgba WHITE{255, 255, 255, 255};
constexpr Rgba CLEAR{0, 0, 0, 0};

Pixels paint(int width, int height, int bands, const std::function<Rgba(int, int)>& colour) {
    Pixels pixels{width, height, bands, {}};
    pixels.data.reserve(static_cast<std::size_t>(width) * height * bands);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba c = colour(x, y);
            for (int band = 0; band < bands; ++band) {
                pixels.data.push_back(static_cast<std::uint8_t>(c[band]));
            }
        }
    }
    return pixels;
}

Rgba pixel(const Pixels& pixels, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * pixels.width + x) * pixels.bands;
    return {pixels.data[at], pixels.data[at + 1], pixels.data[at + 2],
            pixels.bands == 4 ? pixels.data[at + 3] : 255};
}

testing::AssertionResult colour_near(const Pixels& pixels, int x, int y, Rgba expected,
                                     int tolerance = 8) {
    const Rgba got = pixel(pixels, x, y);
    for (int band = 0; band < 4; ++band) {
        if (std::abs(got[band] - expected[band]) > tolerance) {
            return testing::AssertionFailure()
                   << "at (" << x << ", " << y << ") got " << got[0] << "," << got[1] << ","
                   << got[2] << "," << got[3] << " expected " << expected[0] << "," << expected[1]
                   << "," << expected[2] << "," << expected[3];
        }
    }
    return testing::AssertionSuccess();
}

// Rewrites the frame size in a baseline JPEG's SOF0 segment; nothing else in the file
// depends on it, so decoders read the new size from the header.
std::string with_jpeg_size(std::string jpeg, int width, int height) {
    std::size_t at = 2;
    while (at + 9 < jpeg.size() && static_cast<std::uint8_t>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        const std::size_t length = static_cast<std::uint8_t>(jpeg[at + 2]) * 256u +
                                   static_cast<std::uint8_t>(jpeg[at + 3]);
        if (marker == 0xC0) {
            jpeg[at + 5] = static_cast<char>(height >> 8);
            jpeg[at + 6] = static_cast<char>(height & 0xFF);
            jpeg[at + 7] = static_cast<char>(width >> 8);
            jpeg[at + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
        at += 2 + length;
    }
    ADD_FAILURE() << "no SOF0 segment";
    return jpeg;
}

// ---- square_plan -----------------------------------------------------------------------------

struct PlanCase {
    int width;
    int height;
    int edge;
    images::SquarePlan expected;
};

class SquarePlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(SquarePlanTest, ScalesShorterSideToEdgeAndCentresTheCut) {
    const PlanCase c = GetParam();
    const images::SquarePlan plan = images::square_plan(c.width, c.height, c.edge);
    EXPECT_EQ(plan.new_width, c.expected.new_width);
    EXPECT_EQ(plan.new_height, c.expected.new_height);
    EXPECT_EQ(plan.left, c.expected.left);
    EXPECT_EQ(plan.top, c.expected.top);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SquarePlanTest,
    testing::Values(PlanCase{500, 300, 160, {267, 160, 53, 0}}, // 107 surplus: 54 off the right
                    PlanCase{300, 500, 160, {160, 267, 0, 53}},
                    PlanCase{333, 320, 160, {166, 160, 3, 0}}, // 166.5 rounds down to even
                    PlanCase{335, 320, 160, {168, 160, 4, 0}}, // 167.5 rounds up to even
                    PlanCase{100, 100, 160, {160, 160, 0, 0}}, // enlarged
                    PlanCase{160, 160, 160, {160, 160, 0, 0}},
                    PlanCase{161, 160, 160, {161, 160, 0, 0}}, // no scaling, one column cut
                    PlanCase{1000, 1000, 160, {160, 160, 0, 0}},
                    PlanCase{1000, 100, 160, {1600, 160, 720, 0}},
                    PlanCase{1, 1, 160, {160, 160, 0, 0}}));

// ---- square_cover_image ----------------------------------------------------------------------

// A 500 × 300 image (or 300 × 500 when tall) in three bands along its long side: red for the
// first 120 pixels, blue for the last 60, green between. Scaled by 267/500 the red band ends at
// 64 and the cut starts at 53, so a little red survives; blue starts past the far end of the
// cut and disappears. A cut anchored at either end, or not centred, moves or removes the red.
void check_cut_along_long_side(bool tall) {
    const int length = 500;
    const int breadth = 300;
    const auto along = [tall](int x, int y) { return tall ? y : x; };
    const Pixels source =
        paint(tall ? breadth : length, tall ? length : breadth, 3, [&](int x, int y) {
            const int position = along(x, y);
            return position < 120 ? RED : position >= 440 ? BLUE : GREEN;
        });
    const Image squared = images::square_cover_image(images::from_pixels(source), 160);
    ASSERT_EQ(squared.width(), 160);
    ASSERT_EQ(squared.height(), 160);
    ASSERT_EQ(squared.bands(), 3);

    const images::SquarePlan plan = images::square_plan(source.width, source.height, 160);
    const int cut = tall ? plan.top : plan.left;
    const double factor = static_cast<double>(tall ? plan.new_height : plan.new_width) / length;
    const double red_end = 120 * factor - cut;
    const double blue_start = 440 * factor - cut;
    ASSERT_GT(red_end, 6.0);
    ASSERT_GT(blue_start, 163.0);

    const Pixels out = images::to_pixels(squared);
    const auto at = [&](int position) {
        return tall ? std::pair{80, position} : std::pair{position, 80};
    };
    const auto expect = [&](int position, Rgba colour) {
        const auto [x, y] = at(position);
        EXPECT_TRUE(colour_near(out, x, y, colour));
    };
    expect(0, RED);
    expect(static_cast<int>(red_end) - 3, RED);
    expect(static_cast<int>(red_end) + 4, GREEN);
    expect(80, GREEN);
    expect(159, GREEN);
    // Across the short side nothing is cut: the whole breadth is the same colour.
    for (int across : {0, 159}) {
        const int x = tall ? across : 80;
        const int y = tall ? 80 : across;
        EXPECT_TRUE(colour_near(out, x, y, GREEN));
    }
}

TEST(SquareCoverImage, WideImageLosesItsSidesEvenly) {
    check_cut_along_long_side(false);
}

TEST(SquareCoverImage, TallImageLosesTopAndBottomEvenly) {
    check_cut_along_long_side(true);
}

TEST(SquareCoverImage, EnlargesSmallImages) {
    const Pixels source = paint(100, 100, 3, [](int x, int) { return x < 50 ? RED : BLUE; });
    const Pixels out =
        images::to_pixels(images::square_cover_image(images::from_pixels(source), 160));
    ASSERT_EQ(out.width, 160);
    ASSERT_EQ(out.height, 160);
    EXPECT_TRUE(colour_near(out, 0, 0, RED));
    EXPECT_TRUE(colour_near(out, 75, 159, RED));
    EXPECT_TRUE(colour_near(out, 85, 0, BLUE));
    EXPECT_TRUE(colour_near(out, 159, 159, BLUE));
}

TEST(SquareCoverImage, KeepsTransparencyWithoutDarkeningEdges) {
    // Transparent black next to opaque white: resampling straight alpha would pull grey into
    // the half-transparent edge. Enlarging blurs the edge over a few pixels (a shrink by a
    // modest factor keeps it too sharp to show anything); 100 × 50 scales by 3.2 and the cut
    // starts at 80, so the edge lands at column 80, and Lanczos-3 reaches three source pixels,
    // 9.6 columns, to either side of it.
    const Pixels source = paint(100, 50, 4, [](int x, int) { return x < 50 ? CLEAR : WHITE; });
    const Image squared = images::square_cover_image(images::from_pixels(source), 160);
    ASSERT_EQ(squared.width(), 160);
    ASSERT_EQ(squared.height(), 160);
    ASSERT_EQ(squared.bands(), 4);
    EXPECT_TRUE(squared.has_alpha());
    const Pixels out = images::to_pixels(squared);
    for (int x : {0, 40, 70}) {
        EXPECT_EQ(pixel(out, x, 80)[3], 0) << "column " << x;
    }
    for (int x : {90, 120, 159}) {
        EXPECT_TRUE(colour_near(out, x, 80, WHITE, 2));
    }
    int half_transparent = 0;
    for (int x = 70; x <= 90; ++x) {
        const Rgba edge = pixel(out, x, 80);
        if (edge[3] >= 32 && edge[3] <= 224) {
            ++half_transparent;
            EXPECT_GE(edge[0], 240) << "column " << x << " alpha " << edge[3];
        }
    }
    EXPECT_GT(half_transparent, 0);
}

// Squares made by Pillow (Image.resize with LANCZOS, then the centre crop) from small pictures
// with stripes, gradients and a soft mask with holes: shrunk wide and tall, and enlarged
// (tests/data/pillow/make_fixtures.py made them, painting with the formula of `fixture_colour`).
// Covers must look as other tools make them.
Rgba fixture_colour(int x, int y, int w, int h) {
    const int r = std::min(255, x * 200 / w + ((x / 3 + y / 4) % 2) * 50);
    const int g = std::min(255, y * 180 / h + ((x * y) % 7) * 10 + 20);
    const int b = std::min(255, (x + y) * 4 + 30);
    const int dx = 2 * x - w;
    const int dy = 2 * y - h;
    const int a =
        (x + y) % 11 == 0
            ? 0
            : std::clamp(306 - 306 * (dx * dx + dy * dy) / (std::min(w, h) * std::min(w, h)), 0,
                         255);
    return {r, g, b, a};
}

class PillowAgreementTest : public testing::TestWithParam<const char*> {};

TEST_P(PillowAgreementTest, SquaresAsPillowDoes) {
    std::ifstream file(std::string(TOVALIS_TEST_DATA) + "/pillow/" + GetParam() + ".txt");
    int width = 0;
    int height = 0;
    int bands = 0;
    ASSERT_TRUE(file >> width >> height >> bands);
    Pixels want{24, 24, bands, {}};
    for (int value; file >> value;)
        want.data.push_back(static_cast<std::uint8_t>(value));
    ASSERT_EQ(want.data.size(), 24u * 24u * static_cast<unsigned>(bands));
    const Pixels source = paint(width, height, bands,
                                [&](int x, int y) { return fixture_colour(x, y, width, height); });
    const Pixels got =
        images::to_pixels(images::square_cover_image(images::from_pixels(source), 24));
    ASSERT_EQ(got.bands, want.bands);
    ASSERT_EQ(got.data.size(), want.data.size());
    // RGBA is compared as it shows, premultiplied: the colour of a nearly transparent pixel is
    // a quotient of two tiny numbers, for Pillow as for anyone.
    const auto shown = [&](const Pixels& p, std::size_t i) {
        if (p.bands == 3 || i % 4 == 3)
            return static_cast<double>(p.data[i]);
        return p.data[i] * p.data[i - i % 4 + 3] / 255.0;
    };
    double total = 0;
    std::size_t off_by_more_than_one = 0;
    for (std::size_t i = 0; i < got.data.size(); ++i) {
        const double difference = std::abs(shown(got, i) - shown(want, i));
        total += difference;
        off_by_more_than_one += difference > 1.5;
    }
    // The passes run in the other order (vertical first): a byte may round the other way, and
    // where a first pass overshoots past 0 or 255 the clipping falls elsewhere; these pictures,
    // with sharp stripes and holes in the mask, are harder on that than photographs.
    EXPECT_LE(total / static_cast<double>(got.data.size()), 0.5);
    EXPECT_LE(off_by_more_than_one, got.data.size() / 20);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PillowAgreementTest,
                         testing::Values("wide_rgb", "tall_rgba", "small_rgb", "small_rgba"));

TEST(SquareCoverImage, RefusesAnEmptyImage) {
    EXPECT_THROW(images::square_cover_image(Image(), 160), ImageError);
}

// ---- shrink_to_fit ---------------------------------------------------------------------------

struct ShrinkCase {
    int width;
    int height;
    int bands;
    int expected_width;
    int expected_height;
};

class ShrinkToFitTest : public testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkToFitTest, FitsTheBoxKeepingAspectAndColour) {
    const ShrinkCase c = GetParam();
    const Rgba colour{30, 140, 220, c.bands == 4 ? 128 : 255};
    const Image source =
        images::from_pixels(paint(c.width, c.height, c.bands, [&](int, int) { return colour; }));
    const Image shrunk = images::shrink_to_fit(source, 180);
    EXPECT_EQ(shrunk.width(), c.expected_width);
    EXPECT_EQ(shrunk.height(), c.expected_height);
    EXPECT_EQ(shrunk.bands(), c.bands);
    const Pixels out = images::to_pixels(shrunk);
    EXPECT_TRUE(colour_near(out, out.width / 2, out.height / 2, colour, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ShrinkToFitTest,
    testing::Values(ShrinkCase{400, 200, 3, 180, 90}, ShrinkCase{200, 400, 3, 90, 180},
                    ShrinkCase{100, 100, 3, 100, 100}, // never enlarged
                    ShrinkCase{180, 180, 3, 180, 180}, ShrinkCase{181, 1, 3, 180, 1},
                    ShrinkCase{1, 1000, 3, 1, 180}, ShrinkCase{1000, 999, 3, 180, 180},
                    ShrinkCase{300, 200, 4, 180, 120}));

// ---- decode_image ----------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::string png;
    int bands;
    Rgba first_pixel;
};

class DecodeModeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeModeTest, GivesEightBitRgbOrRgba) {
    const DecodeCase& c = GetParam();
    const Image image = images::decode_image(c.png);
    EXPECT_EQ(image.width(), 8);
    EXPECT_EQ(image.height(), 3);
    EXPECT_EQ(image.bands(), c.bands);
    const Pixels pixels = images::to_pixels(image);
    EXPECT_EQ(pixels.data.size(), 8u * 3u * static_cast<unsigned>(c.bands));
    EXPECT_TRUE(colour_near(pixels, 0, 2, c.first_pixel, 1));
}

INSTANTIATE_TEST_SUITE_P(
    PngModes, DecodeModeTest,
    testing::Values(
        DecodeCase{"grey", make_png({8, 3, 8, 0}, bytes({77}, 8)), 3, {77, 77, 77, 255}},
        DecodeCase{"grey_1bit", make_png({8, 3, 1, 0}, bytes({0x80})), 3, WHITE},
        DecodeCase{"grey_16bit",
                   make_png({8, 3, 16, 0}, bytes({0xAB, 0xCD}, 8)),
                   3,
                   {0xAB, 0xAB, 0xAB, 255}},
        DecodeCase{"grey_alpha_drops_alpha",
                   make_png({8, 3, 8, 4}, bytes({77, 10}, 8)),
                   3,
                   {77, 77, 77, 255}},
        DecodeCase{"palette",
                   make_png({8, 3, 8, 3}, bytes({1}, 8), bytes({9, 9, 9, 10, 200, 30})),
                   3,
                   {10, 200, 30, 255}},
        DecodeCase{"palette_4bit",
                   make_png({8, 3, 4, 3}, bytes({0x10}, 4), bytes({9, 9, 9, 10, 200, 30})),
                   3,
                   {10, 200, 30, 255}},
        DecodeCase{"rgb", make_png({8, 3, 8, 2}, bytes({1, 2, 3}, 8)), 3, {1, 2, 3, 255}},
        DecodeCase{"rgb_16bit",
                   make_png({8, 3, 16, 2}, bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, 8)),
                   3,
                   {0x12, 0x56, 0x9A, 255}},
        DecodeCase{"rgba", make_png({8, 3, 8, 6}, bytes({1, 2, 3, 4}, 8)), 4, {1, 2, 3, 4}},
        DecodeCase{"rgba_16bit",
                   make_png({8, 3, 16, 6}, bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x80, 0}, 8)),
                   4,
                   {0x12, 0x56, 0x9A, 0x80}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(DecodeImage, RoundTripsPngExactly) {
    for (const int bands : {3, 4}) {
        const Pixels source = paint(37, 23, bands, [](int x, int y) {
            return Rgba{x * 6, y * 11, (x + y) % 256, 255 - x};
        });
        const Pixels back = images::to_pixels(
            images::decode_image(images::encode_png(images::from_pixels(source))));
        EXPECT_EQ(back.width, 37);
        EXPECT_EQ(back.height, 23);
        EXPECT_EQ(back.bands, bands);
        EXPECT_EQ(back.data, source.data) << bands << " bands";
    }
}

TEST(DecodeImage, ReadsJpeg) {
    const Image image =
        images::decode_image(images::encode_jpeg(images::solid_rgb(64, 48, 200, 100, 50)));
    EXPECT_EQ(image.width(), 64);
    EXPECT_EQ(image.height(), 48);
    EXPECT_EQ(image.bands(), 3);
    EXPECT_TRUE(colour_near(images::to_pixels(image), 32, 24, {200, 100, 50, 255}, 4));
}

class NotAnImageTest : public testing::TestWithParam<std::string> {};

TEST_P(NotAnImageTest, ThrowsImageErrorWithOneLine) {
    try {
        images::decode_image(GetParam());
        FAIL() << "decoded garbage";
    } catch (const ImageError& error) {
        const std::string text = error.what();
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Garbage, NotAnImageTest,
                         testing::Values(std::string(), std::string("not an image at all"),
                                         std::string("\x89PNG\r\n\x1a\n garbage after", 23),
                                         std::string("\xFF\xD8\xFF garbage after", 17),
                                         std::string(4096, '\x55')));

TEST(DecodeImage, TruncatedFilesFailCleanlyOrKeepTheirSize) {
    // libvips may decode a cut JPEG with a warning and grey rows; either outcome is fine as long
    // as nothing crashes and a returned image has the size its header declares.
    const Pixels source = paint(240, 160, 3, [](int x, int y) { return Rgba{x, y, x ^ y, 255}; });
    const Image image = images::from_pixels(source);
    for (std::string encoded : {images::encode_jpeg(image), images::encode_png(image)}) {
        encoded.resize(encoded.size() / 2);
        try {
            const Image decoded = images::decode_image(encoded);
            EXPECT_EQ(decoded.width(), 240);
            EXPECT_EQ(decoded.height(), 160);
        } catch (const ImageError&) {
        }
    }
}

TEST(DecodeImage, RefusesHugeImagesFromTheHeaderAlone) {
    // 10000 × 10000 declared, a handful of pixels stored: decoding would fail on the missing
    // pixels (after seconds and 300 MB), so a refusal that names the declared size shows it
    // came from the header alone.
    const std::string huge_png = make_png({10000, 10000, 8, 2}, bytes({1, 2, 3}, 16), {}, {}, 1);
    const std::string huge_jpeg =
        with_jpeg_size(images::encode_jpeg(images::solid_rgb(16, 16, 1, 2, 3)), 10000, 10000);
    for (const std::string& encoded : {huge_png, huge_jpeg}) {
        try {
            images::decode_image(encoded);
            ADD_FAILURE() << "decoded a 10000 x 10000 image";
        } catch (const ImageError& e) {
            EXPECT_NE(std::string(e.what()).find("too large: 10000 x 10000"), std::string::npos)
                << e.what();
        }
    }
}

TEST(DecodeImage, ReadsOnlyTheFirstFrameOfAnAnimation) {
    const std::string gif = make_gif(6, 4, {{6, 4, 1}, {6, 4, 2}, {6, 4, 3}});
    const Image image = images::decode_image(gif);
    EXPECT_EQ(image.width(), 6);
    EXPECT_EQ(image.height(), 4) << "one frame, not the frames stacked";
    EXPECT_TRUE(colour_near(images::to_pixels(image), 3, 2, {255, 0, 0, 255}, 2));
}

TEST(DecodeImage, RefusesFramesThatOutgrowTheirScreen) {
    // 35 bytes: a 1 x 1 screen and one 65535 x 762 frame, just under 50 megapixels, which
    // would decode to hundreds of megabytes. The frame's size, not the screen's, is what counts.
    std::string tiny = make_gif(1, 1, {{1, 1, 1}});
    tiny[6 + 7 + 12 + 5] = '\xFF'; // frame width 65535
    tiny[6 + 7 + 12 + 6] = '\xFF';
    tiny[6 + 7 + 12 + 7] = static_cast<char>(762 & 0xFF);
    tiny[6 + 7 + 12 + 8] = static_cast<char>(762 >> 8);
    ASSERT_LT(tiny.size(), 50u);
    try {
        images::decode_image(tiny);
        FAIL() << "decoded a 65535 x 762 frame";
    } catch (const ImageError& error) {
        EXPECT_NE(std::string(error.what()).find("too large"), std::string::npos) << error.what();
    }
    // A large later frame is never decoded: only the first frame is read.
    const Image first = images::decode_image(make_gif(8, 8, {{8, 8, 1}, {5000, 4000, 2}}));
    EXPECT_EQ(first.width(), 8);
    EXPECT_EQ(first.height(), 8);
    // Within the bound, a frame larger than its screen is read at the frame's size.
    const Image grown = images::decode_image(make_gif(2, 2, {{40, 30, 3}}));
    EXPECT_EQ(grown.width(), 40);
    EXPECT_EQ(grown.height(), 30);
}

TEST(DecodeImage, OnlyTheFormatsOfAlbumArtAreRead) {
    const std::pair<const char*, std::string> refused[] = {
        {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
                "<rect width=\"64\" height=\"64\" fill=\"red\"/></svg>"},
        {"Radiance", std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n") +
                         std::string("\x80\x80\x80\x81", 4)},
        {"PDF", "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"},
        {"TIFF", std::string("II*\0\x08\0\0\0\0\0", 10)},
    };
    for (const auto& [name, data] : refused) {
        try {
            images::decode_image(data);
            FAIL() << name << " was decoded";
        } catch (const ImageError& error) {
            EXPECT_NE(std::string(error.what()).find("not a JPEG, PNG, GIF or WebP"),
                      std::string::npos)
                << name << ": " << error.what();
        }
    }
}

// ---- pixels ----------------------------------------------------------------------------------

TEST(Pixels, SolidAndRoundTrip) {
    const Pixels solid = images::to_pixels(images::solid_rgb(5, 4, 10, 20, 30));
    EXPECT_EQ(solid.width, 5);
    EXPECT_EQ(solid.height, 4);
    EXPECT_EQ(solid.bands, 3);
    const std::string expected = bytes({10, 20, 30}, 20);
    EXPECT_EQ(solid.data, std::vector<std::uint8_t>(expected.begin(), expected.end()));

    const Pixels source = paint(7, 3, 4, [](int x, int y) { return Rgba{x, y, x + y, 200}; });
    EXPECT_EQ(images::to_pixels(images::from_pixels(source)).data, source.data);
}

TEST(Pixels, RefusesInconsistentBuffers) {
    EXPECT_THROW(images::from_pixels(Pixels{2, 2, 3, std::vector<std::uint8_t>(11)}), ImageError);
    EXPECT_THROW(images::from_pixels(Pixels{2, 2, 2, std::vector<std::uint8_t>(8)}), ImageError);
    EXPECT_THROW(images::from_pixels(Pixels{}), ImageError);
    EXPECT_EQ(Image().width(), 0);
}

// ---- threads ---------------------------------------------------------------------------------

TEST(Concurrency, ManyWorkersDecodeAndSquareAtOnce) {
    const Pixels wide = paint(500, 300, 3, [](int x, int) { return x < 250 ? RED : GREEN; });
    const Pixels tall = paint(300, 500, 4, [](int, int y) { return y < 250 ? BLUE : WHITE; });
    const std::vector<std::string> inputs = {
        images::encode_jpeg(images::from_pixels(wide)),
        images::encode_png(images::from_pixels(tall)),
        images::encode_jpeg(images::solid_rgb(90, 120, 0, 0, 255)),
        make_png({40, 40, 8, 0}, bytes({77}, 40)),
        "definitely not an image",
    };
    std::atomic<int> squared{0};
    std::atomic<int> refused{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 8; ++worker) {
        workers.emplace_back([&, worker] {
            for (int n = 0; n < 20; ++n) {
                const std::string& input = inputs[(worker + n) % inputs.size()];
                try {
                    const Image image =
                        images::square_cover_image(images::decode_image(input), 160);
                    const bool right = image.width() == 160 && image.height() == 160 &&
                                       images::to_pixels(image).data.size() ==
                                           160u * 160u * static_cast<unsigned>(image.bands());
                    (right ? squared : wrong)++;
                } catch (const ImageError&) {
                    refused++;
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(refused.load(), 8 * 20 / 5); // exactly the garbage inputs
    EXPECT_EQ(squared.load(), 8 * 20 * 4 / 5);
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The garbage and truncated inputs make libvips warn on stderr by design, which would bury
    // real failures; libvips silences warnings when this is set at start, whatever its value.
    setenv("VIPS_WARNING", "1", 1);
    images::initialise();
    return RUN_ALL_TESTS();
}
