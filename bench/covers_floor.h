#pragma once

// The floor of the cover benchmark: libvips' own thumbnailer on the same JPEG bytes. Declared
// without libvips or Qt, since glib's headers and Qt's keywords cannot meet in one source.

#include <string>
#include <vector>

namespace bench_support {

// Makes an edge × edge centre-cropped thumbnail of every image, in memory, spread over
// `threads` threads; returns how many failed.
int thumbnail_all(const std::vector<std::string>& images, int edge, int threads);

} // namespace bench_support
