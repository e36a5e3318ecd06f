/*
 * Display helpers for lists and labels: text for durations and tooltips, pixmaps and icons, and
 * two classes that show a tooltip only where text is cut off. ElidedLabel decides this while
 * painting, ElidedTipDelegate when a tooltip is asked for, and both build the tip with
 * whole_text_tooltip().
 */
#include "app/pane_util.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "app/bundled_icons.h"

#include "upnp/media_values.h"

namespace app {

QString duration_text_of(const std::string& duration) {
    return qt(upnp::seconds_to_time(upnp::time_to_seconds(duration)));
}

QString tooltip_text(const QString& text, int characters) {
    // The ellipsis counts towards the limit: with a limit of 10, 12 characters become 9 and the
    // ellipsis. Escaping comes after the cut, which could otherwise split an entity such as &amp;.
    const QString cut =
        text.size() > characters ? text.left(characters - 1) + QStringLiteral("\u2026") : text;
    return cut.toHtmlEscaped();
}

QString whole_text_tooltip(const QString& text) {
    constexpr int TOOLTIP_CHARACTERS = 1000;
    // The qt tag makes Qt treat the tip as rich text, so long text wraps and the escaped
    // characters show as themselves.
    return QStringLiteral("<qt>") + tooltip_text(text, TOOLTIP_CHARACTERS) +
           QStringLiteral("</qt>");
}

QPixmap pixmap_from_pixels(const images::Pixels& pixels) {
    const QImage::Format format =
        pixels.bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    // The row length is given because QImage otherwise expects rows padded to 4 bytes: 5 RGB
    // pixels take 15 bytes, not 16. The view only borrows the buffer, so copy() is needed for the
    // pixmap to outlive it.
    const QImage view(pixels.data.data(), pixels.width, pixels.height, pixels.width * pixels.bands,
                      format);
    return QPixmap::fromImage(view.copy());
}

QIcon themed_icon(const QString& name) {
    // As QIcon::fromTheme(name, fallback) decides, but the fallback is only made when needed.
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull() || icon.availableSizes().isEmpty())
        return bundled_icon(name);
    return icon;
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Device text is data, never markup.
    setTextFormat(Qt::PlainText);
    // With the width hint ignored here and a minimum width of 0 below, a layout can make the label
    // narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          shown, foregroundRole());
    const QString tip = shown == text() ? QString() : whole_text_tooltip(text());
    // Setting a tooltip sends the widget an event, so a repaint with the same tip skips it.
    if (toolTip() != tip)
        setToolTip(tip);
}

QString ElidedTipDelegate::tip_for(const QStyleOptionViewItem& option, const QModelIndex& index,
                                   const QWidget* view) const {
    QStyleOptionViewItem cell = option;
    // Fills in the cell's text and font as the delegate would paint them, so the measurement
    // matches what is seen.
    initStyleOption(&cell, index);
    if (cell.text.isEmpty())
        return {};
    const QStyle* style = view ? view->style() : QApplication::style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
    // The style's own text margins, as the cell is painted.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &cell, view) + 1;
    // With 100 pixels of room and a margin of 3, text up to 94 pixels wide fits and gets no tip.
    if (cell.fontMetrics.horizontalAdvance(cell.text) <= room.width() - 2 * margin)
        return {};
    return whole_text_tooltip(cell.text);
}

bool ElidedTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = tip_for(option, index, view);
    if (tip.isEmpty()) {
        // Removes a tip still showing from another cell.
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), tip, view, option.rect);
    return true;
}

} // namespace app
