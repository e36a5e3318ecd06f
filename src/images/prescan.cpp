#include "images/prescan.h"

#include "images/images.h"

#include <algorithm>
#include <cstring>

namespace images {

namespace {

constexpr std::int64_t BYTES_PER_BLOCK = 64 * 2; // libjpeg's JBLOCK: 64 two-byte coefficients

unsigned byte_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

unsigned u16_at(std::string_view bytes, std::size_t at) {
    return byte_at(bytes, at) << 8 | byte_at(bytes, at + 1);
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16_at(bytes, at)) << 16 | u16_at(bytes, at + 2);
}

bool is_frame_marker(unsigned marker) {
    // SOF0 to SOF15 less DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool is_progressive_frame(unsigned marker) {
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

std::int64_t round_up(std::int64_t value, std::int64_t step) {
    return (value + step - 1) / step * step;
}

std::int64_t divide_up(std::int64_t value, std::int64_t by) {
    return (value + by - 1) / by;
}

struct FrameComponent {
    int h = 0;
    int v = 0;
};

// As libjpeg sizes its whole-image coefficient arrays (jdinput.c, jdcoefct.c): each component's
// blocks, rounded up to whole MCUs of that component.
std::int64_t coefficient_bytes(int width, int height, const FrameComponent* components, int count) {
    int max_h = 1;
    int max_v = 1;
    for (int i = 0; i < count; ++i) {
        if (components[i].h < 1 || components[i].h > 4 || components[i].v < 1 ||
            components[i].v > 4)
            return 0; // libjpeg refuses such sampling before allocating anything
        max_h = std::max(max_h, components[i].h);
        max_v = std::max(max_v, components[i].v);
    }
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const std::int64_t columns = divide_up(std::int64_t{width} * components[i].h, max_h * 8);
        const std::int64_t rows = divide_up(std::int64_t{height} * components[i].v, max_v * 8);
        total +=
            round_up(columns, components[i].h) * round_up(rows, components[i].v) * BYTES_PER_BLOCK;
    }
    return total;
}

// Past the entropy-coded data that starts at `at`: the position of the next marker's 0xFF, or
// the end. In that data a 0xFF is followed by 0x00 (a stuffed byte), by more 0xFF (fill), by a
// restart marker (still the same scan) or by the marker that ends the scan.
std::size_t after_entropy_data(std::string_view bytes, std::size_t at) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin + at;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
        if (p == nullptr)
            return bytes.size();
        const char* q = p + 1;
        while (q < end && static_cast<std::uint8_t>(*q) == 0xFF)
            ++q;
        if (q == end)
            return bytes.size();
        const auto next = static_cast<std::uint8_t>(*q);
        if (next != 0x00 && (next < 0xD0 || next > 0xD7))
            return static_cast<std::size_t>(q - 1 - begin);
        p = q + 1;
    }
    return bytes.size();
}

} // namespace

