#include "core/art/art_loader.h"

#include "upnp/protocol.h"

namespace core {

ArtLoader::ArtLoader(JobRunner& jobs, QObject* parent) : QObject(parent), jobs_(jobs) {}

void ArtLoader::load(const std::string& url, int box_pixels) {
    url_ = url;
    const auto token = request_.start();
    Q_EMIT loading(!url.empty());
    if (url.empty())
        return;
    jobs_.run(JobRunner::Lane::Art, [this, token, kind = request_, url, box_pixels] {
        if (!kind.is_current(token))
            return; // another track's art is wanted by now
        std::string bytes;
        try {
            bytes = upnp::http_get(url);
        } catch (const std::exception& e) {
            const std::string line = std::string("Album art download error: ") + e.what();
            JobRunner::post(this, [this, token, line] {
                Q_EMIT diagnostic(line);
                if (request_.is_current(token))
                    Q_EMIT missing();
            });
            return;
        }
        // Decoding and shrinking happen off the GUI thread, which only gets the small result.
        jobs_.run(JobRunner::Lane::Decode,
                  [this, token, kind, url, box_pixels, bytes = std::move(bytes)] {
                      if (!kind.is_current(token))
                          return;
                      std::optional<images::Pixels> fitted;
                      std::string error;
                      try {
                          fitted = images::to_pixels(
                              images::shrink_to_fit(images::decode_image(bytes), box_pixels));
                      } catch (const std::exception& e) {
                          error = e.what();
                          if (error.empty())
                              error = "the image cannot be decoded";
                      }
                      JobRunner::post(this, [this, token, url, fitted = std::move(fitted), error] {
                          fetched(token, url, fitted, error);
                      });
                  });
    });
}

void ArtLoader::fetched(RequestKind::Token token, const std::string& url,
                        const std::optional<images::Pixels>& image,
                        const std::string& display_error) {
    // Art fetched for a track shown before this one is dropped.
    if (!request_.is_current(token) || url_ != url)
        return;
    if (!image || !display_error.empty()) {
        Q_EMIT diagnostic("Album art display error: " + display_error);
        Q_EMIT missing();
        return;
    }
    Q_EMIT shown(*image);
}

} // namespace core
