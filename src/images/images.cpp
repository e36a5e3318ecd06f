#include "images/images.h"
#include "images/images_module.h"
#include "images/prescan.h"
#include "images/resample.h"

#include <vips/vips8>
// Not pulled in by vips8, but the only place vips_vector_set_enabled() is declared.
#include <vips/vector.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

namespace images {

struct Image::Impl {
    vips::VImage image;
};

namespace {

// The formats servers use for album art: JPEG above all, PNG, and rarely GIF or WebP.
constexpr const char* ALLOWED_LOADERS[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",
                                           "VipsForeignLoadNsgif", "VipsForeignLoadWebp"};

enum class Format { Jpeg, Png, Gif, Webp };

// The format of the bytes as libvips sniffs it, or nothing when it is none of the allowed ones.
std::optional<Format> sniff_format(std::string_view bytes) {
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (loader == nullptr) {
        // Taken out under libvips' lock, or the next failure's text would start with this one.
        g_free(vips_error_buffer_copy());
        return std::nullopt;
    }
    const std::string_view name(loader);
    if (name == "VipsForeignLoadJpegBuffer") {
        return Format::Jpeg;
    }
    if (name == "VipsForeignLoadPngBuffer") {
        return Format::Png;
    }
    if (name == "VipsForeignLoadNsgifBuffer") {
        return Format::Gif;
    }
    if (name == "VipsForeignLoadWebpBuffer") {
        return Format::Webp;
    }
    return std::nullopt;
}

// libvips keeps one error buffer for the whole process. vips_error_buffer_copy() reads and
// clears it under libvips' own lock, so a failing worker cannot tear another worker's text.
// Only the first line is kept: libvips appends one line per layer of its call stack.
[[noreturn]] void fail(std::string_view context) {
    char* buffer = vips_error_buffer_copy();
    std::string detail = buffer != nullptr ? buffer : "";
    g_free(buffer);
    detail = detail.substr(0, detail.find('\n'));
    while (!detail.empty() && (detail.back() == ' ' || detail.back() == '\r')) {
        detail.pop_back();
    }
    if (detail.empty()) {
        // Some loaders give up with warnings only, leaving the buffer empty.
        detail = "unreadable data";
    }
    throw ImageError(std::string(context) + ": " + detail);
}

// The C++ binding throws vips::VError, whose text is the raw error buffer; every libvips call
// goes through here so callers only ever see ImageError with a one-line text.
template <typename Function> auto guarded(std::string_view context, Function&& function) {
    try {
        return std::forward<Function>(function)();
    } catch (const vips::VError&) {
        fail(context);
    }
}

Image wrap(vips::VImage image) {
    return Image(std::make_shared<const Image::Impl>(Image::Impl{std::move(image)}));
}

const vips::VImage& vips_of(const Image& image) {
    if (image.width() == 0) {
        throw ImageError("empty image");
    }
    return image.impl().image;
}

// libvips does not promise the exact requested size (its shrink steps round separately), and
// the crop offsets the callers compute rely on it.
vips::VImage force_size(vips::VImage image, int width, int height) {
    if (image.width() > width || image.height() > height) {
        image = image.extract_area(0, 0, std::min(width, image.width()),
                                   std::min(height, image.height()));
    }
    if (image.width() < width || image.height() < height) {
        image = image.embed(0, 0, width, height,
                            vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    return image;
}

// Lazy: nothing is computed until the caller materialises the result, so cutting a small
// window out of a huge enlargement only ever computes that window.
vips::VImage resize_to(const vips::VImage& image, int width, int height) {
    if (image.width() == width && image.height() == height) {
        return image;
    }
    const double hscale = static_cast<double>(width) / image.width();
    const double vscale = static_cast<double>(height) / image.height();
    auto options = [vscale] {
        return vips::VImage::option()->set("vscale", vscale)->set("kernel", VIPS_KERNEL_LANCZOS3);
    };
    if (image.bands() == 4) {
        // Without premultiplying, the colour of fully transparent pixels (often black) would
        // bleed into the visible edge and darken it.
        vips::VImage out = image.premultiply().resize(hscale, options());
        return force_size(out.unpremultiply().cast(VIPS_FORMAT_UCHAR), width, height);
    }
    return force_size(image.resize(hscale, options()), width, height);
}

// Everything downstream (pixel copies, Qt images, premultiplication) assumes 8-bit sRGB with
// three bands, or four when the fourth is alpha.
vips::VImage to_rgb_or_rgba(const vips::VImage& image) {
    const VipsInterpretation interpretation = image.interpretation();
    if (image.format() == VIPS_FORMAT_UCHAR && interpretation == VIPS_INTERPRETATION_sRGB &&
        (image.bands() == 3 || image.bands() == 4)) {
        return image;
    }
    // Only RGB with alpha keeps its alpha: callers handle RGB and RGBA alone, so grey with alpha
    // goes the way of every other mode, and a fourth CMYK band is colour, not alpha.
    const bool keep_alpha =
        image.bands() == 4 &&
        vips_image_guess_interpretation(image.get_image()) != VIPS_INTERPRETATION_CMYK;
    vips::VImage out = image.colourspace(VIPS_INTERPRETATION_sRGB);
    const int bands = keep_alpha ? 4 : 3;
    if (out.bands() < bands) {
        throw ImageError("cannot decode image: unsupported pixel layout (" +
                         std::to_string(image.bands()) + " bands)");
    }
    if (out.bands() > bands) {
        out = out.extract_band(0, vips::VImage::option()->set("n", bands));
    }
    if (out.format() != VIPS_FORMAT_UCHAR) {
        out = out.cast(VIPS_FORMAT_UCHAR);
    }
    return out;
}

std::string take_buffer(void* data, std::size_t size) {
    std::string bytes(static_cast<const char*>(data), size);
    g_free(data);
    return bytes;
}

// Converting a double beyond int range is undefined behaviour, and absurd aspect ratios get
// there; square_cover_image refuses the clamped size afterwards.
int to_int(double value) {
    return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(INT_MAX)));
}

// libjpeg decodes at 1/2, 1/4 or 1/8 scale in a fraction of the time of a full decode, but its
// scaled inverse DCT is not the Lanczos that follows: a 1000 x 1000 cover decoded at 1/2 and
// then resampled to 160 differs from the full decode's square by 0.55/255 on average, the whole
// gap to what other tools make of the same art. Only art far larger than the cover is shrunk,
// and only as far as leaves a factor of four for the Lanczos, which then averages the scaled
// DCT's own rounding away; such art is also the kind whose full decode costs most.
int jpeg_shrink(Format format, const vips::VImage& header, int cover_edge) {
    if (cover_edge <= 0 || format != Format::Jpeg) {
        return 1;
    }
    const int shorter = std::min(header.width(), header.height());
    for (const int shrink : {8, 4, 2}) {
        if (shorter / shrink >= 4 * cover_edge) {
            return shrink;
        }
    }
    return 1;
}

// Decodes into memory, stopping once `limit` has passed. libvips reports progress between the
// strips it computes and stops a pipeline whose image is marked killed; the time spent inside
// one call of a decoder (libjpeg gathering a progressive file's scans) is bounded by the checks
// on the markers before, not here.
VipsImage* copy_within(const vips::VImage& image, std::chrono::milliseconds limit) {
    struct Deadline {
        std::chrono::steady_clock::time_point end;
        std::atomic<bool> passed{false};
    } deadline{std::chrono::steady_clock::now() + limit};
    VipsImage* source = image.get_image();
    const auto on_eval = +[](VipsImage* evaluated, VipsProgress*, Deadline* d) {
        if (std::chrono::steady_clock::now() > d->end) {
            d->passed = true;
            vips_image_set_kill(evaluated, TRUE);
        }
    };
    const gulong handler = g_signal_connect(source, "eval", G_CALLBACK(on_eval), &deadline);
    vips_image_set_progress(source, TRUE);
    VipsImage* copy = vips_image_copy_memory(source);
    vips_image_set_progress(source, FALSE);
    g_signal_handler_disconnect(source, handler);
    if (copy == nullptr && deadline.passed) {
        g_free(vips_error_buffer_copy());
        const bool whole_seconds = limit.count() % 1000 == 0;
        throw ImageError("image refused: it took too long to decode (over " +
                         std::to_string(whole_seconds ? limit.count() / 1000 : limit.count()) +
                         (whole_seconds ? " s)" : " ms)"));
    }
    return copy;
}

} // namespace

Image::Image() = default;
Image::~Image() = default;
Image::Image(const Image&) = default;
Image& Image::operator=(const Image&) = default;
Image::Image(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

int Image::width() const {
    return impl_ ? impl_->image.width() : 0;
}
int Image::height() const {
    return impl_ ? impl_->image.height() : 0;
}
int Image::bands() const {
    return impl_ ? impl_->image.bands() : 0;
}
bool Image::has_alpha() const {
    return bands() == 4;
}

const Image::Impl& Image::impl() const {
    if (!impl_) {
        throw ImageError("empty image");
    }
    return *impl_;
}

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("tovalis") != 0) {
            fail("cannot start libvips");
        }
        vips_vector_set_enabled(FALSE);
        // Each image already has its own worker thread: one libvips worker per pipeline keeps
        // the total thread count bounded, and a disabled operation cache keeps finished
        // workers from pinning decoded images in memory.
        vips_concurrency_set(1);
        vips_cache_set_max(0);
        // Bytes come from any server on the network: keep them away from the loaders libvips
        // itself marks as unsafe for untrusted input (ImageMagick, MATLAB and the like), and
        // from every loader album art does not need (SVG, PDF, TIFF, HEIF, JPEG 2000, ...):
        // each is a parser of its own that a hostile server could aim at.
        vips_block_untrusted_set(TRUE);
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const char* allowed : ALLOWED_LOADERS) {
            vips_operation_block_set(allowed, FALSE);
        }
    });
}