JpegLayout read_jpeg_layout(std::string_view bytes) {
    JpegLayout layout;
    if (bytes.size() < 4 || byte_at(bytes, 0) != 0xFF || byte_at(bytes, 1) != 0xD8)
        return layout;
    bool have_frame = false;
    FrameComponent components[256];
    int first_scan_components = -1;
    std::size_t at = 2;
    while (at < bytes.size()) {
        // libjpeg skips anything up to the next 0xFF (with a warning), then any fill bytes.
        const void* found = std::memchr(bytes.data() + at, 0xFF, bytes.size() - at);
        if (found == nullptr)
            break;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        while (at < bytes.size() && byte_at(bytes, at) == 0xFF)
            ++at;
        if (at >= bytes.size())
            break;
        const unsigned marker = byte_at(bytes, at++);
        if (marker == 0xD9 || marker == 0xD8)
            break; // the end, or a second start, which libjpeg refuses
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (at + 2 > bytes.size())
            break;
        const std::size_t length = u16_at(bytes, at);
        if (length < 2 || at + length > bytes.size())
            break; // libjpeg stops here too, with an error or at the end of the data
        const std::size_t body = at + 2;
        if (is_frame_marker(marker) && !have_frame && length >= 8) {
            have_frame = true;
            layout.progressive = is_progressive_frame(marker);
            layout.height = static_cast<int>(u16_at(bytes, body + 1));
            layout.width = static_cast<int>(u16_at(bytes, body + 3));
            const int count = static_cast<int>(byte_at(bytes, body + 5));
            if (length >= 8 + 3 * static_cast<std::size_t>(count)) {
                layout.components = count;
                for (int i = 0; i < count; ++i) {
                    const unsigned sampling =
                        byte_at(bytes, body + 6 + 3 * static_cast<std::size_t>(i) + 1);
                    components[i] = {static_cast<int>(sampling >> 4),
                                     static_cast<int>(sampling & 0x0F)};
                }
                layout.coefficient_bytes =
                    coefficient_bytes(layout.width, layout.height, components, count);
            }
        }
        at += length;
        if (marker == 0xDA) {
            ++layout.scans;
            if (first_scan_components < 0 && length >= 3)
                first_scan_components = static_cast<int>(byte_at(bytes, body));
            at = after_entropy_data(bytes, at);
        }
    }
    layout.whole_image_buffer = layout.progressive || (first_scan_components >= 0 &&
                                                       first_scan_components < layout.components);
    return layout;
}

void check_jpeg_cost(std::string_view bytes) {
    const JpegLayout layout = read_jpeg_layout(bytes);
    if (layout.scans > MAX_JPEG_SCANS) {
        throw ImageError("image refused: too many scans (" + std::to_string(layout.scans) +
                         ", at most " + std::to_string(MAX_JPEG_SCANS) + ")");
    }
    if (layout.whole_image_buffer && layout.coefficient_bytes > MAX_JPEG_COEFFICIENT_BYTES) {
        constexpr std::int64_t MB = std::int64_t{1} << 20;
        throw ImageError("image refused: decoding this " +
                         std::string(layout.progressive ? "progressive " : "") + "JPEG of " +
                         std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                         " pixels would take " +
                         std::to_string(divide_up(layout.coefficient_bytes, MB)) + " MB (at most " +
                         std::to_string(MAX_JPEG_COEFFICIENT_BYTES / MB) + " MB)");
    }
}

bool is_dropped_png_chunk(std::string_view type) {
    return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "iCCP";
}

std::optional<std::string> without_png_metadata(std::string_view bytes) {
    constexpr std::size_t SIGNATURE = 8;
    constexpr std::size_t HEADER = 8;   // length and type
    constexpr std::size_t FRAMING = 12; // length, type and CRC around a chunk's data
    if (bytes.size() < SIGNATURE ||
        bytes.substr(0, SIGNATURE) != std::string_view("\x89PNG\r\n\x1a\n", 8))
        return std::nullopt;
    std::optional<std::string> kept;
    std::size_t copied_up_to = 0; // bytes before this are in `kept` (once it exists)
    const auto drop = [&](std::size_t from, std::size_t to) {
        if (!kept) {
            kept.emplace();
            kept->reserve(bytes.size());
        }
        kept->append(bytes.substr(copied_up_to, from - copied_up_to));
        copied_up_to = to;
    };
    std::size_t at = SIGNATURE;
    while (at + HEADER <= bytes.size()) {
        const std::uint32_t length = u32_at(bytes, at);
        const std::string_view type = bytes.substr(at + 4, 4);
        const std::size_t remaining = bytes.size() - at;
        if (remaining < FRAMING || length > remaining - FRAMING) {
            // Image data is read a few kilobytes at a time, so a cut download keeps the rows it
            // has; anything else runs past the end and cannot be read at all.
            if (type != "IDAT")
                drop(at, bytes.size());
            break;
        }
        const std::size_t next = at + FRAMING + length;
        if (is_dropped_png_chunk(type))
            drop(at, next);
        at = next;
        if (type == "IEND")
            break;
    }
    if (kept)
        kept->append(bytes.substr(copied_up_to));
    return kept;
}

} // namespace images
