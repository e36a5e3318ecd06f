#include "core/art/art_loader.h"

#include "core/art/image_fetch.h"

namespace core {

ArtLoader::ArtLoader(JobRunner& jobs, QObject* parent) : QObject(parent), jobs_(jobs) {}

void ArtLoader::load(const std::string& url, int box_pixels) {
    url_ = url;
    const auto token = request_.start();
    Q_EMIT loading(!url.empty());
    if (url.empty())
        return;
    ImageRequest request{
        .kind = request_,
        .token = token,
        .url = [url] { return url; },
        // Shrunk off the GUI thread, which only gets the small result.
        .decode =
            [box_pixels](const std::string& bytes) {
                return images::to_pixels(
                    images::shrink_to_fit(images::decode_image(bytes), box_pixels));
            },
    };
    fetch_image(jobs_, this, std::move(request),
                [this, token, url](const ImageResult& result) { fetched(token, url, result); });
}

void ArtLoader::fetched(RequestKind::Token token, const std::string& url,
                        const ImageResult& result) {
    if (result.end == ImageEnd::DownloadFailed) {
        // The line is printed even when another track is shown by now.
        Q_EMIT diagnostic("Album art download error: " + result.error);
        if (request_.is_current(token))
            Q_EMIT missing();
        return;
    }
    // Art fetched for a track shown before this one is dropped.
    if (!request_.is_current(token) || url_ != url)
        return;
    if (result.end != ImageEnd::Decoded) {
        const std::string why = result.error.empty() ? "the image cannot be decoded" : result.error;
        Q_EMIT diagnostic("Album art display error: " + why);
        Q_EMIT missing();
        return;
    }
    Q_EMIT shown(result.pixels);
}

} // namespace core
