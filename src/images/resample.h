#pragma once

// Lanczos resampling of 8-bit pixels, with the weights Pillow uses (its LANCZOS filter: a = 3,
// support widened by the scale when shrinking, weights in 22-bit fixed point), so that covers
// agree with what Python tools make of the same art. No libvips and no Qt: both sides may use it.

#include <cstddef>
#include <cstdint>

#include "images/images.h"

namespace images {

// Scales the width × height image at `pixels` (3 bands RGB or 4 bands RGBA, interleaved, rows
// `stride` bytes apart) to new_width × new_height and returns the window of that scaled image
// of out_width × out_height starting at (left, top); nothing outside the window is computed.
// RGBA is resampled premultiplied, so transparent pixels lend no colour to their neighbours.
// The window must lie inside the scaled image.
Pixels lanczos_window(const std::uint8_t* pixels, int width, int height, int bands,
                      std::size_t stride, int new_width, int new_height, int left, int top,
                      int out_width, int out_height);

} // namespace images
