// The image functions of images.h, reached through the module that holds the libvips code.
// libvips pulls in about eighty libraries (its loaders' whole tree: OpenEXR, HDF5, poppler,
// librsvg, ...) and its start-up costs tens of milliseconds and megabytes: a window showing no
// art or cover needs none of it, so the module is opened on the first image, once, and stays.

#include "images/images_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace images {

namespace {

// The folder of the running program, with its slash, or empty.
std::string program_folder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string text(path, static_cast<std::size_t>(n));
    return text.substr(0, text.rfind('/') + 1);
}

const ImageFunctions& functions() {
    static const ImageFunctions* table = nullptr;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        void* module = nullptr;
        // Beside the running program (where the build puts it), in the library folder of an
        // installed program, then where the build made it.
        const std::string folder = program_folder();
        const std::string beside =
            folder.empty() ? std::string() : folder + TOVALIS_IMAGES_MODULE_NAME;
        const std::string installed =
            folder.empty() ? std::string() : folder + TOVALIS_IMAGES_MODULE_INSTALLED;
        for (const std::string& path : {beside, installed, std::string(TOVALIS_IMAGES_MODULE)}) {
            if (!path.empty() && access(path.c_str(), R_OK) == 0) {
                module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
                if (!module)
                    failure = dlerror();
                break;
            }
        }
        if (!module) {
            failure = "cannot load the image module " + std::string(TOVALIS_IMAGES_MODULE_NAME) +
                      (failure.empty() ? std::string(": not found") : ": " + failure);
            return;
        }
        const auto entry = reinterpret_cast<decltype(&tovalis_image_functions)>(
            dlsym(module, TOVALIS_IMAGE_FUNCTIONS));
        if (!entry) {
            failure = "the image module has no " + std::string(TOVALIS_IMAGE_FUNCTIONS);
            return;
        }
        table = entry();
        // libvips starts here, on whichever thread needs the first image, before any pixel is
        // touched: its vector code goes off before any worker can run it.
        table->initialise();
    });
    if (!table)
        throw ImageError(failure);
    return *table;
}

} // namespace

Image::Image() = default;
Image::~Image() = default;
Image::Image(const Image&) = default;
Image& Image::operator=(const Image&) = default;
Image::Image(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

// An empty image never needs the module.
int Image::width() const {
    return impl_ ? functions().width(*this) : 0;
}
int Image::height() const {
    return impl_ ? functions().height(*this) : 0;
}
int Image::bands() const {
    return impl_ ? functions().bands(*this) : 0;
}
bool Image::has_alpha() const {
    return bands() == 4;
}
const Image::Impl& Image::impl() const {
    if (!impl_)
        throw ImageError("empty image");
    return *impl_;
}

void initialise() {
    (void)functions();
}

Image decode_image(std::string_view bytes, int cover_edge) {
    return functions().decode_image(bytes, cover_edge);
}
Image decode_image_within(std::string_view bytes, int cover_edge, std::chrono::milliseconds limit) {
    return functions().decode_image_within(bytes, cover_edge, limit);
}
Image shrink_to_fit(const Image& image, int box) {
    return functions().shrink_to_fit(image, box);
}
Image square_cover_image(const Image& image, int edge) {
    return functions().square_cover_image(image, edge);
}
SquarePlan square_plan(int width, int height, int edge) {
    return functions().square_plan(width, height, edge);
}
Pixels to_pixels(const Image& image) {
    return functions().to_pixels(image);
}
Image from_pixels(const Pixels& pixels) {
    return functions().from_pixels(pixels);
}
Image solid_rgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return functions().solid_rgb(width, height, r, g, b);
}
std::string encode_png(const Image& image) {
    return functions().encode_png(image);
}
std::string encode_jpeg(const Image& image, int quality) {
    return functions().encode_jpeg(image, quality);
}

} // namespace images
