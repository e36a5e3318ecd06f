#include "app/panes/cover_grid.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QImage>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/pane_util.h"
#include "app/panes/cover_canvas.h"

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

} // namespace

CoverGrid::CoverGrid(core::CoverFetcher& fetcher, QWidget* parent)
    : QWidget(parent), fetcher_(fetcher) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    canvas_ = new CoverCanvas(this);
    row->addWidget(canvas_);
    connect(canvas_, &CoverCanvas::album_activated, this, &CoverGrid::album_activated);
    connect(canvas_, &CoverCanvas::album_menu_requested, this, &CoverGrid::album_menu_requested);
    connect(canvas_, &CoverCanvas::wheel_turned, this, &CoverGrid::wheel_turned);
    connect(canvas_, &CoverCanvas::resized, this, &CoverGrid::resized);
    connect(&fetcher_, &core::CoverFetcher::cover_ready, this, &CoverGrid::install);
    first_build_timer_ = single_shot_timer(this);
    connect(first_build_timer_, &QTimer::timeout, this, &CoverGrid::rebuild);
    resize_timer_ = single_shot_timer(this);
    connect(resize_timer_, &QTimer::timeout, this, &CoverGrid::rebuild);
}

bool CoverGrid::rebuild_pending() const {
    return resize_timer_->isActive();
}

void CoverGrid::show_albums(core::EntryVector albums) {
    active_ = true;
    fetcher_.show(std::move(albums));
    canvas_->set_grid(count(), canvas_->columns());
    canvas_->restart_focus();
    images_.clear();
    items_.clear();
    items_generation_ = -1;
    canvas_->scene()->clear();
    first_build_timer_->start(COVER_FIRST_BUILD_DELAY_MS);
}

void CoverGrid::stop() {
    active_ = false;
    first_build_timer_->stop();
    resize_timer_->stop();
    fetcher_.clear();
}

void CoverGrid::resized() {
    if (active_)
        resize_timer_->start(resize_delay_ms_);
}

void CoverGrid::wheel_turned(int delta) {
    if (!active_)
        return;
    const int units = static_cast<int>(std::trunc(-static_cast<double>(delta) / 120.0));
    if (units == 0)
        return;
    // A unit is a tenth of the visible height, so ten units scroll exactly one view: round the
    // whole distance, not each unit.
    QScrollBar* bar = canvas_->verticalScrollBar();
    bar->setValue(bar->value() + units * canvas_->viewport()->height() / 10);
}

// The first build of a display makes the items and starts every fetch. A later build of the
// same display (the canvas got its size on screen, or was resized) only moves the items when
// the column count changed, and starts again only the fetches that ended without a cover.
void CoverGrid::rebuild() {
    resize_timer_->stop();
    if (!active_)
        return;
    const int generation = fetcher_.generation();
    int width = canvas_->viewport()->width();
    if (width <= 1)
        width = COVER_FALLBACK_WIDTH;
    const int columns = std::max(1, width / COVER_CELL);
    const core::EntryVector& albums = fetcher_.albums();
    const int cells = count();
    QGraphicsScene* scene = canvas_->scene();
    const bool first_build = items_generation_ != generation || items_.size() != albums.size();
    if (first_build) {
        scene->clear();
        images_.clear();
        items_.assign(albums.size(), nullptr);
        items_generation_ = generation;
        const QPixmap placeholder = placeholder_cover();
        for (int i = 0; i < cells; ++i) {
            images_[i] = placeholder;
            auto* item = scene->addPixmap(placeholder);
            item->setOffset(-COVER_SIZE / 2.0, -COVER_SIZE / 2.0);
            item->setData(CoverCanvas::TAG_KEY, i);
            item->setToolTip(cover_tooltip(albums[static_cast<std::size_t>(i)]));
            items_[static_cast<std::size_t>(i)] = item;
        }
    }
    if (first_build || columns != canvas_->columns()) {
        for (int i = 0; i < cells; ++i) {
            const int x = (i % columns) * COVER_CELL + COVER_PADDING + COVER_SIZE / 2;
            const int y = (i / columns) * COVER_CELL + COVER_PADDING + COVER_SIZE / 2;
            items_[static_cast<std::size_t>(i)]->setPos(x, y);
        }
    }
    canvas_->set_grid(cells, columns);
    const int rows = (cells + columns - 1) / columns;
    const int height = std::max(1, rows * COVER_CELL);
    scene->setSceneRect(0, 0, std::max(width, columns * COVER_CELL), height);
    // Decoded for the screen's pixel density: 160 points are 240 pixels at 150 %.
    fetcher_.build(static_cast<int>(std::lround(COVER_SIZE * canvas_->devicePixelRatioF())));
}

void CoverGrid::install(int generation, int position, const images::Pixels& image) {
    if (generation != items_generation_ || position < 0 ||
        position >= static_cast<int>(items_.size()))
        return;
    QPixmap cover = pixmap_from_pixels(image);
    cover.setDevicePixelRatio(static_cast<qreal>(image.width) / COVER_SIZE); // drawn at 160 points
    images_[position] = cover;
    items_[static_cast<std::size_t>(position)]->setPixmap(cover);
}

} // namespace app