Image decode_image(std::string_view bytes, int cover_edge) {
    return decode_image_within(bytes, cover_edge, DECODE_TIME_LIMIT);
}

Image decode_image_within(std::string_view bytes, int cover_edge, std::chrono::milliseconds limit) {
    initialise();
    if (bytes.empty()) {
        throw ImageError("cannot decode image: no data");
    }
    const std::optional<Format> format = sniff_format(bytes);
    if (!format) {
        throw ImageError("cannot decode image: not a JPEG, PNG, GIF or WebP image");
    }
    // What a decode costs beyond its pixels is decided here, from the markers and chunks,
    // before any decoder reads them. The loader reads from `input` until the copy below is made.
    std::optional<std::string> stripped;
    if (*format == Format::Jpeg) {
        check_jpeg_cost(bytes);
    } else if (*format == Format::Png) {
        stripped = without_png_metadata(bytes);
    }
    const std::string_view input = stripped ? std::string_view(*stripped) : bytes;
    // The C calls rather than the C++ binding: failure is expected here, and the binding reads
    // the shared error buffer without libvips' lock. Of an animation only the first frame is
    // loaded ("n" 1, which is also what libvips' own default means, stated here so it stays so).
    const bool paged = *format == Format::Gif || *format == Format::Webp;
    VipsImage* header =
        paged ? vips_image_new_from_buffer(input.data(), input.size(), "", "access",
                                           VIPS_ACCESS_SEQUENTIAL, "page", 0, "n", 1, nullptr)
              : vips_image_new_from_buffer(input.data(), input.size(), "", "access",
                                           VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (header == nullptr) {
        fail("cannot decode image");
    }
    vips::VImage lazy(header);
    // The header gives the size of what will be decoded: for a GIF the canvas, which a frame
    // larger than the declared screen has already widened; for one page, one page.
    const int shrink = jpeg_shrink(*format, lazy, cover_edge);
    const std::int64_t decoded_width =
        (static_cast<std::int64_t>(lazy.width()) + shrink - 1) / shrink;
    const std::int64_t decoded_height =
        (static_cast<std::int64_t>(lazy.height()) + shrink - 1) / shrink;
    if (decoded_width * decoded_height > MAX_PIXELS) {
        throw ImageError("image too large: " + std::to_string(lazy.width()) + " x " +
                         std::to_string(lazy.height()) + " pixels");
    }
    if (shrink > 1) {
        VipsImage* smaller =
            vips_image_new_from_buffer(input.data(), input.size(), "", "access",
                                       VIPS_ACCESS_SEQUENTIAL, "shrink", shrink, nullptr);
        if (smaller == nullptr) {
            fail("cannot decode image");
        }
        lazy = vips::VImage(smaller);
    }
    const vips::VImage converted =
        guarded("cannot decode image", [&] { return to_rgb_or_rgba(lazy); });
    // The loader reads from `input`, which lives only for the length of this call.
    VipsImage* decoded = copy_within(converted, limit);
    if (decoded == nullptr) {
        fail("cannot decode image");
    }
    return wrap(vips::VImage(decoded));
}

Image shrink_to_fit(const Image& image, int box) {
    const vips::VImage& in = vips_of(image);
    if (box <= 0) {
        throw ImageError("cannot shrink image: box must be positive");
    }
    const int width = in.width();
    const int height = in.height();
    if (width <= box && height <= box) {
        return image;
    }
    const int longer = std::max(width, height);
    const int shorter = std::min(width, height);
    const int scaled =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(shorter) * box / longer)));
    const int new_width = width >= height ? box : scaled;
    const int new_height = width >= height ? scaled : box;
    return guarded("cannot shrink image",
                   [&] { return wrap(resize_to(in, new_width, new_height).copy_memory()); });
}

