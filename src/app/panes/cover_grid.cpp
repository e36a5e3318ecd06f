/*
 * Feeds the canvas with covers from the fetcher and keeps the decoded ones in a
 * least-recently-used cache keyed by position. show_albums() empties everything and starts a short
 * timer; rebuild() then fixes the columns and decode size, and want_visible() requests what is
 * missing. Finished covers return through install(), which stores them, trims the cache and
 * repaints the cell. The fetcher's generation number ties requests and results to one display, and
 * the active flag turns late events away once the grid is stopped.
 */
#include "app/panes/cover_grid.h"

#include <QHBoxLayout>
#include <QImage>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/panes/cover_canvas.h"
#include "app/widgets/pixmaps.h"
#include "app/widgets/texts.h"

namespace app {

namespace {

// A cover's tooltip: the album's title, and its artist below when the container names one.
// Always marked up, so that a title that looks like markup shows as written.
QString cover_tooltip(const upnp::MediaEntry& album) {
    QString text = QStringLiteral("<qt>") + qt(album.title).toHtmlEscaped();
    if (!album.artist.empty())
        text += QStringLiteral("<br>") + qt(album.artist).toHtmlEscaped();
    return text + QStringLiteral("</qt>");
}

QPixmap placeholder_cover() {
    QImage grey(COVER_SIZE, COVER_SIZE, QImage::Format_RGB888);
    grey.fill(QColor(225, 225, 225));
    return QPixmap::fromImage(grey);
}

QTimer* single_shot_timer(QObject* owner) {
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    // A coarse timer (QTimer's default) may fire up to 5 % early, before a debounce has run out.
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

std::size_t bytes_of(const QPixmap& pixmap) {
    // Counts the pixels stored, not points: 160 by 160 at 32 bits is 102,400 bytes. Depths under 8
    // bits count as one byte a pixel, so the division never gives zero.
    return static_cast<std::size_t>(pixmap.width()) * static_cast<std::size_t>(pixmap.height()) *
           static_cast<std::size_t>(std::max(8, pixmap.depth()) / 8);
}

} // namespace

CoverGrid::CoverGrid(core::CoverFetcher& fetcher, QWidget* parent)
    : QWidget(parent), fetcher_(fetcher), placeholder_(placeholder_cover()) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    canvas_ = new CoverCanvas(this);
    row->addWidget(canvas_);
    canvas_->set_source({
        [this](int position) {
            // Painting is what renews a cover's place in the cache; picture() called from
            // elsewhere leaves the order alone.
            touch(position);
            return picture(position);
        },
        [this](int position) { return tooltip(position); },
        [this](int position) {
            const upnp::MediaEntry& album = fetcher_.albums()[std::size_t(position)];
            return std::pair{qt(album.title), qt(album.artist)};
        },
    });
    connect(canvas_, &CoverCanvas::album_activated, this, &CoverGrid::album_activated);
    connect(canvas_, &CoverCanvas::album_menu_requested, this, &CoverGrid::album_menu_requested);
    connect(canvas_, &CoverCanvas::wheel_turned, this, &CoverGrid::wheel_turned);
    connect(canvas_, &CoverCanvas::resized, this, &CoverGrid::resized);
    connect(canvas_, &CoverCanvas::scrolled, this, &CoverGrid::want_visible);
    connect(&fetcher_, &core::CoverFetcher::cover_ready, this, &CoverGrid::install);
    first_build_timer_ = single_shot_timer(this);
    connect(first_build_timer_, &QTimer::timeout, this, &CoverGrid::rebuild);
    resize_timer_ = single_shot_timer(this);
    connect(resize_timer_, &QTimer::timeout, this, &CoverGrid::rebuild);
}

bool CoverGrid::rebuild_pending() const {
    return resize_timer_->isActive();
}

bool CoverGrid::show_titles() const {
    return canvas_->show_titles();
}

void CoverGrid::set_show_titles(bool show) {
    canvas_->set_show_titles(show);
    want_visible();
}

QString CoverGrid::tooltip(int position) const {
    return cover_tooltip(fetcher_.albums()[static_cast<std::size_t>(position)]);
}

QPixmap CoverGrid::picture(int position) const {
    const auto found = cache_.find(position);
    return found == cache_.end() ? placeholder_ : found->second.pixmap;
}

void CoverGrid::show_albums(core::AlbumList albums) {
    active_ = true;
    fetcher_.show(std::move(albums));
    // Marks the new display as not built. The scroll to the top below can emit scrolled(), and
    // want_visible() has to hold back until rebuild() has set the layout.
    built_generation_ = -1;
    // The cache knows positions, not albums, so old covers would appear under the new titles.
    clear_cache();
    // Keeps the previous column count until rebuild() measures the width. It must precede
    // restart_focus(), which reads the count.
    canvas_->set_grid(count(), canvas_->columns());
    canvas_->verticalScrollBar()->setValue(0);
    canvas_->restart_focus();
    first_build_timer_->start(COVER_FIRST_BUILD_DELAY_MS);
}

void CoverGrid::stop() {
    active_ = false;
    first_build_timer_->stop();
    resize_timer_->stop();
    fetcher_.clear();
    clear_cache();
}

void CoverGrid::clear_cache() {
    // These three change together: each cache entry holds an iterator into the use list, and the
    // byte count is their running sum.
    cache_.clear();
    uses_.clear();
    cache_bytes_ = 0;
}

void CoverGrid::resized() {
    // Starting a running timer begins its wait anew, so a drag of many resizes ends in one
    // rebuild.
    if (active_)
        resize_timer_->start(resize_delay_ms_);
}

void CoverGrid::wheel_turned(int delta) {
    if (!active_)
        return;
    // Turning the wheel away from the user gives a positive delta and scrolls up, hence the minus:
    // 240 becomes -2 units, -120 becomes 1.
    const int units = static_cast<int>(std::trunc(-static_cast<double>(delta) / 120.0));
    if (units == 0)
        return;
    // A unit is a tenth of the visible height, so ten units scroll exactly one view: round the
    // whole distance, not each unit.
    QScrollBar* bar = canvas_->verticalScrollBar();
    bar->setValue(bar->value() + units * canvas_->viewport()->height() / 10);
}

void CoverGrid::rebuild() {
    // A direct call or the first build also does the work of a waiting resize, so that one is
    // cancelled.
    resize_timer_->stop();
    if (!active_)
        return;
    int width = canvas_->viewport()->width();
    if (width <= 1)
        width = COVER_FALLBACK_WIDTH;
    const int first_in_view = canvas_->visible_cells().first;
    // The first cell in view was read under the old columns, before this replaces them. If it was
    // 8 in 4 columns and the width is now 900, there are 5 columns and cover 8 sits in row 1, so
    // the bar goes to that row's top.
    canvas_->set_grid(count(), std::max(1, width / COVER_CELL), width);
    // The cover at the top stays in view when the columns change.
    canvas_->verticalScrollBar()->setValue(canvas_->cell(first_in_view).top());
    // Must be set before want_visible(), which otherwise returns at once.
    built_generation_ = fetcher_.generation();
    // Decoded for the screen's pixel density: 160 points are 240 pixels at 150 %.
    fetcher_.build(static_cast<int>(std::lround(COVER_SIZE * canvas_->devicePixelRatioF())));
    want_visible();
}

void CoverGrid::want_visible() {
    if (!active_ || built_generation_ != fetcher_.generation())
        return;
    const int top = canvas_->verticalScrollBar()->value();
    // An unchanged position keeps the last direction, so calls after a rebuild or a title switch
    // still look ahead the same way.
    if (top != last_top_)
        scrolling_down_ = top > last_top_;
    last_top_ = top;
    const auto [first, last] = canvas_->visible_cells();
    // Counted in cells. With 20 to 34 in view this is 15: scrolling down adds 35 to 49, scrolling
    // up adds 19 back to 5.
    const int screen = std::max(1, last - first);
    std::vector<int> wanted;
    wanted.reserve(static_cast<std::size_t>(2 * screen));
    auto want = [&](int position) {
        // Filters the look-ahead at both ends of the list and leaves out covers already cached.
        if (position >= 0 && position < count() && !has_cover(position))
            wanted.push_back(position);
    };
    for (int i = first; i < last; ++i)
        want(i);
    // One screen ahead in the direction of scrolling, nearest first.
    for (int step = 0; step < screen; ++step)
        want(scrolling_down_ ? last + step : first - 1 - step);
    fetcher_.want(wanted);
}

void CoverGrid::touch(int position) {
    const auto found = cache_.find(position);
    // splice() relinks the node without invalidating iterators, so the one stored in the cache
    // entry stays good.
    if (found != cache_.end())
        uses_.splice(uses_.begin(), uses_, found->second.use);
}

void CoverGrid::install(int generation, int position, const images::Pixels& image) {
    // A cover may arrive after the folder has changed or the grid has stopped; its position would
    // then mean another album, or none.
    if (!active_ || generation != fetcher_.generation() || position < 0 || position >= count())
        return;
    QPixmap cover = pixmap_from_pixels(image);
    cover.setDevicePixelRatio(static_cast<qreal>(image.width) / COVER_SIZE); // drawn at 160 points
    const auto found = cache_.find(position);
    if (found != cache_.end()) {
        // A second cover for the same position replaces the first, so the old bytes and list node
        // go before the new ones are added.
        cache_bytes_ -= bytes_of(found->second.pixmap);
        uses_.erase(found->second.use);
        cache_.erase(found);
    }
    uses_.push_front(position);
    // Measured before the move below, which would leave an empty pixmap counting as 0 bytes.
    cache_bytes_ += bytes_of(cover);
    cache_.emplace(position, Cached{std::move(cover), uses_.begin()});
    trim_cache();
    canvas_->update_cell(position);
}

void CoverGrid::trim_cache() {
    const auto [first, last] = canvas_->visible_cells();
    auto use = uses_.end();
    // Walks from the least recently shown end towards the front. When what remains is all in view,
    // the loop ends with the cache still over its budget.
    while (cache_bytes_ > cache_budget_ && use != uses_.begin()) {
        --use;
        const int position = *use;
        if (position >= first && position < last)
            continue; // in view: kept, whatever the budget says
        const auto found = cache_.find(position);
        cache_bytes_ -= bytes_of(found->second.pixmap);
        cache_.erase(found);
        // erase() returns the node after the one removed, so the next step back reaches the next
        // more recent cover.
        use = uses_.erase(use);
        fetcher_.forget(position);
    }
}

} // namespace app
