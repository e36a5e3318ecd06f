#pragma once

// Image files written byte by byte for the image tests, made at test time.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace image_bytes {

// A hand-made PNG writer, so decoding is checked against bytes libvips did not produce and in
// pixel modes (grey, grey + alpha, palette, 1 and 16 bits) the API cannot encode.

inline std::uint32_t crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFFu));
    }
}

inline void put_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    out += body;
    put_u32(out, crc32(body));
}

// zlib with stored (uncompressed) blocks: enough for a valid stream without a deflater.
inline std::string zlib_stored(std::string_view raw) {
    std::string out = "\x78\x01";
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min<std::size_t>(raw.size() - offset, 65535);
        const bool last = offset + length == raw.size();
        out.push_back(last ? '\x01' : '\x00');
        out.push_back(static_cast<char>(length & 0xFFu));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(~length & 0xFFu));
        out.push_back(static_cast<char>((~length >> 8) & 0xFFu));
        out += raw.substr(offset, length);
        offset += length;
    } while (offset < raw.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char byte : raw) {
        a = (a + static_cast<std::uint8_t>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    put_u32(out, (b << 16) | a);
    return out;
}

struct PngLayout {
    int width;
    int height;
    int bit_depth;
    int colour_type; // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
};

// Every row is `row` (packed samples, no filter byte), so images are uniform per row.
inline std::string make_png(PngLayout layout, std::string_view row, std::string_view palette = {},
                            std::string_view transparency = {}, int stored_rows = -1) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    put_u32(header, static_cast<std::uint32_t>(layout.width));
    put_u32(header, static_cast<std::uint32_t>(layout.height));
    header.push_back(static_cast<char>(layout.bit_depth));
    header.push_back(static_cast<char>(layout.colour_type));
    header.append(3, '\0'); // deflate, adaptive filtering, no interlace
    put_chunk(out, "IHDR", header);
    if (!palette.empty()) {
        put_chunk(out, "PLTE", palette);
    }
    if (!transparency.empty()) {
        put_chunk(out, "tRNS", transparency);
    }
    std::string raw;
    for (int y = 0; y < (stored_rows < 0 ? layout.height : stored_rows); ++y) {
        raw.push_back('\0');
        raw += row;
    }
    put_chunk(out, "IDAT", zlib_stored(raw));
    put_chunk(out, "IEND", "");
    return out;
}

inline std::string bytes(std::initializer_list<int> values, int repeat = 1) {
    std::string out;
    for (int i = 0; i < repeat; ++i) {
        for (const int value : values) {
            out.push_back(static_cast<char>(value));
        }
    }
    return out;
}

// A GIF whose frames are each one palette colour (0 black, 1 red, 2 green, 3 blue), every frame
// at the top left. Its LZW data sends a clear code before every second pixel, so the code width
// never leaves 3 bits and no dictionary is needed to write it.
struct GifFrame {
    int width;
    int height;
    int colour;
};

inline std::string make_gif(int screen_width, int screen_height,
                            const std::vector<GifFrame>& frames) {
    std::string out = "GIF89a";
    const auto put_u16 = [&out](int v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    put_u16(screen_width);
    put_u16(screen_height);
    out += bytes({0x81, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    for (const GifFrame& f : frames) {
        out += '\x2C';
        put_u16(0);
        put_u16(0);
        put_u16(f.width);
        put_u16(f.height);
        out += '\0';
        out += '\x02'; // minimum code size: clear is 4, end is 5
        std::string data;
        std::uint32_t bits = 0;
        int count = 0;
        const auto code = [&](int c) {
            bits |= static_cast<std::uint32_t>(c) << count;
            count += 3;
            while (count >= 8) {
                data.push_back(static_cast<char>(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        const std::int64_t pixels = static_cast<std::int64_t>(f.width) * f.height;
        for (std::int64_t i = 0; i < pixels; ++i) {
            if (i % 2 == 0) {
                code(4);
            }
            code(f.colour);
        }
        code(5);
        if (count > 0) {
            data.push_back(static_cast<char>(bits & 0xFF));
        }
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - at);
            out.push_back(static_cast<char>(n));
            out += data.substr(at, n);
        }
        out += '\0';
    }
    out += '\x3B';
    return out;
}

} // namespace image_bytes
