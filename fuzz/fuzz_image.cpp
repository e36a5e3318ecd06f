// Album art as a server sends it: decoded as for a cover, squared, and as for the now-playing
// pane, shrunk to fit.

#include "images/images.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    images::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const images::Image cover = images::decode_image(bytes, 160);
        (void)images::to_pixels(images::square_cover_image(cover, 160));
        const images::Image art = images::decode_image(bytes);
        (void)images::shrink_to_fit(art, 180);
    } catch (const images::ImageError&) {
    }
    return 0;
}
