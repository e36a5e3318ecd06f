#pragma once

// The cover grid: one cover per album of the folder shown, in folder order, grey until its
// cover comes. It asks the cover fetcher for the covers of each display and keeps the cells in
// step with the canvas's width; double-click, Enter and the menu come out as album positions.

#include <QPixmap>
#include <QWidget>

#include <map>
#include <vector>

#include "core/cover_fetcher.h"

class QGraphicsPixmapItem;
class QTimer;

namespace app {

class CoverCanvas;

// Width assumed before the canvas has been laid out on screen.
inline constexpr int COVER_FALLBACK_WIDTH = 800;
// Quiet time after the last resize before the cover grid is rebuilt.
inline constexpr int COVER_RESIZE_DELAY_MS = 100;
// The first build of the cover grid waits for the canvas to get its size on screen.
inline constexpr int COVER_FIRST_BUILD_DELAY_MS = 20;

class CoverGrid : public QWidget {
    Q_OBJECT
  public:
    explicit CoverGrid(core::CoverFetcher& fetcher, QWidget* parent = nullptr);

    CoverCanvas* canvas() const { return canvas_; }
    // Each cell's picture by position: the cover, or the grey placeholder until it comes.
    const std::map<int, QPixmap>& images() const { return images_; }
    int count() const { return static_cast<int>(fetcher_.albums().size()); }
    // The album of a cell (a copy: the display may change under whoever keeps it).
    upnp::MediaEntry album(int position) const {
        return fetcher_.albums()[static_cast<std::size_t>(position)];
    }
    // A rebuild waits for the resizing to stop.
    bool rebuild_pending() const;
    // The debounce in use; a test on a busy machine stretches it, so that steps it means as
    // one burst are not taken for pauses.
    int resize_delay() const { return resize_delay_ms_; }
    void set_resize_delay(int milliseconds) { resize_delay_ms_ = milliseconds; }

    // A new display of these albums: the cells empty at once and fill on the first build.
    void show_albums(core::EntryVector albums);
    // The grid is no longer shown: covers on their way are dropped.
    void stop();
    // Lays the cells out for the canvas's width; the first build of a display starts the fetches.
    void rebuild();

  Q_SIGNALS:
    void album_activated(int position);
    void album_menu_requested(const QPoint& global_position, int position);

  private:
    void resized();
    void wheel_turned(int delta);
    void install(int generation, int position, const images::Pixels& image);

    core::CoverFetcher& fetcher_;
    CoverCanvas* canvas_ = nullptr;
    bool active_ = false;
    std::map<int, QPixmap> images_;
    // The grid's item per position, built for the display `items_generation_` (-1: none), so
    // that installing a cover touches one item, not the whole scene.
    std::vector<QGraphicsPixmapItem*> items_;
    int items_generation_ = -1;
    QTimer* first_build_timer_ = nullptr;
    QTimer* resize_timer_ = nullptr;
    int resize_delay_ms_ = COVER_RESIZE_DELAY_MS;
};

} // namespace app
