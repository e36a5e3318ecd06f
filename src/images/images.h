#pragma once

// Image work for album art and covers, on libvips. This header includes neither Qt nor
// libvips (glib's headers clash with Qt's keywords), so both sides can use it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace images {

// A failure to decode or convert an image; what() is a short readable text.
class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Pixels an image may decode to (after any JPEG shrink-on-load), measured from its header before
// any pixel is decoded. A cover needs 160 x 160 and the now-playing art 180 x 180; 16 MP admits
// a 4096 x 4096 scan, the largest art real libraries hold, and refuses what would cost hundreds
// of megabytes and seconds per cover (a 43-byte GIF can declare a 65535 x 762 frame).
inline constexpr std::int64_t MAX_PIXELS = 4096 * 4096;

// 8-bit pixels, row-major, 3 bands (RGB) or 4 (RGBA), no row padding.
struct Pixels {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<std::uint8_t> data;
};

// A decoded image held by libvips. Cheap to copy (shared, immutable).
class Image {
  public:
    Image();
    ~Image();
    Image(const Image&);
    Image& operator=(const Image&);
    int width() const;
    int height() const;
    int bands() const;
    bool has_alpha() const;
    struct Impl;
    explicit Image(std::shared_ptr<const Impl> impl);
    const Impl& impl() const;

  private:
    std::shared_ptr<const Impl> impl_;
};

// Starts libvips once per process, with its vector code off: liborc in Debian 12 is not
// thread-safe and crashes when several workers resize at once. Every function below does this
// itself on first use, before any libvips call; calling it ahead only moves that cost.
// Throws ImageError when the image code cannot be loaded.
void initialise();

// Wall-clock time one decode may take: a net under the bounds on size, scans and chunks, for
// whatever else makes a decode slow. The slowest art within those bounds (a large progressive
// CMYK JPEG, converted through its colour profile) took 4 to 6 s on a two-core machine under a
// load of 9; 10 s leaves it room and still ends a decode while the user waits for the cover.
inline constexpr std::chrono::milliseconds DECODE_TIME_LIMIT{10'000};

// Decodes fully into memory; any pixel mode other than RGB or RGBA becomes RGB, 8 bits a band.
// Given the edge of the square cover it is meant for, a JPEG may be decoded at 1/2, 1/4 or 1/8
// of its size (at most as far as keeps its shorter side at least four times that edge).
// Only JPEG, PNG, GIF and WebP are read, and of an animation or a multi-page image only the
// first frame. PNG text and ICC chunks are dropped unread (prescan.h). Throws ImageError for
// bytes that are no such image, for images that would decode to more than MAX_PIXELS, for
// JPEGs with more than MAX_JPEG_SCANS scans or more than MAX_JPEG_COEFFICIENT_BYTES of
// coefficients to hold, and for a decode that takes longer than DECODE_TIME_LIMIT.
Image decode_image(std::string_view bytes, int cover_edge = 0);
// decode_image with another time limit than DECODE_TIME_LIMIT.
Image decode_image_within(std::string_view bytes, int cover_edge, std::chrono::milliseconds limit);

// Shrinks to fit within box × box keeping the aspect ratio (Lanczos); never enlarges.
Image shrink_to_fit(const Image& image, int box);

// Scales so the shorter side is `edge` (half to even), then cuts the middle edge × edge square
// (one pixel more from the right or bottom when the surplus is odd). Enlarges small images.
// Resamples as Pillow's LANCZOS does (RGBA premultiplied), computing only the square kept.
Image square_cover_image(const Image& image, int edge);

// Sizes square_cover_image scales to before cutting, and where the cut starts.
struct SquarePlan {
    int new_width;
    int new_height;
    int left;
    int top;
};
SquarePlan square_plan(int width, int height, int edge);

Pixels to_pixels(const Image& image);
Image from_pixels(const Pixels& pixels);
// A width × height RGB image of one colour.
Image solid_rgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// PNG or JPEG bytes of an image (for tests and fixtures made at test time).
std::string encode_png(const Image& image);
std::string encode_jpeg(const Image& image, int quality = 85);

} // namespace images
