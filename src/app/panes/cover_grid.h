#pragma once

// The cover grid: one cover per album of the folder shown, in folder order, grey until its
// cover comes. Only the cells in view, and a screen ahead of the scrolling, are fetched; decoded
// covers are kept in a cache of bounded size, least recently shown out first. Double-click, Enter
// and the menu come out as album positions.

#include <QPixmap>
#include <QWidget>

#include <cstddef>
#include <list>
#include <unordered_map>
#include <vector>

#include "core/art/cover_fetcher.h"

class QTimer;

namespace app {

class CoverCanvas;

// Width assumed before the canvas has been laid out on screen.
inline constexpr int COVER_FALLBACK_WIDTH = 800;
// Quiet time after the last resize before the cover grid is rebuilt.
inline constexpr int COVER_RESIZE_DELAY_MS = 100;
// The first build of the cover grid waits for the canvas to get its size on screen.
inline constexpr int COVER_FIRST_BUILD_DELAY_MS = 20;
// Decoded covers kept: 64 MiB hold about 650 covers of 160 px (100 KiB each), or about 290 at
// 150 % scaling — several screens of a full-screen grid — however large the folder.
inline constexpr std::size_t COVER_CACHE_BYTES = std::size_t{64} << 20;

class CoverGrid : public QWidget {
    Q_OBJECT
  public:
    explicit CoverGrid(core::CoverFetcher& fetcher, QWidget* parent = nullptr);

    CoverCanvas* canvas() const { return canvas_; }
    int count() const { return static_cast<int>(fetcher_.albums().size()); }
    // The album of a cell (a copy: the display may change under whoever keeps it).
    upnp::MediaEntry album(int position) const {
        return fetcher_.albums()[static_cast<std::size_t>(position)];
    }
    // What a cell shows: its cover when it is in the cache, else the grey placeholder.
    QPixmap picture(int position) const;
    // The album's title, and its artist below when the container names one.
    QString tooltip(int position) const;
    bool has_cover(int position) const { return cache_.count(position) > 0; }
    const QPixmap& placeholder() const { return placeholder_; }
    std::size_t cached_covers() const { return cache_.size(); }
    std::size_t cache_bytes() const { return cache_bytes_; }
    void set_cache_budget(std::size_t bytes) { cache_budget_ = bytes; }
    // A rebuild waits for the resizing to stop.
    bool rebuild_pending() const;
    // The debounce in use; a test on a busy machine stretches it, so that steps it means as
    // one burst are not taken for pauses.
    int resize_delay() const { return resize_delay_ms_; }
    void set_resize_delay(int milliseconds) { resize_delay_ms_ = milliseconds; }
    bool show_titles() const;

  public Q_SLOTS:
    // A new display of these albums: the cells empty at once and fill on the first build.
    void show_albums(core::AlbumList albums);
    // The grid is no longer shown: covers on their way are dropped.
    void stop();
    // Lays the cells out for the canvas's width and asks for the covers in view.
    void rebuild();
    // Album title and artist under each cover.
    void set_show_titles(bool show);

  Q_SIGNALS:
    void album_activated(int position);
    void album_menu_requested(const QPoint& global_position, int position);

  private:
    struct Cached {
        QPixmap pixmap;
        std::list<int>::iterator use;
    };
    void resized();
    void wheel_turned(int delta);
    // Asks for the covers of the cells in view, then those a screen ahead of the scrolling.
    void want_visible();
    void install(int generation, int position, const images::Pixels& image);
    void clear_cache();
    // Lets the least recently shown covers go until the cache is within its budget; the cells
    // in view keep theirs.
    void trim_cache();
    // The cell was shown: its cover goes last out of the cache.
    void touch(int position);

    core::CoverFetcher& fetcher_;
    CoverCanvas* canvas_ = nullptr;
    bool active_ = false;
    int built_generation_ = -1; // the display whose first build has run
    int last_top_ = 0;          // where the last look at the cells in view was scrolled to
    bool scrolling_down_ = true;
    QPixmap placeholder_;
    std::unordered_map<int, Cached> cache_;
    std::list<int> uses_; // cached positions, most recently shown first
    std::size_t cache_bytes_ = 0;
    std::size_t cache_budget_ = COVER_CACHE_BYTES;
    QTimer* first_build_timer_ = nullptr;
    QTimer* resize_timer_ = nullptr;
    int resize_delay_ms_ = COVER_RESIZE_DELAY_MS;
};

} // namespace app
