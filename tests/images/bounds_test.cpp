// What a hostile image may cost: every file here is made at test time to cost far more than its
// size (a coefficient buffer of hundreds of megabytes, thousands of scans, metadata that inflates
// a thousand-fold) and must end in a short error, or a decode that ignores the cost, within a
// bound of time and of memory measured around the call.

#include "images/images.h"
#include "images/prescan.h"

#include "image_bytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using image_bytes::bytes;
using image_bytes::make_gif;
using image_bytes::make_png;
using image_bytes::put_chunk;
using images::Image;
using images::ImageError;

// ---- Measuring ----------------------------------------------------------------------------------

// VmHWM of this process, in MiB.
double peak_resident_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

struct Cost {
    double seconds = 0;
    double peak_growth_mib = 0; // how far the peak rose above the resident size at the start
    std::optional<std::string> error;
};

// Runs `decode` and measures it: writing 5 to clear_refs resets the peak to what is resident now.
Cost measure(const std::function<void()>& decode) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = peak_resident_mib();
    const auto start = std::chrono::steady_clock::now();
    Cost cost;
    try {
        decode();
    } catch (const ImageError& error) {
        cost.error = error.what();
    }
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.peak_growth_mib = peak_resident_mib() - before;
    return cost;
}

// ---- JPEG made by hand --------------------------------------------------------------------------

// A flat grey JPEG in which every coefficient is zero: with one-symbol Huffman tables every block
// codes as one 0 bit per table used, so the entropy data is zero bytes and any size is cheap to
// declare. Data cut short (`data_limit`) decodes as zeros too, with a warning. A progressive
// file's later scans code their AC bands as runs of 16,384 empty blocks, 15 bits a run: each
// such scan costs libjpeg a pass over every block of its component for a few bytes.
struct JpegSpec {
    bool progressive = false;
    int width = 64;
    int height = 64;
    std::vector<int> sampling = {0x11}; // 0xHV per component
    int scans = 1;                      // progressive: a DC scan of all components, then AC scans
    bool interleaved = true;            // sequential: one scan of all, or one per component
    std::size_t data_limit = SIZE_MAX;  // entropy-data bytes written per scan, at most
};

std::string segment(int marker, std::string_view body) {
    std::string out{'\xFF', static_cast<char>(marker)};
    const std::size_t length = body.size() + 2;
    out.push_back(static_cast<char>(length >> 8));
    out.push_back(static_cast<char>(length & 0xFF));
    return out + std::string(body);
}

std::string make_jpeg(const JpegSpec& spec) {
    const int count = static_cast<int>(spec.sampling.size());
    int max_h = 1;
    int max_v = 1;
    for (const int hv : spec.sampling) {
        max_h = std::max(max_h, hv >> 4);
        max_v = std::max(max_v, hv & 0x0F);
    }
    std::string out = "\xFF\xD8";
    out += segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    std::string frame{8,
                      static_cast<char>(spec.height >> 8),
                      static_cast<char>(spec.height & 0xFF),
                      static_cast<char>(spec.width >> 8),
                      static_cast<char>(spec.width & 0xFF),
                      static_cast<char>(count)};
    for (int i = 0; i < count; ++i)
        frame += std::string{static_cast<char>(i + 1), static_cast<char>(spec.sampling[i]), '\0'};
    out += segment(spec.progressive ? 0xC2 : 0xC0, frame);
    const std::string one_code = bytes({1}) + std::string(15, '\0') + bytes({0});
    out += segment(0xC4, bytes({0x00}) + one_code); // DC table 0: one code, difference 0
    // AC table 0: one code, end of block (sequential) or a run of 2^14 blocks and more (0xE0).
    out += segment(0xC4, bytes({0x10, 1}) + std::string(15, '\0') +
                             bytes({spec.progressive ? 0xE0 : 0x00}));
    const auto blocks = [&](int component) {
        const std::int64_t h = spec.sampling[component] >> 4;
        const std::int64_t v = spec.sampling[component] & 0x0F;
        return ((std::int64_t{spec.width} * h + 8 * max_h - 1) / (8 * max_h)) *
               ((std::int64_t{spec.height} * v + 8 * max_v - 1) / (8 * max_v));
    };
    enum class Band { Dc, Ac, All };
    const auto scan = [&](const std::vector<int>& components, Band band) {
        std::string header{static_cast<char>(components.size())};
        std::int64_t bits = 0;
        for (const int c : components) {
            header += std::string{static_cast<char>(c + 1), '\0'};
            bits += band == Band::Ac ? (blocks(c) + 16383) / 16384 * 15
                                     : blocks(c) * (band == Band::Dc ? 1 : 2);
        }
        header += band == Band::Dc ? bytes({0, 0, 0}) : bytes({band == Band::Ac ? 1 : 0, 63, 0});
        const auto data = static_cast<std::size_t>(std::min<std::int64_t>(
            (bits + 7) / 8,
            static_cast<std::int64_t>(std::min<std::size_t>(spec.data_limit, INT64_MAX))));
        out += segment(0xDA, header) + std::string(data, '\0');
    };
    std::vector<int> all(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        all[static_cast<std::size_t>(i)] = i;
    if (spec.progressive) {
        scan(all, Band::Dc);
        for (int s = 1; s < spec.scans; ++s)
            scan({s % count}, Band::Ac);
    } else if (spec.interleaved) {
        scan(all, Band::All);
    } else {
        for (int i = 0; i < count; ++i)
            scan({i}, Band::All);
    }
    return out + "\xFF\xD9";
}

// ---- What the markers say -----------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    JpegSpec spec;
    bool whole_image_buffer;
    std::int64_t coefficient_bytes;
};

class JpegLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(JpegLayoutTest, SizesTheCoefficientBufferAsLibjpegDoes) {
    const LayoutCase& c = GetParam();
    const images::JpegLayout layout = images::read_jpeg_layout(make_jpeg(c.spec));
    EXPECT_EQ(layout.width, c.spec.width);
    EXPECT_EQ(layout.height, c.spec.height);
    EXPECT_EQ(layout.progressive, c.spec.progressive);
    EXPECT_EQ(layout.whole_image_buffer, c.whole_image_buffer);
    EXPECT_EQ(layout.coefficient_bytes, c.coefficient_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, JpegLayoutTest,
    testing::Values(
        // 1500 x 1500 blocks of 128 bytes.
        LayoutCase{
            "progressive_grey", {true, 12000, 12000, {0x11}, 1, true, 16}, true, 288'000'000},
        // 4:2:0: luma 4096 x 4096 blocks, each chroma 2048 x 2048.
        LayoutCase{"progressive_420",
                   {true, 32768, 32768, {0x22, 0x11, 0x11}, 1, true, 16},
                   true,
                   (std::int64_t{4096} * 4096 + 2 * 2048 * 2048) * 128},
        // Luma 13 x 10 blocks rounds up to whole 2 x 2 MCUs: 14 x 10; chroma 7 x 5 each.
        LayoutCase{
            "odd_size_420", {true, 100, 75, {0x22, 0x11, 0x11}, 1}, true, (140 + 2 * 35) * 128},
        // 4:2:2 (luma 2 x 1): luma 100 x 64 blocks, chroma 50 x 64.
        LayoutCase{"progressive_422",
                   {true, 800, 512, {0x21, 0x11, 0x11}, 1},
                   true,
                   (6400 + 2 * 3200) * 128},
        LayoutCase{"baseline_interleaved",
                   {false, 4096, 4096, {0x11, 0x11, 0x11}, 1, true, 16},
                   false,
                   3 * 512 * 512 * 128},
        // A sequential file whose first scan lacks components is buffered whole, like a
        // progressive one.
        LayoutCase{"baseline_one_scan_per_component",
                   {false, 4096, 4096, {0x11, 0x11, 0x11}, 1, false, 16},
                   true,
                   3 * 512 * 512 * 128},
        LayoutCase{"baseline_grey", {false, 64, 64, {0x11}, 1}, false, 64 * 128}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(JpegLayout, CountsScansThroughStuffedBytesRestartsAndFill) {
    std::string jpeg = make_jpeg({true, 64, 64, {0x11}, 3});
    EXPECT_EQ(images::read_jpeg_layout(jpeg).scans, 3);
    // Inside entropy data 0xFF 0x00 is a data byte, 0xFF 0xD0-0xD7 a restart within the scan and
    // 0xFF 0xFF fill before a marker: none of them starts a scan, the SOS after them does.
    const std::size_t first_scan = jpeg.find("\xFF\xDA");
    const std::size_t data = first_scan + 10; // past marker, length and six bytes of header
    jpeg.insert(data, std::string("\x12\xFF\x00\x34\xFF\xD3\x56\xFF\xFF", 9));
    EXPECT_EQ(images::read_jpeg_layout(jpeg).scans, 3);
    // A second SOS inside what looks like data is a scan: libjpeg reads it as one.
    jpeg.insert(data, segment(0xDA, bytes({1, 1, 0, 0, 0, 0})));
    EXPECT_EQ(images::read_jpeg_layout(jpeg).scans, 4);
    // Cut short inside a segment, the scans before the cut are all there is.
    EXPECT_EQ(images::read_jpeg_layout(jpeg.substr(0, first_scan + 5)).scans, 0);
    EXPECT_EQ(images::read_jpeg_layout("not a JPEG").scans, 0);
}

// ---- JPEG bounds --------------------------------------------------------------------------------

struct Refusal {
    const char* name;
    std::string bytes;
    int cover_edge;
    const char* says;
};

class RefusedJpegTest : public testing::TestWithParam<Refusal> {};

// Each would pass the pixel check (a cover decodes at 1/8) and cost hundreds of megabytes or
// seconds; each is refused from its markers in milliseconds, before libjpeg allocates anything.
// (Sizes are kept to a few hundred megabytes, what a regression here would cost the test run.)
TEST_P(RefusedJpegTest, RefusesFromTheMarkersQuicklyAndWithinMemory) {
    const Refusal& c = GetParam();
    const Cost cost = measure([&] { images::decode_image(c.bytes, c.cover_edge); });
    ASSERT_TRUE(cost.error) << "decoded";
    EXPECT_NE(cost.error->find(c.says), std::string::npos) << *cost.error;
    EXPECT_EQ(cost.error->find('\n'), std::string::npos) << *cost.error;
    EXPECT_LT(cost.seconds, 0.5);
    EXPECT_LT(cost.peak_growth_mib, 32.0);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, RefusedJpegTest,
    testing::Values(
        // 288 MB of coefficients from a few hundred bytes.
        Refusal{"progressive_12000_square", make_jpeg({true, 12000, 12000, {0x11}, 1, true, 64}),
                160, "would take 275 MB (at most 96 MB)"},
        Refusal{"progressive_10000_square_420",
                make_jpeg({true, 10000, 10000, {0x22, 0x11, 0x11}, 1, true, 64}), 160,
                "progressive JPEG of 10000 x 10000 pixels would take 287 MB"},
        Refusal{"sequential_one_scan_per_component",
                make_jpeg({false, 8000, 8000, {0x11, 0x11, 0x11}, 1, false, 64}), 160,
                "JPEG of 8000 x 8000"},
        // 10,000 scans of a 2048 x 2048 grey image in 190 KB: each goes over 65,536 blocks, 10 s
        // in all.
        Refusal{"ten_thousand_scans", make_jpeg({true, 2048, 2048, {0x11}, 10'000}), 0,
                "too many scans (10000, at most 100)"},
        Refusal{"one_scan_too_many", make_jpeg({true, 64, 64, {0x11}, images::MAX_JPEG_SCANS + 1}),
                0, "too many scans"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(JpegBounds, AdmitsWhatRealArtLooksLike) {
    // At the limits: the most scans, and a progressive colour image as large as a full-size
    // decode within MAX_PIXELS may be (coefficients exactly at the bound: no subsampling, no
    // rounding, 4096 x 4096).
    const Image many_scans =
        images::decode_image(make_jpeg({true, 256, 128, {0x11}, images::MAX_JPEG_SCANS}));
    EXPECT_EQ(many_scans.width(), 256);
    EXPECT_EQ(many_scans.height(), 128);
    const std::string largest = make_jpeg({true, 4096, 4096, {0x11, 0x11, 0x11}, 1});
    ASSERT_EQ(images::read_jpeg_layout(largest).coefficient_bytes,
              images::MAX_JPEG_COEFFICIENT_BYTES);
    const Image cover = images::decode_image(largest, 160);
    EXPECT_EQ(cover.width(), 1024); // decoded at 1/4
    // A huge baseline file needs no whole-image buffer: a cover still decodes it at 1/8.
    const Image baseline =
        images::decode_image(make_jpeg({false, 16000, 16000, {0x11}, 1, true, 64}), 160);
    EXPECT_EQ(baseline.width(), 2000);
}

// ---- PNG metadata -------------------------------------------------------------------------------

// The PNG with `chunks` (type, data) after its header.
std::string with_chunks(std::string png,
                        const std::vector<std::pair<std::string, std::string>>& chunks) {
    std::string extra;
    for (const auto& [type, data] : chunks)
        put_chunk(extra, type, data);
    const std::size_t after_header = 8 + 12 + 13;
    png.insert(after_header, extra);
    return png;
}

std::string deflated(std::string_view raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                        9),
              Z_OK);
    out.resize(size);
    return out;
}

TEST(PngMetadata, TextAndProfileChunksAreDroppedAndTheRestKeptByteForByte) {
    const std::string plain = make_png({8, 3, 8, 2}, bytes({1, 2, 3}, 8));
    EXPECT_FALSE(images::without_png_metadata(plain)) << "nothing to drop, nothing copied";
    const std::string z = std::string("k\0\0", 3) + deflated("value");
    const std::string laden = with_chunks(plain, {{"tEXt", std::string("Title\0x", 7)},
                                                  {"gAMA", bytes({0, 0, 0xB1, 0x8F})},
                                                  {"zTXt", z},
                                                  {"iTXt", std::string("k\0\0\0\0\0v", 7)},
                                                  {"iCCP", z}});
    const std::optional<std::string> kept = images::without_png_metadata(laden);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, with_chunks(plain, {{"gAMA", bytes({0, 0, 0xB1, 0x8F})}}));
    // The image itself is the same.
    EXPECT_EQ(images::to_pixels(images::decode_image(laden)).data,
              images::to_pixels(images::decode_image(plain)).data);
    EXPECT_FALSE(images::without_png_metadata("not a PNG"));
}

TEST(PngMetadata, AChunkRunningPastTheEndIsCutOffWithTheRestUnlessItIsImageData) {
    const std::string plain = make_png({8, 3, 8, 2}, bytes({1, 2, 3}, 8));
    const std::size_t after_header = 8 + 25;
    // Any chunk but image data: cut off, down to a header with no room for its CRC.
    for (const std::size_t keep : {std::size_t{8}, std::size_t{10}, std::size_t{30}}) {
        std::string cut = with_chunks(plain, {{"gAMA", std::string(40, 'g')}});
        cut.resize(after_header + keep);
        EXPECT_EQ(images::without_png_metadata(cut), plain.substr(0, after_header)) << keep;
    }
    // Image data cut short is left whole: libpng reads it in pieces and keeps the rows it has.
    const std::size_t idat = plain.find("IDAT") - 4;
    EXPECT_FALSE(images::without_png_metadata(plain.substr(0, idat + 20)));
}

class ClaimedLengthTest : public testing::TestWithParam<const char*> {};

// A chunk right after the header claiming 256 MB that the file does not hold: libpng allocated
// and cleared the claimed size of a text or palette chunk before finding the data missing.
TEST_P(ClaimedLengthTest, CostsNothingBeforeFailing) {
    std::string png = make_png({8, 3, 8, 2}, bytes({1, 2, 3}, 8)).substr(0, 8 + 25);
    image_bytes::put_u32(png, 256u << 20);
    png += GetParam();
    png += std::string("key\0value", 9);
    const Cost cost = measure([&] { images::decode_image(png); });
    // Image data cut short decodes as far as it goes, as a cut download does; the rest fails.
    EXPECT_EQ(cost.error.has_value(), std::string_view(GetParam()) != "IDAT");
    EXPECT_LT(cost.seconds, 0.5);
    EXPECT_LT(cost.peak_growth_mib, 16.0);
}

INSTANTIATE_TEST_SUITE_P(Chunks, ClaimedLengthTest,
                         testing::Values("tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "IDAT"));

TEST(PngMetadata, InflatingTextCostsNothing) {
    // Ten zTXt chunks of 10 MB of text, each deflated to 10 KB: the whole file is about 100 KB.
    // Read, they were 1.2 GB of strings in libvips' metadata and seconds of inflating.
    const std::string text = std::string("Comment\0\0", 9) + deflated(std::string(10 << 20, 'a'));
    const std::vector<std::pair<std::string, std::string>> chunks(10, {"zTXt", text});
    const std::string png = with_chunks(make_png({64, 64, 8, 2}, bytes({9, 8, 7}, 64)), chunks);
    ASSERT_LT(png.size(), 200'000u);
    const Cost cost = measure([&] {
        const Image image = images::decode_image(png);
        EXPECT_EQ(image.width(), 64);
    });
    EXPECT_FALSE(cost.error) << *cost.error;
    EXPECT_LT(cost.seconds, 0.5);
    EXPECT_LT(cost.peak_growth_mib, 16.0);
}

// ---- GIF frames ---------------------------------------------------------------------------------

TEST(GifBounds, ThousandsOfFramesCostOnlyTheFirst) {
    // 20,000 frames after the first: the loader reads the frame list once, cheaply, and
    // decodes one frame.
    std::vector<image_bytes::GifFrame> frames(20'001, {1, 1, 2});
    frames[0] = {64, 64, 1};
    const std::string gif = make_gif(64, 64, frames);
    const Cost cost = measure([&] {
        const Image image = images::decode_image(gif);
        EXPECT_EQ(image.height(), 64);
    });
    EXPECT_FALSE(cost.error) << *cost.error;
    EXPECT_LT(cost.seconds, 1.0);
    EXPECT_LT(cost.peak_growth_mib, 64.0);
}

// ---- WebP ---------------------------------------------------------------------------------------

// A lossless WebP whose header declares width x height over a few bytes of data.
std::string make_webp_header(int width, int height) {
    const auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    };
    const std::uint32_t size_bits =
        static_cast<std::uint32_t>(width - 1) | static_cast<std::uint32_t>(height - 1) << 14;
    const std::string payload = "\x2F" + le32(size_bits) + std::string(11, '\0');
    const std::string body =
        "WEBPVP8L" + le32(static_cast<std::uint32_t>(payload.size())) + payload;
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

TEST(WebpBounds, RefusesAHugeCanvasFromTheHeaderAlone) {
    // 131 megapixels declared in 40 bytes.
    const Cost cost = measure([] { images::decode_image(make_webp_header(16383, 8000)); });
    ASSERT_TRUE(cost.error) << "decoded";
    EXPECT_NE(cost.error->find("too large: 16383 x 8000"), std::string::npos) << *cost.error;
    EXPECT_LT(cost.seconds, 0.5);
    EXPECT_LT(cost.peak_growth_mib, 16.0);
}

// ---- Time ---------------------------------------------------------------------------------------

TEST(DecodeTime, ADecodePastItsLimitEndsWithAClearError) {
    // 3000 x 3000 RGB, 27 MB of stored pixels: a tenth of a second or more to decode, far past
    // a limit of one millisecond.
    const std::string png = make_png({3000, 3000, 8, 2}, std::string(9000, '\x40'));
    const Cost late =
        measure([&] { images::decode_image_within(png, 0, std::chrono::milliseconds(1)); });
    ASSERT_TRUE(late.error) << "decoded";
    EXPECT_NE(late.error->find("took too long to decode"), std::string::npos) << *late.error;
    EXPECT_LT(late.seconds, 1.0);
    // The same image within the standard limit; and the refusal left nothing behind that
    // fails the next decode.
    const Image image = images::decode_image(png);
    EXPECT_EQ(image.width(), 3000);
    EXPECT_EQ(images::to_pixels(image).data[0], 0x40);
}

} // namespace
