#include "images/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace images {

namespace {

// Weights in fixed point with 14 bits after the point, so that each fits an int16 and the vector
// kernel can multiply and add two taps in one instruction (Pillow keeps 22 bits; the difference
// moves a rounding now and then, never more than one step).
constexpr int PRECISION_BITS = 14;
constexpr std::int32_t HALF = 1 << (PRECISION_BITS - 1);

double sinc(double x) {
    if (x == 0.0)
        return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos(double x) {
    return -3.0 <= x && x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// For each output position of a window along one axis: the first input position it reads, how
// many it reads, and their weights (`stride` apart in `weights`).
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;
    int stride = 0;
};

// Pillow's precompute_coeffs and normalize_coeffs_8bpc, for out_count positions from out_first.
Taps taps_for(int in_size, int out_size, int out_first, int out_count) {
    const double scale = static_cast<double>(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = 3.0 * filter_scale;
    Taps taps;
    taps.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
    taps.first.resize(static_cast<std::size_t>(out_count));
    taps.count.resize(static_cast<std::size_t>(out_count));
    taps.weights.assign(static_cast<std::size_t>(out_count) * static_cast<std::size_t>(taps.stride),
                        0);
    std::vector<double> k(static_cast<std::size_t>(taps.stride));
    for (int o = 0; o < out_count; ++o) {
        const double centre = (out_first + o + 0.5) * scale;
        const int low = std::max(0, static_cast<int>(centre - support + 0.5));
        const int high = std::min(in_size, static_cast<int>(centre + support + 0.5));
        const int n = std::min(std::max(0, high - low), taps.stride);
        double sum = 0.0;
        for (int x = 0; x < n; ++x) {
            k[static_cast<std::size_t>(x)] = lanczos((x + low - centre + 0.5) / filter_scale);
            sum += k[static_cast<std::size_t>(x)];
        }
        std::int32_t* w =
            &taps.weights[static_cast<std::size_t>(o) * static_cast<std::size_t>(taps.stride)];
        for (int x = 0; x < n; ++x) {
            const double weight = (sum != 0.0 ? k[static_cast<std::size_t>(x)] / sum
                                              : k[static_cast<std::size_t>(x)]) *
                                  (1 << PRECISION_BITS);
            w[x] = static_cast<std::int32_t>(weight < 0 ? weight - 0.5 : weight + 0.5);
        }
        taps.first[static_cast<std::size_t>(o)] = low;
        taps.count[static_cast<std::size_t>(o)] = n;
    }
    return taps;
}

// Covers of one library mostly share their size, so each worker keeps the taps it made last for
// each axis: two sines per tap are a measurable part of a resample.
const Taps& cached_taps(int axis, int in_size, int out_size, int out_first, int out_count) {
    struct Entry {
        int in_size = -1;
        int out_size = -1;
        int out_first = -1;
        int out_count = -1;
        Taps taps;
    };
    thread_local Entry last[2];
    Entry& entry = last[axis];
    if (entry.in_size != in_size || entry.out_size != out_size || entry.out_first != out_first ||
        entry.out_count != out_count)
        entry = Entry{in_size, out_size, out_first, out_count,
                      taps_for(in_size, out_size, out_first, out_count)};
    return entry.taps;
}

inline std::uint8_t clip8(std::int32_t sum) {
    return static_cast<std::uint8_t>(std::clamp(sum >> PRECISION_BITS, 0, 255));
}

// out[i] = the weighted sum over `taps` rows, `stride` apart from `in`, of byte i, for i < n.
void weigh_rows_plain(const std::uint8_t* in, std::size_t stride, const std::int32_t* weights,
                      int taps, std::uint8_t* out, int n, int from = 0) {
    for (int i = from; i < n; ++i) {
        std::int32_t sum = HALF;
        for (int t = 0; t < taps; ++t)
            sum +=
                in[static_cast<std::size_t>(t) * stride + static_cast<std::size_t>(i)] * weights[t];
        out[i] = clip8(sum);
    }
}

#if defined(__x86_64__)
// The same, 32 bytes at a time in eight-lane sums held in registers, two taps at a time: the
// bytes of two rows interleaved, widened to 16 bits and multiplied by the two weights with one
// pairwise multiply-add. Nearly all the work of a resample is here.
__attribute__((target("avx2"))) void weigh_rows_avx2(const std::uint8_t* in, std::size_t stride,
                                                     const std::int32_t* weights, int taps,
                                                     std::uint8_t* out, int n) {
    constexpr int BLOCK = 32;
    // packs and packus work within each 128-bit half; this puts the four sums' bytes in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + BLOCK <= n; i += BLOCK) {
        __m256i sum[4] = {_mm256_set1_epi32(HALF), _mm256_set1_epi32(HALF), _mm256_set1_epi32(HALF),
                          _mm256_set1_epi32(HALF)};
        for (int t = 0; t < taps; t += 2) {
            const std::uint8_t* first = in + static_cast<std::size_t>(t) * stride + i;
            // An odd last tap pairs with itself under a weight of zero.
            const bool pair = t + 1 < taps;
            const std::uint8_t* second = pair ? first + stride : first;
            const std::int32_t w0 = weights[t];
            const std::int32_t w1 = pair ? weights[t + 1] : 0;
            const __m256i w = _mm256_set1_epi32(
                static_cast<std::int32_t>((static_cast<std::uint32_t>(w1) << 16) |
                                          (static_cast<std::uint32_t>(w0) & 0xFFFFu)));
            for (int half = 0; half < 2; ++half) {
                const __m128i a =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + half * 16));
                const __m128i b =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + half * 16));
                sum[half * 2] = _mm256_add_epi32(
                    sum[half * 2],
                    _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b)), w));
                sum[half * 2 + 1] = _mm256_add_epi32(
                    sum[half * 2 + 1],
                    _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b)), w));
            }
        }
        // Saturating packs clip to 0..255 as clip8 does.
        const __m256i p01 = _mm256_packs_epi32(_mm256_srai_epi32(sum[0], PRECISION_BITS),
                                               _mm256_srai_epi32(sum[1], PRECISION_BITS));
        const __m256i p23 = _mm256_packs_epi32(_mm256_srai_epi32(sum[2], PRECISION_BITS),
                                               _mm256_srai_epi32(sum[3], PRECISION_BITS));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p01, p23), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    }
    weigh_rows_plain(in, stride, weights, taps, out, n, i);
}
#endif

