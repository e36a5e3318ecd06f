/*
 * Cuts long text to the room it has and offers the whole of it as a tooltip. The label decides
 * this each time it paints, the delegate only when a tooltip is asked for.
 */
#include "app/widgets/elided.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "app/widgets/texts.h"

namespace app {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Device text is data, never markup.
    setTextFormat(Qt::PlainText);
    // Ignored makes the layout disregard the text's width, so a long text cannot widen the window.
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
    // Painting happens often, so the tooltip is set only when it differs.
    if (toolTip() != tip)
        setToolTip(tip);
}

QString ElidedTipDelegate::tip_for(const QStyleOptionViewItem& option, const QModelIndex& index,
                                   const QWidget* view) const {
    QStyleOptionViewItem cell = option;
    // Fills in the cell's text and font from the index; the option passed in need not hold them.
    initStyleOption(&cell, index);
    if (cell.text.isEmpty())
        return {};
    const QStyle* style = view ? view->style() : QApplication::style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
    // The style's own text margins, as the cell is painted.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &cell, view) + 1;
    // The margin counts on both sides: with 100 pixels of room and a margin of 3, text up to 94
    // wide is whole.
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
    // Given the cell's rectangle, the tip goes away once the cursor leaves that cell.
    QToolTip::showText(event->globalPos(), tip, view, option.rect);
    return true;
}

} // namespace app
