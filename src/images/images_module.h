#pragma once

// The table through which the program reaches the image code in its own module (opened on the
// first image, see images_module.cpp). Internal to the image code: callers use images.h.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "images/images.h"

namespace images {

struct ImageFunctions {
    int (*width)(const Image&);
    int (*height)(const Image&);
    int (*bands)(const Image&);
    void (*initialise)();
    Image (*decode_image)(std::string_view, int);
    Image (*decode_image_within)(std::string_view, int, std::chrono::milliseconds);
    Image (*shrink_to_fit)(const Image&, int);
    Image (*square_cover_image)(const Image&, int);
    SquarePlan (*square_plan)(int, int, int);
    Pixels (*to_pixels)(const Image&);
    Image (*from_pixels)(const Pixels&);
    Image (*solid_rgb)(int, int, std::uint8_t, std::uint8_t, std::uint8_t);
    std::string (*encode_png)(const Image&);
    std::string (*encode_jpeg)(const Image&, int);
};

} // namespace images

// The one symbol the module exports.
extern "C" const images::ImageFunctions* tovalis_image_functions();
inline constexpr const char* TOVALIS_IMAGE_FUNCTIONS = "tovalis_image_functions";