SquarePlan square_plan(int width, int height, int edge) {
    const double scale =
        std::max(static_cast<double>(edge) / width, static_cast<double>(edge) / height);
    // std::nearbyint in the default rounding mode rounds half to even, so 166.5 gives 166.
    const int new_width = std::max(edge, to_int(std::nearbyint(width * scale)));
    const int new_height = std::max(edge, to_int(std::nearbyint(height * scale)));
    return SquarePlan{new_width, new_height, (new_width - edge) / 2, (new_height - edge) / 2};
}

Image square_cover_image(const Image& image, int edge) {
    const vips::VImage& in = vips_of(image);
    if (edge <= 0) {
        throw ImageError("cannot square image: edge must be positive");
    }
    const SquarePlan plan = square_plan(in.width(), in.height(), edge);
    if (plan.new_width > VIPS_MAX_COORD || plan.new_height > VIPS_MAX_COORD) {
        throw ImageError("cannot square image: aspect ratio too extreme");
    }
    return guarded("cannot square image", [&] {
        // Resampled straight from the decoded pixels, and only the square that is kept: no
        // float premultiplied copy of an RGBA image, no scaled image to cut from.
        const vips::VImage source = to_rgb_or_rgba(in).copy_memory();
        const auto* pixels =
            static_cast<const std::uint8_t*>(vips_image_get_data(source.get_image()));
        if (pixels == nullptr)
            fail("cannot square image");
        const Pixels square =
            lanczos_window(pixels, source.width(), source.height(), source.bands(),
                           VIPS_IMAGE_SIZEOF_LINE(source.get_image()), plan.new_width,
                           plan.new_height, plan.left, plan.top, edge, edge);
        return from_pixels(square);
    });
}

