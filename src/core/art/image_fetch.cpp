#include "core/art/image_fetch.h"

#include <exception>
#include <memory>
#include <utility>

#include "upnp/protocol.h"

namespace core {

namespace {

// One fetch, shared by its two stages.
struct ImageJob {
    JobRunner& jobs;
    QObject* context;
    ImageRequest request;
    std::function<void(const ImageResult&)> done;

    bool wanted() const { return request.kind.is_current(request.token); }
};

using JobPtr = std::shared_ptr<const ImageJob>;

void deliver(const JobPtr& job, ImageResult result) {
    JobRunner::post(job->context, [done = job->done, result = std::move(result)] { done(result); });
}

void fail(const JobPtr& job, ImageEnd end, const std::exception& e) {
    deliver(job, {.end = end, .pixels = {}, .error = e.what()});
}

void decode(const JobPtr& job, const std::string& bytes) {
    if (!job->wanted())
        return;
    ImageResult result{.end = ImageEnd::Decoded, .pixels = {}, .error = {}};
    try {
        result.pixels = job->request.decode(bytes);
    } catch (const std::exception& e) {
        return fail(job, ImageEnd::DecodeFailed, e);
    }
    deliver(job, std::move(result));
}

void download(const JobPtr& job) {
    if (!job->wanted())
        return;
    std::string bytes;
    try {
        const std::string url = job->request.url();
        // Finding the URL may have taken a browse: the request may have moved on meanwhile.
        if (!job->wanted())
            return;
        if (url.empty())
            return deliver(job, {});
        bytes = upnp::http_get(url);
    } catch (const std::exception& e) {
        return fail(job, ImageEnd::DownloadFailed, e);
    }
    // The bytes wait for a decoder on a lane of their own, so a slow decode never holds up the
    // downloads behind it.
    job->jobs.run(JobRunner::Lane::Decode, [job, bytes = std::move(bytes)] { decode(job, bytes); });
}

} // namespace

void fetch_image(JobRunner& jobs, QObject* context, ImageRequest request,
                 std::function<void(const ImageResult&)> done) {
    auto job = std::make_shared<const ImageJob>(
        ImageJob{jobs, context, std::move(request), std::move(done)});
    jobs.run(JobRunner::Lane::Art, [job] { download(job); });
}

} // namespace core
