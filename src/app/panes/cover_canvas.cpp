/*
 * Lays covers out in fixed-size cells and paints those in view, without a widget per cover. One
 * mapping from position to rectangle, built on the column count and the cell height, serves
 * painting, hit testing, scrolling and keyboard movement alike. set_grid() must come before
 * anything that relies on the count or columns; it also sets the scroll range. Pictures and texts
 * are pulled through the source callbacks during painting, while user input either moves the
 * focused cover here or leaves as a signal. Scroll bar movement ends in scrollContentsBy(), which
 * repaints and announces it.
 */
#include "app/panes/cover_canvas.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

#include "app/panes/cover_accessible.h"

namespace app {

namespace {
constexpr int FRAME_WIDTH = 3; // the keyboard's frame: inside the cell's padding, around the cover
constexpr int CAPTION_LINES = 2; // title, then artist
} // namespace

CoverCanvas::CoverCanvas(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport's width, and with it the number of
    // columns that fit.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Tab and a click give it the focus; the arrow keys then move between covers.
    setFocusPolicy(Qt::StrongFocus);
    // As the initializer of a function-local static, the install runs once per process, however
    // many canvases are made.
    static const bool accessible = (QAccessible::installFactory(&cover_canvas_accessible), true);
    (void)accessible;
}

std::pair<QString, QString> CoverCanvas::caption(int position) const {
    // Positions out of range give a pair of empty strings, so the source is asked just for covers
    // in the grid.
    if (position < 0 || position >= count_ || !source_.caption)
        return {};
    return source_.caption(position);
}

void CoverCanvas::tell_focus() const {
    if (!QAccessible::isActive() || !hasFocus() || focus_ < 0)
        return;
    QAccessibleEvent event(const_cast<CoverCanvas*>(this), QAccessible::Focus);
    // The child index is the grid position itself, so the accessible list has to number its items
    // in the same order.
    event.setChild(focus_);
    QAccessible::updateAccessibility(&event);
}

int CoverCanvas::cell_height() const {
    return COVER_CELL + (show_titles_ ? CAPTION_LINES * fontMetrics().height() : 0);
}

int CoverCanvas::top() const {
    return verticalScrollBar()->value();
}

QRect CoverCanvas::cell(int position) const {
    // In 4 columns without titles, position 6 is column 2 of row 1, so its cell starts at (360,
    // 180).
    const int columns = std::max(1, columns_);
    return QRect((position % columns) * COVER_CELL, (position / columns) * cell_height(),
                 COVER_CELL, cell_height());
}

QRect CoverCanvas::cover_rect(int position) const {
    const QRect c = cell(position);
    return QRect(c.left() + COVER_PADDING, c.top() + COVER_PADDING, COVER_SIZE, COVER_SIZE);
}

QPoint CoverCanvas::viewport_point(int position) const {
    return cover_rect(position).center() - QPoint(0, top());
}

QSize CoverCanvas::content_size() const {
    const int columns = std::max(1, columns_);
    // Rounds up so that a part-filled last row counts: 10 covers in 4 columns give 13 / 4 = 3
    // rows.
    const int rows = (count_ + columns - 1) / columns;
    return QSize(std::max(width_, columns * COVER_CELL), std::max(1, rows * cell_height()));
}

std::pair<int, int> CoverCanvas::visible_cells() const {
    if (count_ == 0)
        return {0, 0};
    const int columns = std::max(1, columns_);
    const int height = cell_height();
    const int first_row = top() / height;
    // The last visible pixel decides, hence the -1. With 180-pixel rows, top 0 and height 360 give
    // 359 / 180 = 1, so two rows and not a third. From top 200 with height 500 the rows are 1 to
    // 3, or positions 4 to 15 in 4 columns, cut to the count.
    const int last_row = (top() + std::max(1, viewport()->height()) - 1) / height;
    return {std::min(count_, first_row * columns), std::min(count_, (last_row + 1) * columns)};
}

int CoverCanvas::album_at(const QPoint& viewport_position) const {
    const QPoint at = viewport_position + QPoint(0, top());
    if (at.x() < 0 || at.y() < 0)
        return -1;
    const int column = at.x() / COVER_CELL;
    // Right of the last column the formula below would yield a position in the next row: column 4
    // of 4 in row 0 gives 4.
    if (column >= std::max(1, columns_))
        return -1;
    const int position = (at.y() / cell_height()) * std::max(1, columns_) + column;
    // Only the cover itself answers, not the padding around it.
    return position < count_ && cover_rect(position).contains(at) ? position : -1;
}

void CoverCanvas::set_grid(int count, int columns, int width) {
    count_ = count;
    columns_ = std::max(1, columns);
    width_ = width > 0 ? width : viewport()->width();
    // A focus beyond the new end is dropped, not moved to the last cover; the next focus-in or
    // arrow key picks a new one.
    if (focus_ >= count_)
        focus_ = -1;
    update_scroll_range();
    viewport()->update();
}

void CoverCanvas::set_show_titles(bool show) {
    if (show == show_titles_)
        return;
    // The cell at the top stays at the top.
    const int first = visible_cells().first;
    // This changes cell_height(), so the top cell had to be read before it. The range must grow
    // before setValue(), which clamps to it: with 16-pixel text lines, row 5 moves from 900 to
    // 1060.
    show_titles_ = show;
    update_scroll_range();
    verticalScrollBar()->setValue(cell(first).top());
    viewport()->update();
    // Sent even when the bar's value stays the same, as it does at 0: taller or shorter rows still
    // change which cells are in view.
    Q_EMIT scrolled();
}

void CoverCanvas::update_scroll_range() {
    QScrollBar* bar = verticalScrollBar();
    const int visible = viewport()->height();
    bar->setPageStep(visible);
    bar->setSingleStep(COVER_CELL / 4);
    // The maximum puts the content's last pixel at the viewport's bottom. If a smaller range
    // pushes the value down, the bar moves and scrolled() goes out from there.
    bar->setRange(0, std::max(0, content_size().height() - visible));
}

void CoverCanvas::update_cell(int position) {
    const QRect shown = cell(position).translated(0, -top());
    if (shown.intersects(viewport()->rect()))
        viewport()->update(shown);
}

void CoverCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const auto [first, last] = visible_cells();
    const QRect dirty = event->rect();
    const int y_offset = -top();
    for (int i = first; i < last; ++i) {
        const QRect shown = cell(i).translated(0, y_offset);
        // A repaint of one cell, as from update_cell(), asks the source for the cells it touches
        // and no others.
        if (!shown.intersects(dirty))
            continue;
        const QRect cover = cover_rect(i).translated(0, y_offset);
        if (source_.picture)
            painter.drawPixmap(cover, source_.picture(i));
        if (show_titles_ && source_.caption) {
            const auto [title, artist] = source_.caption(i);
            const QFontMetrics metrics = fontMetrics();
            // QRect::bottom() is the last row inside the cover, hence the +1. The text starts 5
            // pixels below the cover, which leaves 5 below the second line, since the cell grew by
            // just two line heights.
            QRect line(cover.left(), cover.bottom() + 1 + COVER_PADDING / 2, COVER_SIZE,
                       metrics.height());
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
                             metrics.elidedText(title, Qt::ElideRight, COVER_SIZE));
            painter.setPen(palette().color(QPalette::PlaceholderText));
            painter.drawText(line.translated(0, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                             metrics.elidedText(artist, Qt::ElideRight, COVER_SIZE));
        }
    }
    // Drawn after the cells so that no picture covers it.
    if (hasFocus() && focus_ >= first && focus_ < last) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), FRAME_WIDTH));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cover_rect(focus_)
                             .translated(0, y_offset)
                             .adjusted(-FRAME_WIDTH, -FRAME_WIDTH, FRAME_WIDTH, FRAME_WIDTH));
    }
}

