#include "app/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace images {

namespace {

// Pillow's fixed point: 8 bits of pixel times 22 bits of weight, summed over the few taps of a
// lobe whose weights add up to 1, stays inside an int32 with two bits to spare.
constexpr int PRECISION_BITS = 32 - 8 - 2;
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
    taps.weights.assign(static_cast<std::size_t>(out_count) * static_cast<std::size_t>(taps.stride), 0);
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
        std::int32_t* w = &taps.weights[static_cast<std::size_t>(o) * static_cast<std::size_t>(taps.stride)];
        for (int x = 0; x < n; ++x) {
            const double weight = (sum != 0.0 ? k[static_cast<std::size_t>(x)] / sum : k[static_cast<std::size_t>(x)]) *
                                  (1 << PRECISION_BITS);
            w[x] = static_cast<std::int32_t>(weight < 0 ? weight - 0.5 : weight + 0.5);
        }
        taps.first[static_cast<std::size_t>(o)] = low;
        taps.count[static_cast<std::size_t>(o)] = n;
    }
    return taps;
}

inline std::uint8_t clip8(std::int32_t sum) {
    return static_cast<std::uint8_t>(std::clamp(sum >> PRECISION_BITS, 0, 255));
}

// out[i] = the weighted sum over `taps` rows, `stride` apart from `in`, of byte i, for i < n.
void weigh_rows_plain(const std::uint8_t* in, std::size_t stride, const std::int32_t* weights, int taps,
                      std::uint8_t* out, int n, int from = 0) {
    for (int i = from; i < n; ++i) {
        std::int32_t sum = HALF;
        for (int t = 0; t < taps; ++t)
            sum += in[static_cast<std::size_t>(t) * stride + static_cast<std::size_t>(i)] * weights[t];
        out[i] = clip8(sum);
    }
}

#if defined(__x86_64__)
// The same, 32 bytes at a time in eight-lane sums held in registers: nearly all the work of a
// resample is here. (Sums kept in a buffer, each source row read straight through, measured
// slower: the buffer's loads and stores cost more than the rows' strides.)
__attribute__((target("avx2"))) void weigh_rows_avx2(const std::uint8_t* in, std::size_t stride,
                                                     const std::int32_t* weights, int taps, std::uint8_t* out,
                                                     int n) {
    constexpr int BLOCK = 32;
    // packs and packus work within each 128-bit half; this puts the four sums' bytes in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + BLOCK <= n; i += BLOCK) {
        __m256i s0 = _mm256_set1_epi32(HALF);
        __m256i s1 = s0;
        __m256i s2 = s0;
        __m256i s3 = s0;
        for (int t = 0; t < taps; ++t) {
            const auto* row = reinterpret_cast<const __m256i*>(in + static_cast<std::size_t>(t) * stride + i);
            const __m256i bytes = _mm256_loadu_si256(row);
            const __m256i w = _mm256_set1_epi32(weights[t]);
            const __m128i low = _mm256_castsi256_si128(bytes);
            const __m128i high = _mm256_extracti128_si256(bytes, 1);
            s0 = _mm256_add_epi32(s0, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(low), w));
            s1 = _mm256_add_epi32(s1, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(low, 8)), w));
            s2 = _mm256_add_epi32(s2, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(high), w));
            s3 = _mm256_add_epi32(s3, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(high, 8)), w));
        }
        // Saturating packs clip to 0..255 as clip8 does.
        const __m256i p01 =
            _mm256_packs_epi32(_mm256_srai_epi32(s0, PRECISION_BITS), _mm256_srai_epi32(s1, PRECISION_BITS));
        const __m256i p23 =
            _mm256_packs_epi32(_mm256_srai_epi32(s2, PRECISION_BITS), _mm256_srai_epi32(s3, PRECISION_BITS));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p01, p23), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    }
    weigh_rows_plain(in, stride, weights, taps, out, n, i);
}
#endif

using WeighRows = void (*)(const std::uint8_t*, std::size_t, const std::int32_t*, int, std::uint8_t*, int);

WeighRows choose_weigh_rows() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return weigh_rows_avx2;
#endif
    return [](const std::uint8_t* in, std::size_t stride, const std::int32_t* weights, int taps, std::uint8_t* out,
              int n) { weigh_rows_plain(in, stride, weights, taps, out, n); };
}

const WeighRows weigh_rows = choose_weigh_rows();

} // namespace

