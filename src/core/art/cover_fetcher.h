#pragma once

// Fetches the cover grid's covers: a few downloads at once, then one decode per core, in the
// order the grid wants them (the cells in view first, then those ahead of the scrolling). A cell
// nobody wants any more before its fetch began is not fetched. Each display of the grid is a
// request of its own; covers of a display that has been replaced are dropped, and a rebuild of
// the same display fetches only what neither came nor is coming (a resize moves the covers, it
// does not fetch them again).

#include <QObject>

#include <cstddef>
#include <deque>
#include <vector>

#include "core/art/image_fetch.h"
#include "core/art/image_meta.h"
#include "core/browse/entries.h"
#include "core/devices/device_handle.h"
#include "core/jobs/job_runner.h"

namespace core {

// Covers fetched or decoded at once. A fetched cover's bytes wait for one of the two decoders:
// sixteen keep the downloads ahead of them, where starting every album of a large folder at
// once held hundreds of downloaded images in memory (480 MB for 1,000 albums).
inline constexpr int COVER_FETCHES_AT_ONCE = 16;

class CoverFetcher : public QObject {
    Q_OBJECT

  public:
    // Covers come from the albums' own art, else from the first child with art, browsed on the
    // server this handle holds when the fetch runs.
    CoverFetcher(JobRunner& jobs, DeviceHandle server, QObject* parent = nullptr);

    // A new display of these albums; every cover of an older display is dropped. Returns its
    // generation, which cover_ready carries.
    int show(AlbumList albums);
    // No display: covers on their way are dropped.
    void clear();
    // A build of the grid of the current display, with covers of edge pixels: covers that
    // failed before may be tried again.
    void build(int edge);
    // The cells whose covers are wanted now, most wanted first: they replace the ones waiting
    // before. Covers neither shown nor on their way are fetched, in this order.
    void want(const std::vector<int>& positions);
    // The grid let that cover go (its cache was full): fetched again when next wanted.
    void forget(int position);

    int generation() const { return generation_; }
    const AlbumList& albums() const { return albums_; }
    int builds() const { return builds_; }              // builds so far, of any display
    int running() const { return running_; }            // fetches on their way, of this display
    int on_their_way() const;                           // the same, counted cover by cover
    bool shown(int position) const;                     // its cover came
    std::size_t cells() const { return cells_.size(); } // 0 until the display's first build
    int fetches_started() const { return started_; }    // of this display

  Q_SIGNALS:
    // A cover of the current display, squared to the edge asked for.
    void cover_ready(int generation, int position, const images::Pixels& pixels);

  private:
    struct Cell {
        bool shown = false; // its cover came
        int fetching = -1;  // the build whose fetch is on its way, or -1
        int failed = -1;    // the build whose fetch ended without a cover, or -1
    };
    void start_fetches();
    void fetch(int position, const upnp::MediaEntry& album, int build);
    void fetched(RequestKind::Token token, int position, int build, const ImageResult& result);
    void arrived(RequestKind::Token token, int position, const images::Pixels& pixels);
    // The fetch a build started for that position has ended without a cover.
    void fetch_failed(RequestKind::Token token, int position, int build);

    JobRunner& jobs_;
    DeviceHandle server_;
    RequestKind request_;
    RequestKind::Token token_ = 0; // of the current display
    int generation_ = 0;           // displays so far
    AlbumList albums_;
    std::vector<Cell> cells_;
    bool built_ = false; // the current display has had its first build
    int edge_ = 0;
    int builds_ = 0;
    int running_ = 0;
    int started_ = 0;
    std::deque<int> waiting_; // wanted cells whose fetch has not begun, most wanted first
};

} // namespace core
