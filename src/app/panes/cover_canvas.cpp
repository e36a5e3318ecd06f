#include "app/panes/cover_canvas.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace app {

CoverCanvas::CoverCanvas(QWidget* parent) : QGraphicsView(parent) {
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
            emit album_activated(position);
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
            focus_ = position;
            viewport()->update();
        }
    }
    if (event->button() == Qt::RightButton) {
        const int position = album_at(event->position().toPoint());
        if (position >= 0)
            emit album_menu_requested(event->globalPosition().toPoint(), position);
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void CoverCanvas::wheelEvent(QWheelEvent* event) {
    emit wheel_turned(event->angleDelta().y());
    event->accept();
}

void CoverCanvas::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    emit resized();
}

void CoverCanvas::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        move_focus(-1, 0);
        break;
    case Qt::Key_Right:
        move_focus(1, 0);
        break;
    case Qt::Key_Up:
        move_focus(0, -1);
        break;
    case Qt::Key_Down:
        move_focus(0, 1);
        break;
    default:
        QGraphicsView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CoverCanvas::focusInEvent(QFocusEvent* event) {
    QGraphicsView::focusInEvent(event);
    // The keyboard starts on the first cover in view; nothing scrolls under the pointer of a
    // click that gave the focus.
    if (focus_ < 0 && count_ > 0) {
        const int top_row = static_cast<int>(std::ceil(mapToScene(0, 0).y() / COVER_CELL));
        focus_ = std::clamp(top_row * std::max(1, columns_), 0, count_ - 1);
    }
    viewport()->update();
}

void CoverCanvas::focusOutEvent(QFocusEvent* event) {
    QGraphicsView::focusOutEvent(event);
    viewport()->update();
}

void CoverCanvas::drawForeground(QPainter* painter, const QRectF&) {
    const int position = focus_;
    if (!hasFocus() || position < 0 || position >= count_)
        return;
    constexpr int FRAME_WIDTH = 3; // inside the cell's padding, around the cover
    const QRectF cover =
        cell(position, columns_)
            .adjusted(COVER_PADDING, COVER_PADDING, -COVER_PADDING, -COVER_PADDING);
    painter->setPen(QPen(palette().color(QPalette::Highlight), FRAME_WIDTH));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(cover.adjusted(-FRAME_WIDTH, -FRAME_WIDTH, FRAME_WIDTH, FRAME_WIDTH));
}

QRectF CoverCanvas::cell(int position, int columns) {
    columns = std::max(1, columns);
    return QRectF((position % columns) * COVER_CELL, (position / columns) * COVER_CELL, COVER_CELL,
                  COVER_CELL);
}

void CoverCanvas::set_grid(int count, int columns) {
    count_ = count;
    columns_ = columns;
}

void CoverCanvas::restart_focus() {
    focus_ = hasFocus() && count_ > 0 ? 0 : -1;
}

void CoverCanvas::set_focus_position(int position) {
    if (position < 0 || position >= count_)
        return;
    focus_ = position;
    ensureVisible(cell(position, columns_), 0, 0);
    viewport()->update();
}

void CoverCanvas::move_focus(int columns, int rows) {
    if (count_ == 0)
        return;
    if (focus_ < 0) {
        set_focus_position(0);
        return;
    }
    const int width = std::max(1, columns_);
    int target = focus_ + columns + rows * width;
    if (columns != 0)
        target = std::clamp(target, 0, count_ - 1);
    else if (target >= count_ && focus_ / width < (count_ - 1) / width)
        target = count_ - 1; // down into a shorter last row
    if (target >= 0 && target < count_)
        set_focus_position(target);
}

} // namespace app
