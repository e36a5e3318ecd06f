#pragma once

// Reads the structure of JPEG and PNG bytes before any decoder sees them: what a decode would
// really allocate and how much work it would be is in the markers and chunks, and neither
// libjpeg nor libpng offers a knob for it through libvips. No libvips here, so it is cheap to
// reach from tests and costs one pass over the markers, not over the pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace images {

// Scans a JPEG may have. libjpeg goes over every block of the components in a scan once per
// scan, all inside one call that nothing can interrupt, so a small file with thousands of scans
// costs seconds (10,000 scans of 2048 x 2048 in 190 KB: 10 s of a core). Encoders write 10 or so
// (libjpeg's standard progression has 10 for colour, 6 for grey); 100 leaves room for any tuned
// progression and bounds that work to about half a second for the largest image the coefficient
// bound below admits.
inline constexpr int MAX_JPEG_SCANS = 100;

// Bytes of DCT coefficients libjpeg may hold for one image. A progressive JPEG (or one whose
// first scan does not carry every component) is decoded by first gathering the coefficients of
// the whole image at full size, whatever the shrink-on-load, two bytes per coefficient: a
// 32768 x 32768 one is 2 GB from a 2 MB file. 96 MiB is a 4096 x 4096 colour image without
// chroma subsampling, the largest a full-size decode within MAX_PIXELS needs.
inline constexpr std::int64_t MAX_JPEG_COEFFICIENT_BYTES = std::int64_t{96} << 20;

// What the markers of a JPEG say, as libjpeg will see them.
struct JpegLayout {
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = false;
    int scans = 0;
    // Whether libjpeg will buffer the coefficients of the whole image before the first row.
    bool whole_image_buffer = false;
    // The size of that buffer, whether or not it is needed.
    std::int64_t coefficient_bytes = 0;
};

// Reads the markers of `bytes` (a JPEG: starting with SOI) up to EOI or the end, skipping over
// entropy-coded data as a decoder does. Malformed parts are left to the decoder to refuse.
JpegLayout read_jpeg_layout(std::string_view bytes);

// Throws ImageError when a JPEG has more than MAX_JPEG_SCANS scans or would need more than
// MAX_JPEG_COEFFICIENT_BYTES of coefficients.
void check_jpeg_cost(std::string_view bytes);

// The PNG chunks dropped before decoding: text (tEXt, zTXt, iTXt) and the ICC profile (iCCP).
// Art needs none of them (nothing here applies a PNG's profile), and the compressed ones
// inflate about a thousand-fold: libvips lets libpng inflate each to 50 MB and keeps every text
// as a string, so 30 zTXt chunks in a 300 KB file became 1.2 GB. Dropping them bounds what
// they cost at nothing at all, where a limit on their compressed total would still let what is
// under it inflate.
bool is_dropped_png_chunk(std::string_view type);

// The PNG without its dropped chunks, or nothing when it has none (the common case: no copy).
// Chunks are followed by their lengths as libpng follows them, up to IEND. A chunk other than
// image data that claims more bytes than are left is cut off with the rest: libpng allocates
// and clears what a text or palette chunk claims before reading it, so 200 bytes claiming
// 1.6 GB cost 1.6 GB and 15 s only to fail for want of data.
std::optional<std::string> without_png_metadata(std::string_view bytes);

} // namespace images