using WeighRows = void (*)(const std::uint8_t*, std::size_t, const std::int32_t*, int,
                           std::uint8_t*, int);

WeighRows choose_weigh_rows() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return weigh_rows_avx2;
#endif
    return [](const std::uint8_t* in, std::size_t stride, const std::int32_t* weights, int taps,
              std::uint8_t* out, int n) { weigh_rows_plain(in, stride, weights, taps, out, n); };
}

const WeighRows weigh_rows = choose_weigh_rows();

} // namespace

namespace {

// Rows become columns: `rows` rows of `columns` pixels, rows `stride` bytes apart, become
// `columns` rows of `rows` pixels, packed. Blocks of 16 × 16 pixels keep both sides in cache.
template <int BANDS>
std::vector<std::uint8_t> transpose(const std::uint8_t* in, std::size_t stride, int rows,
                                    int columns) {
    constexpr int TILE = 16;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(rows) *
                                  static_cast<std::size_t>(columns) * BANDS);
    const auto out_stride = static_cast<std::size_t>(rows) * BANDS;
    for (int y0 = 0; y0 < rows; y0 += TILE)
        for (int x0 = 0; x0 < columns; x0 += TILE)
            for (int y = y0; y < std::min(rows, y0 + TILE); ++y) {
                const std::uint8_t* from = in + static_cast<std::size_t>(y) * stride;
                std::uint8_t* to = out.data() + static_cast<std::size_t>(y) * BANDS;
                for (int x = x0; x < std::min(columns, x0 + TILE); ++x)
                    std::memcpy(to + static_cast<std::size_t>(x) * out_stride,
                                from + static_cast<std::size_t>(x) * BANDS, BANDS);
            }
    return out;
}

std::vector<std::uint8_t> transpose(const std::uint8_t* in, std::size_t stride, int rows,
                                    int columns, int bands) {
    return bands == 4 ? transpose<4>(in, stride, rows, columns)
                      : transpose<3>(in, stride, rows, columns);
}

// The rows of a window along the vertical axis, from every column of `in`, which holds the
// source's rows from `first_row` on.
std::vector<std::uint8_t> resample_rows(const std::uint8_t* in, int first_row, std::size_t stride,
                                        int row_bytes, const Taps& taps, int out_rows) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(out_rows) *
                                  static_cast<std::size_t>(row_bytes));
    for (int o = 0; o < out_rows; ++o)
        weigh_rows(
            in + static_cast<std::size_t>(taps.first[static_cast<std::size_t>(o)] - first_row) *
                     stride,
            stride,
            &taps.weights[static_cast<std::size_t>(o) * static_cast<std::size_t>(taps.stride)],
            taps.count[static_cast<std::size_t>(o)],
            &out[static_cast<std::size_t>(o) * static_cast<std::size_t>(row_bytes)], row_bytes);
    return out;
}

// Pillow's RGBA to RGBa and back: alpha scaled in with rounding, and divided out truncating.
void premultiply(std::uint8_t* p, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        const unsigned alpha = p[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned t = p[c] * alpha + 128;
            p[c] = static_cast<std::uint8_t>(((t >> 8) + t) >> 8);
        }
    }
}