bool CoverCanvas::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int position = album_at(help->pos());
        // The cell's rectangle goes along so that the tip closes once the pointer leaves that
        // cell.
        if (position >= 0 && source_.tooltip)
            QToolTip::showText(help->globalPos(), source_.tooltip(position), viewport(),
                               cell(position).translated(0, -top()));
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void CoverCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int position = album_at(event->position().toPoint());
        if (position >= 0)
            Q_EMIT album_activated(position);
    }
    event->accept();
}

void CoverCanvas::mousePressEvent(QMouseEvent* event) {
    const int position = album_at(event->position().toPoint());
    if (event->button() == Qt::LeftButton && position >= 0) {
        // The keyboard goes on from the cover clicked. Without scrolling: the second click of
        // a double-click must land on the same cover.
        focus_ = position;
        viewport()->update();
        tell_focus();
    }
    if (event->button() == Qt::RightButton && position >= 0)
        Q_EMIT album_menu_requested(event->globalPosition().toPoint(), position);
    event->accept();
}

void CoverCanvas::wheelEvent(QWheelEvent* event) {
    // The base class is not called, so the wheel scrolls nothing by itself: whoever receives the
    // signal moves the bar.
    Q_EMIT wheel_turned(event->angleDelta().y());
    event->accept();
}

void CoverCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The range depends on the viewport's height. The columns stay as they are until set_grid() is
    // called again.
    update_scroll_range();
    Q_EMIT resized();
}

void CoverCanvas::scrollContentsBy(int, int) {
    // Painting reads the bar's value through top(), so the distances are not needed and the whole
    // viewport is redrawn.
    viewport()->update();
    Q_EMIT scrolled();
}

void CoverCanvas::keyPressEvent(QKeyEvent* event) {
    // At least one row, so that paging still moves when a row is taller than the viewport.
    const int page_rows = std::max(1, viewport()->height() / cell_height());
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
    case Qt::Key_PageUp: {
        const int width = std::max(1, columns_);
        // Stops in the first row of the same column: from 12 in 5 columns, three rows up would be
        // -3, so it lands on 12 % 5 = 2.
        set_focus_position(focus_ < 0 ? 0 : std::max(focus_ - page_rows * width, focus_ % width));
        break;
    }
    case Qt::Key_PageDown:
        set_focus_position(
            focus_ < 0 ? 0 : std::min(focus_ + page_rows * std::max(1, columns_), count_ - 1));
        break;
    case Qt::Key_Home:
        set_focus_position(0);
        break;
    case Qt::Key_End:
        set_focus_position(count_ - 1);
        break;
    default:
        // Returns without accept(), leaving it to the base class whether the key goes on to the
        // parent.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CoverCanvas::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The keyboard starts on the first whole row in view; nothing scrolls under the pointer of
    // a click that gave the focus.
    if (focus_ < 0 && count_ > 0) {
        // Rounds up to skip a row cut off at the top: scrolled to 200 with 180-pixel rows, 379 /
        // 180 = 2. The clamp covers a last row that is itself cut off.
        const int top_row = (top() + cell_height() - 1) / cell_height();
        focus_ = std::clamp(top_row * std::max(1, columns_), 0, count_ - 1);
    }
    viewport()->update();
    tell_focus();
}

void CoverCanvas::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void CoverCanvas::restart_focus() {
    // Reads the new count, so set_grid() must have run. It neither scrolls nor repaints.
    focus_ = hasFocus() && count_ > 0 ? 0 : -1;
    tell_focus();
}

void CoverCanvas::ensure_visible(int position) {
    const QRect c = cell(position);
    QScrollBar* bar = verticalScrollBar();
    // Scrolls by the least that shows the whole cell. A cell ending at pixel 719 in a 500-pixel
    // viewport needs the bar at 720 - 500 = 220.
    if (c.top() < top())
        bar->setValue(c.top());
    else if (c.bottom() >= top() + viewport()->height())
        bar->setValue(c.bottom() + 1 - viewport()->height());
}

void CoverCanvas::set_focus_position(int position) {
    // Refuses out-of-range positions and keeps the old focus, so End on an empty grid, which asks
    // for -1, does nothing.
    if (position < 0 || position >= count_)
        return;
    focus_ = position;
    ensure_visible(position);
    // Needed even when nothing scrolled, since the frame has moved.
    viewport()->update();
    tell_focus();
}

void CoverCanvas::move_focus(int columns, int rows) {
    if (count_ == 0)
        return;
    if (focus_ < 0) {
        set_focus_position(0);
        return;
    }
    const int width = std::max(1, columns_);
    // Sideways moves run on across row ends: right from 4 in 5 columns is 5, the next row's first.
    // With 12 covers, down from 8 aims at 13 and lands on 11, while down from 10, already in the
    // last row, stays put. Up from the first row goes negative and is dropped.
    int target = focus_ + columns + rows * width;
    if (columns != 0)
        target = std::clamp(target, 0, count_ - 1);
    else if (target >= count_ && focus_ / width < (count_ - 1) / width)
        target = count_ - 1; // down into a shorter last row
    if (target >= 0 && target < count_)
        set_focus_position(target);
}

} // namespace app
