#include "covers_floor.h"

#include <vips/vips.h>

#include <atomic>
#include <thread>

namespace bench_support {

int thumbnail_all(const std::vector<std::string>& images, int edge, int threads) {
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    auto work = [&] {
        for (std::size_t i = next++; i < images.size(); i = next++) {
            VipsImage* thumbnail = nullptr;
            // The thumbnailer reads the buffer, never writes it; its signature is just older
            // than const.
            void* bytes = const_cast<char*>(images[i].data());
            if (vips_thumbnail_buffer(bytes, images[i].size(), &thumbnail, edge, "height", edge,
                                      "crop", VIPS_INTERESTING_CENTRE, nullptr) != 0) {
                ++failed;
                continue;
            }
            // The thumbnail is lazy; the app's pipeline ends in pixels in memory, so this does too.
            std::size_t size = 0;
            void* pixels = vips_image_write_to_memory(thumbnail, &size);
            if (pixels == nullptr || vips_image_get_width(thumbnail) != edge ||
                vips_image_get_height(thumbnail) != edge)
                ++failed;
            g_free(pixels);
            g_object_unref(thumbnail);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (auto& t : pool)
        t.join();
    return failed;
}

} // namespace bench_support
