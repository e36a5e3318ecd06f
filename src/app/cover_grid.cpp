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

// The cell of the cover at a position, in scene coordinates.
QRectF cover_cell(int position, int columns) {
    columns = std::max(1, columns);
    return QRectF((position % columns) * COVER_CELL, (position / columns) * COVER_CELL, COVER_CELL,
                  COVER_CELL);
}

// A cover's tooltip: the album's title, and its artist below when the container names one.
// Always marked up, so that a title that looks like markup shows as written.
QString cover_tooltip(const upnp::MediaEntry& album) {
    QString text = QStringLiteral("<qt>") + QString::fromStdString(album.title).toHtmlEscaped();
    if (!album.artist.empty())
        text += QStringLiteral("<br>") + QString::fromStdString(album.artist).toHtmlEscaped();
    return text + QStringLiteral("</qt>");
}

} // namespace

CoverCanvas::CoverCanvas(ControlPoint* window, QWidget* parent) : QGraphicsView(parent), window_(window) {
    setScene(new QGraphicsScene(this));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab and a click give it the focus; the arrow keys then move between covers.
    setFocusPolicy(Qt::StrongFocus);
}

int CoverCanvas::album_at(const QPoint& viewport_position) const {
    for (QGraphicsItem* item : items(viewport_position)) {
        const QVariant position = item->data(TAG_KEY);
        if (position.isValid())
            return position.toInt();
    }
    return -1;
}

void CoverCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int position = album_at(event->position().toPoint());
        if (position >= 0)
            window_->open_cover_album(position);
        event->accept();
        return;
    }
    QGraphicsView::mouseDoubleClickEvent(event);
}

void CoverCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The keyboard goes on from the cover clicked. Without scrolling: the second click of
        // a double-click must land on the same cover.
        const int position = album_at(event->position().toPoint());
        if (position >= 0) {
            window_->cover_focus = position;
            viewport()->update();
        }
    }
    if (event->button() == Qt::RightButton) {
        const int position = album_at(event->position().toPoint());
        if (position >= 0)
            window_->cover_album_right_click(event->globalPosition().toPoint(), position);
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void CoverCanvas::wheelEvent(QWheelEvent* event) {
    window_->cover_mousewheel(event->angleDelta().y());
    event->accept();
}

void CoverCanvas::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    window_->cover_canvas_resized();
}

void CoverCanvas::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left: window_->move_cover_focus(-1, 0); break;
    case Qt::Key_Right: window_->move_cover_focus(1, 0); break;
    case Qt::Key_Up: window_->move_cover_focus(0, -1); break;
    case Qt::Key_Down: window_->move_cover_focus(0, 1); break;
    default: QGraphicsView::keyPressEvent(event); return;
    }
    event->accept();
}

void CoverCanvas::focusInEvent(QFocusEvent* event) {
    QGraphicsView::focusInEvent(event);
    // The keyboard starts on the first cover in view; nothing scrolls under the pointer of a
    // click that gave the focus.
    const int count = window_->cover_count();
    if (window_->cover_focus < 0 && count > 0) {
        const int top_row = static_cast<int>(std::ceil(mapToScene(0, 0).y() / COVER_CELL));
        window_->cover_focus = std::clamp(top_row * std::max(1, window_->cover_grid_columns), 0, count - 1);
    }
    viewport()->update();
}

void CoverCanvas::focusOutEvent(QFocusEvent* event) {
    QGraphicsView::focusOutEvent(event);
    viewport()->update();
}

void CoverCanvas::drawForeground(QPainter* painter, const QRectF&) {
    const int position = window_->cover_focus;
    if (!hasFocus() || position < 0 || position >= window_->cover_count())
        return;
    constexpr int FRAME_WIDTH = 3; // inside the cell's padding, around the cover
    const QRectF cover = cover_cell(position, window_->cover_grid_columns)
                             .adjusted(COVER_PADDING, COVER_PADDING, -COVER_PADDING, -COVER_PADDING);
    painter->setPen(QPen(palette().color(QPalette::Highlight), FRAME_WIDTH));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(cover.adjusted(-FRAME_WIDTH, -FRAME_WIDTH, FRAME_WIDTH, FRAME_WIDTH));
}

void ControlPoint::set_cover_focus(int position) {
    if (position < 0 || position >= cover_count())
        return;
    cover_focus = position;
    cover_canvas->ensureVisible(cover_cell(position, cover_grid_columns), 0, 0);
    cover_canvas->viewport()->update();
}

void ControlPoint::move_cover_focus(int columns, int rows) {
    const int count = cover_count();
    if (count == 0)
        return;
    if (cover_focus < 0) {
        set_cover_focus(0);
        return;
    }
    const int width = std::max(1, cover_grid_columns);
    int target = cover_focus + columns + rows * width;
    if (columns != 0)
        target = std::clamp(target, 0, count - 1);
    else if (target >= count && cover_focus / width < (count - 1) / width)
        target = count - 1; // down into a shorter last row
    if (target >= 0 && target < count)
        set_cover_focus(target);
}

void ControlPoint::make_cover_view(QWidget* pane) {
    cover_frame = new QWidget;
    auto* row = new QHBoxLayout(cover_frame);
    row->setContentsMargins(0, 0, 0, 0);
    cover_canvas = new CoverCanvas(this, cover_frame);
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
    cover_focus = cover_canvas->hasFocus() && cover_count() > 0 ? 0 : -1;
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
    if (first_build || columns != cover_grid_columns) {
        for (int i = 0; i < count; ++i) {
            const int x = (i % columns) * COVER_CELL + COVER_PADDING + COVER_SIZE / 2;
            const int y = (i / columns) * COVER_CELL + COVER_PADDING + COVER_SIZE / 2;
            cover_items[static_cast<std::size_t>(i)]->setPos(x, y);
        }
    }
    cover_grid_columns = columns;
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
