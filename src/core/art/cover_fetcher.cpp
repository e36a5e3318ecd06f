#include "core/art/cover_fetcher.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/report/failures.h"
#include "upnp/content_directory.h"
#include "upnp/protocol.h"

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
    // Every end without a cover is reported, so that a later build may try that cover again.
    auto failed = [this, token, position, build] {
        JobRunner::post(this,
                        [this, token, position, build] { fetch_failed(token, position, build); });
    };
    jobs_.run(JobRunner::Lane::Art, [this, token, kind = request_, server = server_, position,
                                     album, edge = edge_, failed] {
        if (!kind.is_current(token))
            return;
        std::string bytes;
        try {
            const std::string url = cover_art_url(album, server);
            if (url.empty() || !kind.is_current(token))
                return failed();
            bytes = upnp::http_get(url);
        } catch (const std::exception& e) {
            log_failure("Cover download", e.what());
            return failed();
        }
        jobs_.run(JobRunner::Lane::Decode,
                  [this, token, kind, position, edge, failed, bytes = std::move(bytes)] {
                      if (!kind.is_current(token))
                          return;
                      images::Pixels pixels;
                      try {
                          pixels = images::to_pixels(
                              images::square_cover_image(images::decode_image(bytes, edge), edge));
                      } catch (const std::exception& e) {
                          log_failure("Cover image", e.what());
                          return failed();
                      }
                      JobRunner::post(this, [this, token, position, pixels = std::move(pixels)] {
                          arrived(token, position, pixels);
                      });
                  });
    });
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
