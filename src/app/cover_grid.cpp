#include "app/control_point.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/cover_canvas.h"

namespace app {

namespace {

// A cover's tooltip: the album's title, and its artist below when the container names one.
// Always marked up, so that a title that looks like markup shows as written.
QString cover_tooltip(const upnp::MediaEntry& album) {
    QString text = QStringLiteral("<qt>") + QString::fromStdString(album.title).toHtmlEscaped();
    if (!album.artist.empty())
        text += QStringLiteral("<br>") + QString::fromStdString(album.artist).toHtmlEscaped();
    return text + QStringLiteral("</qt>");
}

} // namespace

void ControlPoint::make_cover_view(QWidget* pane) {
    cover_frame = new QWidget;
    auto* row = new QHBoxLayout(cover_frame);
    row->setContentsMargins(0, 0, 0, 0);
    cover_canvas = new CoverCanvas(cover_frame);
    connect(cover_canvas, &CoverCanvas::album_activated, this, &ControlPoint::open_cover_album);
    connect(cover_canvas, &CoverCanvas::album_menu_requested, this,
            &ControlPoint::cover_album_right_click);
    connect(cover_canvas, &CoverCanvas::wheel_turned, this, &ControlPoint::cover_mousewheel);
    connect(cover_canvas, &CoverCanvas::resized, this, &ControlPoint::cover_canvas_resized);
    cover_scrollbar = cover_canvas->verticalScrollBar();
    row->addWidget(cover_canvas);
    static_cast<QVBoxLayout*>(pane->layout())->addWidget(cover_frame, 1);
    cover_frame->hide();
}

void ControlPoint::display_cover_view() {
    list_frame->hide();
    if (cover_frame->isHidden())
        cover_frame->show();
    cover_fetcher_->show(browser_->albums());
    cover_canvas->set_grid(cover_count(), cover_canvas->columns());
    cover_canvas->restart_focus();
    cover_images.clear();
    cover_items.clear();
    cover_items_generation = -1;
    cover_canvas->scene()->clear();
    cover_build_timer->start(COVER_FIRST_BUILD_DELAY_MS);
}

void ControlPoint::cover_canvas_resized() {
    if (browser_->state().media_view != core::COVER_VIEW)
        return;
    restart_timer(cover_resize_job, cover_resize_delay_ms, [this] { rebuild_cover_grid(); });
}

void ControlPoint::cover_mousewheel(int delta) {
    if (browser_->state().media_view != core::COVER_VIEW)
        return;
    const int units = static_cast<int>(std::trunc(-static_cast<double>(delta) / 120.0));
    if (units == 0)
        return;
    // A unit is a tenth of the visible height, so ten units scroll exactly one view: round the
    // whole distance, not each unit.
    QScrollBar* bar = cover_canvas->verticalScrollBar();
    bar->setValue(bar->value() + units * cover_canvas->viewport()->height() / 10);
}

QPixmap ControlPoint::create_placeholder_cover() const {
    QImage grey(COVER_SIZE, COVER_SIZE, QImage::Format_RGB888);
    grey.fill(QColor(225, 225, 225));
    return QPixmap::fromImage(grey);
}

// The first build of a display makes the items and starts every fetch. A later build of the
// same display (the canvas got its size on screen, or was resized) only moves the items when
// the column count changed, and starts again only the fetches that ended without a cover.
void ControlPoint::rebuild_cover_grid() {
    cover_resize_job = nullptr;
    if (browser_->state().media_view != core::COVER_VIEW || !browser_->state().album_view_available)
        return;
    const int generation = cover_fetcher_->generation();
    int width = cover_canvas->viewport()->width();
    if (width <= 1)
        width = COVER_FALLBACK_WIDTH;
    const int columns = std::max(1, width / COVER_CELL);
    const core::EntryVector& albums = cover_fetcher_->albums();
    const int count = static_cast<int>(albums.size());
    QGraphicsScene* scene = cover_canvas->scene();
    const bool first_build =
        cover_items_generation != generation || cover_items.size() != albums.size();
    if (first_build) {
        scene->clear();
        cover_images.clear();
        cover_items.assign(albums.size(), nullptr);
        cover_items_generation = generation;
        const QPixmap placeholder = create_placeholder_cover();
        for (int i = 0; i < count; ++i) {
            cover_images[i] = placeholder;
            auto* item = scene->addPixmap(placeholder);
            item->setOffset(-COVER_SIZE / 2.0, -COVER_SIZE / 2.0);
            item->setData(CoverCanvas::TAG_KEY, i);
            item->setToolTip(cover_tooltip(albums[static_cast<std::size_t>(i)]));
            cover_items[static_cast<std::size_t>(i)] = item;
        }
    }
    if (first_build || columns != cover_canvas->columns()) {
        for (int i = 0; i < count; ++i) {
            const int x = (i % columns) * COVER_CELL + COVER_PADDING + COVER_SIZE / 2;
            const int y = (i / columns) * COVER_CELL + COVER_PADDING + COVER_SIZE / 2;
            cover_items[static_cast<std::size_t>(i)]->setPos(x, y);
        }
    }
    cover_canvas->set_grid(count, columns);
    const int rows = (count + columns - 1) / columns;
    const int height = std::max(1, rows * COVER_CELL);
    scene->setSceneRect(0, 0, std::max(width, columns * COVER_CELL), height);
    // Decoded for the screen's pixel density: 160 points are 240 pixels at 150 %.
    cover_fetcher_->build(
        static_cast<int>(std::lround(COVER_SIZE * cover_canvas->devicePixelRatioF())));
}

void ControlPoint::open_cover_album(int position) {
    if (position < 0 || position >= cover_count())
        return;
    const upnp::MediaEntry album = cover_fetcher_->albums()[static_cast<std::size_t>(position)];
    browser_->open_album(album);
}

void ControlPoint::install_cover_image(int generation, int position, const images::Pixels& image) {
    if (generation != cover_items_generation || position < 0 ||
        position >= static_cast<int>(cover_items.size()))
        return;
    QPixmap cover = pixmap_from_pixels(image);
    cover.setDevicePixelRatio(static_cast<qreal>(image.width) / COVER_SIZE); // drawn at 160 points
    cover_images[position] = cover;
    cover_items[static_cast<std::size_t>(position)]->setPixmap(cover);
}

} // namespace app