Pixels to_pixels(const Image& image) {
    const vips::VImage& in = vips_of(image);
    return guarded("cannot read pixels", [&] {
        std::size_t size = 0;
        void* data = in.write_to_memory(&size);
        Pixels pixels{in.width(), in.height(), in.bands(), {}};
        const auto* begin = static_cast<const std::uint8_t*>(data);
        pixels.data.assign(begin, begin + size);
        g_free(data);
        return pixels;
    });
}

Image from_pixels(const Pixels& pixels) {
    initialise();
    if (pixels.width <= 0 || pixels.height <= 0 || (pixels.bands != 3 && pixels.bands != 4)) {
        throw ImageError("cannot make image: needs a positive size and 3 or 4 bands");
    }
    const std::size_t expected = static_cast<std::size_t>(pixels.width) *
                                 static_cast<std::size_t>(pixels.height) *
                                 static_cast<std::size_t>(pixels.bands);
    if (pixels.data.size() != expected) {
        throw ImageError("cannot make image: " + std::to_string(pixels.data.size()) +
                         " bytes for " + std::to_string(expected) + " expected");
    }
    return guarded("cannot make image", [&] {
        // Wrapping the caller's buffer without a copy is safe because copy_memory() below
        // finishes with it before returning; the one copy made is owned by libvips.
        const vips::VImage borrowed = vips::VImage::new_from_memory(
            const_cast<std::uint8_t*>(pixels.data.data()), pixels.data.size(), pixels.width,
            pixels.height, pixels.bands, VIPS_FORMAT_UCHAR);
        return wrap(
            borrowed.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .copy_memory());
    });
}

Image solid_rgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    initialise();
    if (width <= 0 || height <= 0) {
        throw ImageError("cannot make image: needs a positive size");
    }
    return guarded("cannot make image", [&] {
        const vips::VImage colour =
            vips::VImage::black(width, height)
                .new_from_image(std::vector<double>{static_cast<double>(r), static_cast<double>(g),
                                                    static_cast<double>(b)});
        return wrap(
            colour.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .copy_memory());
    });
}

std::string encode_png(const Image& image) {
    const vips::VImage& in = vips_of(image);
    return guarded("cannot encode PNG", [&] {
        void* data = nullptr;
        std::size_t size = 0;
        in.write_to_buffer(".png", &data, &size);
        return take_buffer(data, size);
    });
}

std::string encode_jpeg(const Image& image, int quality) {
    const vips::VImage& in = vips_of(image);
    const std::string format = ".jpg[Q=" + std::to_string(std::clamp(quality, 1, 100)) + "]";
    return guarded("cannot encode JPEG", [&] {
        void* data = nullptr;
        std::size_t size = 0;
        in.write_to_buffer(format.c_str(), &data, &size);
        return take_buffer(data, size);
    });
}

} // namespace images

// What the program reaches when this code is a module of its own (images_module.cpp).
extern "C" __attribute__((visibility("default"))) const images::ImageFunctions*
tovalis_image_functions() {
    using namespace images;
    static const ImageFunctions table{
        [](const Image& image) { return image.width(); },
        [](const Image& image) { return image.height(); },
        [](const Image& image) { return image.bands(); },
        &initialise,
        &decode_image,
        &decode_image_within,
        &shrink_to_fit,
        &square_cover_image,
        &square_plan,
        &to_pixels,
        &from_pixels,
        &solid_rgb,
        &encode_png,
        &encode_jpeg,
    };
    return &table;
}
