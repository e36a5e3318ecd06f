#include "core/art/cover_fetcher.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/art/image_fetch.h"
#include "core/report/failures.h"
#include "upnp/content_directory.h"

namespace core {

namespace {

// The album's own art, or the art of the first child that has one, browsed on the server
// chosen at this moment.
std::string cover_art_url(const upnp::MediaEntry& album, const DeviceHandle& server) {
    if (!album.album_art.empty())
        return album.album_art;
    const DevicePtr device = server.load();
    if (!device)
        return {};
    const std::string* url = device->service_url(upnp::CONTENT_SERVICE);
    if (!url)
        return {};
    for (const auto& child : upnp::browse(*url, album.object_id))
        if (!child.album_art.empty())
            return child.album_art;
    return {};
}

} // namespace

CoverFetcher::CoverFetcher(JobRunner& jobs, DeviceHandle server, QObject* parent)
    : QObject(parent), jobs_(jobs), server_(std::move(server)) {
    qRegisterMetaType<images::Pixels>();
}

int CoverFetcher::show(AlbumList albums) {
    token_ = request_.start();
    ++generation_;
    albums_ = std::move(albums);
    cells_.clear();
    built_ = false;
    running_ = 0;
    started_ = 0;
    waiting_.clear();
    return generation_;
}

void CoverFetcher::clear() {
    request_.drop();
    albums_ = {};
    cells_.clear();
    built_ = false;
    running_ = 0;
    started_ = 0;
    waiting_.clear();
}

int CoverFetcher::on_their_way() const {
    return static_cast<int>(
        std::count_if(cells_.begin(), cells_.end(), [](const Cell& c) { return c.fetching >= 0; }));
}

bool CoverFetcher::shown(int position) const {
    return position >= 0 && position < static_cast<int>(cells_.size()) &&
           cells_[static_cast<std::size_t>(position)].shown;
}

void CoverFetcher::build(int edge) {
    ++builds_;
    edge_ = edge;
    if (!built_) {
        cells_.assign(albums_.size(), Cell{});
        built_ = true;
        running_ = 0;
    }
}

void CoverFetcher::want(const std::vector<int>& positions) {
    waiting_.clear();
    const int count = static_cast<int>(cells_.size());
    for (const int position : positions)
        if (position >= 0 && position < count)
            waiting_.push_back(position);
    start_fetches();
}

void CoverFetcher::forget(int position) {
    if (position >= 0 && position < static_cast<int>(cells_.size()))
        cells_[static_cast<std::size_t>(position)].shown = false;
}

void CoverFetcher::start_fetches() {
    while (!waiting_.empty() && running_ < COVER_FETCHES_AT_ONCE) {
        const int position = waiting_.front();
        waiting_.pop_front();
        Cell& cell = cells_[static_cast<std::size_t>(position)];
        // A cover that failed is tried again by a later build only: scrolling back and forth
        // over a broken one must not ask the server for it each time.
        if (cell.shown || cell.fetching >= 0 || cell.failed == builds_)
            continue;
        cell.fetching = builds_;
        ++running_;
        ++started_;
        fetch(position, albums_[static_cast<std::size_t>(position)], builds_);
    }
}

// Two stages on fixed lanes: a few downloads at once, then one decode per core. A cover whose
// display has been replaced is skipped before each stage; every failure keeps the grey
// placeholder, silently.
void CoverFetcher::fetch(int position, const upnp::MediaEntry& album, int build) {
    const auto token = token_;
    ImageRequest request{
        .kind = request_,
        .token = token,
        .url = [album, server = server_] { return cover_art_url(album, server); },
        .decode =
            [edge = edge_](const std::string& bytes) {
                return images::to_pixels(
                    images::square_cover_image(images::decode_image(bytes, edge), edge));
            },
    };
    fetch_image(jobs_, this, std::move(request),
                [this, token, position, build](const ImageResult& result) {
                    fetched(token, position, build, result);
                });
}

void CoverFetcher::fetched(RequestKind::Token token, int position, int build,
                           const ImageResult& result) {
    switch (result.end) {
    case ImageEnd::Decoded:
        return arrived(token, position, result.pixels);
    case ImageEnd::NoUrl:
        break;
    case ImageEnd::DownloadFailed:
        log_failure("Cover download", result.error);
        break;
    case ImageEnd::DecodeFailed:
        log_failure("Cover image", result.error);
        break;
    }
    // Every end without a cover is reported, so that a later build may try that cover again.
    fetch_failed(token, position, build);
}

void CoverFetcher::arrived(RequestKind::Token token, int position, const images::Pixels& pixels) {
    if (!request_.is_current(token) || position < 0 || position >= static_cast<int>(cells_.size()))
        return;
    Cell& cell = cells_[static_cast<std::size_t>(position)];
    if (cell.fetching >= 0)
        --running_;
    cell.shown = true;
    cell.fetching = -1;
    Q_EMIT cover_ready(generation_, position, pixels);
    start_fetches();
}

void CoverFetcher::fetch_failed(RequestKind::Token token, int position, int build) {
    if (!request_.is_current(token) || position < 0 || position >= static_cast<int>(cells_.size()))
        return;
    Cell& cell = cells_[static_cast<std::size_t>(position)];
    if (cell.fetching != build)
        return;
    cell.fetching = -1;
    cell.failed = build;
    --running_;
    // A build that came after this fetch started left the cover to it; it owes that build its
    // own try.
    if (build != builds_)
        waiting_.push_front(position);
    start_fetches();
}

} // namespace core