namespace {

// Rows become columns: `rows` rows of `columns` pixels, rows `stride` bytes apart, become
// `columns` rows of `rows` pixels, packed. Blocks of 16 × 16 pixels keep both sides in cache.
template <int BANDS>
std::vector<std::uint8_t> transpose(const std::uint8_t* in, std::size_t stride, int rows, int columns) {
    constexpr int TILE = 16;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) * BANDS);
    const auto out_stride = static_cast<std::size_t>(rows) * BANDS;
    for (int y0 = 0; y0 < rows; y0 += TILE)
        for (int x0 = 0; x0 < columns; x0 += TILE)
            for (int y = y0; y < std::min(rows, y0 + TILE); ++y) {
                const std::uint8_t* from = in + static_cast<std::size_t>(y) * stride;
                std::uint8_t* to = out.data() + static_cast<std::size_t>(y) * BANDS;
                for (int x = x0; x < std::min(columns, x0 + TILE); ++x)
                    std::memcpy(to + static_cast<std::size_t>(x) * out_stride, from + static_cast<std::size_t>(x) * BANDS,
                                BANDS);
            }
    return out;
}

std::vector<std::uint8_t> transpose(const std::uint8_t* in, std::size_t stride, int rows, int columns, int bands) {
    return bands == 4 ? transpose<4>(in, stride, rows, columns) : transpose<3>(in, stride, rows, columns);
}

// The rows of a window along the vertical axis, from every column of `in`, which holds the
// source's rows from `first_row` on.
std::vector<std::uint8_t> resample_rows(const std::uint8_t* in, int first_row, std::size_t stride, int row_bytes,
                                        const Taps& taps, int out_rows) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(out_rows) * static_cast<std::size_t>(row_bytes));
    for (int o = 0; o < out_rows; ++o)
        weigh_rows(in + static_cast<std::size_t>(taps.first[static_cast<std::size_t>(o)] - first_row) * stride, stride,
                   &taps.weights[static_cast<std::size_t>(o) * static_cast<std::size_t>(taps.stride)],
                   taps.count[static_cast<std::size_t>(o)], &out[static_cast<std::size_t>(o) * static_cast<std::size_t>(row_bytes)],
                   row_bytes);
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

} // namespace

Pixels lanczos_window(const std::uint8_t* pixels, int width, int height, int bands, std::size_t stride,
                      int new_width, int new_height, int left, int top, int out_width, int out_height) {
    if (width <= 0 || height <= 0 || (bands != 3 && bands != 4) || new_width <= 0 || new_height <= 0 ||
        out_width <= 0 || out_height <= 0 || left < 0 || top < 0 || left > new_width - out_width ||
        top > new_height - out_height)
        throw std::invalid_argument("lanczos_window: window outside the scaled image");
    const Taps down = taps_for(height, new_height, top, out_height);
    const Taps across = taps_for(width, new_width, left, out_width);

    // Vertical first, over whole rows of bytes, the shape vector units take; then the narrower
    // result is turned on its side so that the horizontal pass runs over rows too. Pillow goes
    // horizontal first: the two orders differ only where a first pass's result is clipped to
    // 0..255, and turning the whole source on its side instead costs a third more time.
    // Only the rows the window reads are premultiplied, into a copy: the caller's pixels stay.
    std::vector<std::uint8_t> premultiplied;
    int first_row = 0;
    const int source_row_bytes = width * bands;
    if (bands == 4) {
        first_row = down.first.front();
        const int last = down.first.back() + down.count.back();
        premultiplied.resize(static_cast<std::size_t>(last - first_row) * static_cast<std::size_t>(source_row_bytes));
        for (int y = first_row; y < last; ++y) {
            std::uint8_t* row =
                &premultiplied[static_cast<std::size_t>(y - first_row) * static_cast<std::size_t>(source_row_bytes)];
            std::memcpy(row, pixels + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(source_row_bytes));
            premultiply(row, static_cast<std::size_t>(width));
        }
        pixels = premultiplied.data();
        stride = static_cast<std::size_t>(source_row_bytes);
    }
    const std::vector<std::uint8_t> down_done =
        resample_rows(pixels, first_row, stride, source_row_bytes, down, out_height);
    const std::vector<std::uint8_t> on_side =
        transpose(down_done.data(), static_cast<std::size_t>(source_row_bytes), out_height, width, bands);
    const int side_row_bytes = out_height * bands;
    const std::vector<std::uint8_t> across_done =
        resample_rows(on_side.data(), 0, static_cast<std::size_t>(side_row_bytes), side_row_bytes, across, out_width);
    Pixels out{out_width, out_height, bands,
               transpose(across_done.data(), static_cast<std::size_t>(side_row_bytes), out_width, out_height, bands)};
    if (bands == 4)
        unpremultiply(out.data.data(), out.data.size() / 4);
    return out;
}

} // namespace images