void unpremultiply(std::uint8_t* p, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        const unsigned alpha = p[3];
        if (alpha == 0 || alpha == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<std::uint8_t>(std::min(255u, 255u * p[c] / alpha));
    }
}

// The two passes over `rows` rows from `in` (the first row the window reads, premultiplied
// on the way when RGBA) in Pillow's order, horizontal first: the rows are turned on their side
// so that both passes run over whole rows of bytes, the shape vector units take.
std::vector<std::uint8_t> horizontal_first(const std::uint8_t* in, std::size_t stride, int width,
                                           int rows, int bands, const Taps& down,
                                           const Taps& across) {
    std::vector<std::uint8_t> on_side = transpose(in, stride, rows, width, bands);
    if (bands == 4)
        premultiply(on_side.data(), on_side.size() / 4);
    const int out_width = static_cast<int>(across.first.size());
    const int side_row_bytes = rows * bands;
    const std::vector<std::uint8_t> across_done =
        resample_rows(on_side.data(), 0, static_cast<std::size_t>(side_row_bytes), side_row_bytes,
                      across, out_width);
    const std::vector<std::uint8_t> upright = transpose(
        across_done.data(), static_cast<std::size_t>(side_row_bytes), out_width, rows, bands);
    const int row_bytes = out_width * bands;
    return resample_rows(upright.data(), down.first.front(), static_cast<std::size_t>(row_bytes),
                         row_bytes, down, static_cast<int>(down.first.size()));
}

// The same vertical first, which spares turning the source on its side, a third of the time
// of squaring a large cover; only the narrow result of the first pass is turned. The two orders
// differ only where a first pass overshoots past 0 or 255 and is clipped.
std::vector<std::uint8_t> vertical_first(const std::uint8_t* in, std::size_t stride, int width,
                                         int rows, int bands, const Taps& down,
                                         const Taps& across) {
    const int source_row_bytes = width * bands;
    std::vector<std::uint8_t> premultiplied;
    if (bands == 4) {
        premultiplied.resize(static_cast<std::size_t>(rows) *
                             static_cast<std::size_t>(source_row_bytes));
        for (int y = 0; y < rows; ++y)
            std::memcpy(&premultiplied[static_cast<std::size_t>(y) *
                                       static_cast<std::size_t>(source_row_bytes)],
                        in + static_cast<std::size_t>(y) * stride,
                        static_cast<std::size_t>(source_row_bytes));
        premultiply(premultiplied.data(), premultiplied.size() / 4);
        in = premultiplied.data();
        stride = static_cast<std::size_t>(source_row_bytes);
    }
    const int out_height = static_cast<int>(down.first.size());
    const int out_width = static_cast<int>(across.first.size());
    const std::vector<std::uint8_t> down_done =
        resample_rows(in, down.first.front(), stride, source_row_bytes, down, out_height);
    const std::vector<std::uint8_t> on_side = transpose(
        down_done.data(), static_cast<std::size_t>(source_row_bytes), out_height, width, bands);
    const int side_row_bytes = out_height * bands;
    const std::vector<std::uint8_t> across_done =
        resample_rows(on_side.data(), 0, static_cast<std::size_t>(side_row_bytes), side_row_bytes,
                      across, out_width);
    return transpose(across_done.data(), static_cast<std::size_t>(side_row_bytes), out_width,
                     out_height, bands);
}

} // namespace

Pixels lanczos_window(const std::uint8_t* pixels, int width, int height, int bands,
                      std::size_t stride, int new_width, int new_height, int left, int top,
                      int out_width, int out_height) {
    if (width <= 0 || height <= 0 || (bands != 3 && bands != 4) || new_width <= 0 ||
        new_height <= 0 || out_width <= 0 || out_height <= 0 || left < 0 || top < 0 ||
        left > new_width - out_width || top > new_height - out_height)
        throw std::invalid_argument("lanczos_window: window outside the scaled image");
    const Taps& down = cached_taps(0, height, new_height, top, out_height);
    const Taps& across = cached_taps(1, width, new_width, left, out_width);

    const int first_row = down.first.front();
    const int rows_read = down.first.back() + down.count.back() - first_row;
    std::vector<std::uint8_t> result;
    if (static_cast<std::int64_t>(rows_read) * width <=
        4 * static_cast<std::int64_t>(out_width) * out_height)
        result = horizontal_first(pixels + static_cast<std::size_t>(first_row) * stride, stride,
                                  width, rows_read, bands, down, across);
    else
        result = vertical_first(pixels + static_cast<std::size_t>(first_row) * stride, stride,
                                width, rows_read, bands, down, across);
    Pixels out{out_width, out_height, bands, std::move(result)};
    if (bands == 4)
        unpremultiply(out.data.data(), out.data.size() / 4);
    return out;
}

} // namespace images
