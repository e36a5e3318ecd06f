// Writes a few tiny images into a directory, as seeds for the image fuzzer: made at run time, so
// no binary file needs to be committed.

#include "images/images.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

namespace {

std::string segment(unsigned char marker, std::string_view body) {
    const std::size_t length = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           std::string(body);
}

// A 16 x 16 grey progressive JPEG of three scans (DC, then two AC bands), every coefficient
// zero: seeds the checks on frames and scans that run before libjpeg.
std::string progressive_jpeg() {
    using namespace std::string_literals;
    std::string out = "\xFF\xD8"s + segment(0xDB, "\0"s + std::string(64, '\x01'));
    out += segment(0xC2, "\x08\x00\x10\x00\x10\x01\x01\x11\x00"s);
    out += segment(0xC4, "\x00\x01"s + std::string(15, '\0') + "\x00"s);
    out += segment(0xC4, "\x10\x01"s + std::string(15, '\0') + "\xE0"s);
    out += segment(0xDA, "\x01\x01\x00\x00\x00\x00"s) + "\x00"s;
    out += segment(0xDA, "\x01\x01\x00\x01\x05\x00"s) + "\x00\x00"s;
    out += segment(0xDA, "\x01\x01\x00\x06\x3F\x00"s) + "\x00\x00"s;
    return out + "\xFF\xD9";
}

std::uint32_t crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// `png` with text and profile chunks after its header, which the decoder drops unread.
std::string with_metadata(std::string png) {
    using namespace std::string_literals;
    std::string chunks;
    // zlib streams of one stored block holding "ab".
    const std::string stored = "\x78\x01\x01\x02\x00\xFD\xFF"s + "ab\x01\x26\x00\xC4"s;
    for (const auto& [type, data] :
         {std::pair{"tEXt"s, "Title\0Art"s}, std::pair{"zTXt"s, "Comment\0\0"s + stored},
          std::pair{"iTXt"s, "Author\0\0\0\0\0me"s}, std::pair{"iCCP"s, "p\0\0"s + stored}}) {
        const auto put_u32 = [&chunks](std::uint32_t value) {
            for (int shift = 24; shift >= 0; shift -= 8)
                chunks.push_back(static_cast<char>(value >> shift));
        };
        put_u32(static_cast<std::uint32_t>(data.size()));
        chunks += type + data;
        put_u32(crc32(type + data));
    }
    return png.insert(8 + 25, chunks);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_image_seeds DIRECTORY\n";
        return 2;
    }
    const std::string dir = argv[1];
    images::initialise();
    const images::Image rgb = images::solid_rgb(12, 8, 200, 100, 50);
    images::Pixels rgba{6, 6, 4, std::vector<std::uint8_t>(6 * 6 * 4, 128)};
    const images::Image alpha = images::from_pixels(rgba);
    std::ofstream(dir + "/rgb.png", std::ios::binary) << images::encode_png(rgb);
    std::ofstream(dir + "/rgba.png", std::ios::binary) << images::encode_png(alpha);
    std::ofstream(dir + "/rgb.jpg", std::ios::binary) << images::encode_jpeg(rgb, 50);
    std::ofstream(dir + "/progressive.jpg", std::ios::binary) << progressive_jpeg();
    std::ofstream(dir + "/metadata.png", std::ios::binary)
        << with_metadata(images::encode_png(rgb));
    // A 2 x 2 GIF of two frames, each one colour; written out byte by byte.
    const unsigned char gif[] = {'G', 'I',  'F',  '8',  '9', 'a',  2,    0,    2,   0,   0x81, 0,
                                 0,   0,    0,    0,    255, 0,    0,    0,    255, 0,   0,    0,
                                 255, 0x2C, 0,    0,    0,   0,    2,    0,    2,   0,   0,    2,
                                 3,   0x4C, 0x98, 0x14, 0,   0x2C, 0,    0,    0,   0,   2,    0,
                                 2,   0,    0,    2,    3,   0x94, 0x28, 0x15, 0,   0x3B};
    std::ofstream(dir + "/two-frames.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(gif), sizeof gif);
    return 0;
}
