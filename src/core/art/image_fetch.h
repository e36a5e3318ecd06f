#pragma once

// The one path every picture of the window takes: its URL found and its bytes downloaded on the
// art lane, decoded and resampled on the decode lane, the pixels (or why there are none) posted
// back to the GUI thread. A request whose kind has moved on is dropped before each stage, so a
// picture nobody wants any more costs neither a download nor a decode.

#include <QObject>

#include <functional>
#include <string>

#include "core/jobs/job_runner.h"
#include "images/images.h"

namespace core {

// How a fetch ended.
enum class ImageEnd {
    Decoded,        // pixels holds the picture
    NoUrl,          // there was nothing to download
    DownloadFailed, // error says why
    DecodeFailed,   // error says why
};

struct ImageResult {
    ImageEnd end = ImageEnd::NoUrl;
    images::Pixels pixels;
    std::string error;
};

struct ImageRequest {
    RequestKind kind;
    RequestKind::Token token = 0;
    // On the art lane: the picture's URL, "" when there is none. A throw is a failed download.
    std::function<std::string()> url;
    // On the decode lane: the downloaded bytes as pixels. A throw is a failed decode.
    std::function<images::Pixels(const std::string& bytes)> decode;
};

// Runs request on jobs and calls done on context's thread with the result, unless the request
// went stale before a stage began (then nothing is called). done checks the token again: the
// kind may move on while the result is on its way.
void fetch_image(JobRunner& jobs, QObject* context, ImageRequest request,
                 std::function<void(const ImageResult&)> done);

} // namespace core
