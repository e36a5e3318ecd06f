#pragma once

// Small helpers the panes share.

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStyledItemDelegate>

#include <string>

#include "images/images.h"

namespace app {

// The dash shown where a text is missing (a track without title, a volume not read yet).
inline const QString EM_DASH = QStringLiteral("\u2014");

inline QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// A track's duration text as shown: minutes and seconds ("0:00" when unreadable).
QString duration_text_of(const std::string& duration);

QPixmap pixmap_from_pixels(const images::Pixels& pixels);
// Device text for a tooltip: at most that many characters, escaped (a tooltip is read as
// markup when it looks like some).
QString tooltip_text(const QString& text, int characters);
// The tooltip that shows a cut text whole: escaped, as a tooltip that looks like markup is read
// as markup, and cut itself to what a tooltip can show.
QString whole_text_tooltip(const QString& text);
// The desktop theme's icon of that freedesktop name, else the one drawn for Tovalis.
QIcon themed_icon(const QString& name);

} // namespace app

namespace app {

// A one-line label for device text: however long the text, it asks for no width of its own and
// shows what fits, ending in "…", with the whole text as its tooltip when cut. text() stays the
// whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Cells of a list that, when their text is cut to the column, show it whole as a tooltip; a
// cell shown whole shows none.
class ElidedTipDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The tooltip a cell shows in that room: its whole text when cut, else none.
    QString tip_for(const QStyleOptionViewItem& option, const QModelIndex& index,
                    const QWidget* view) const;
};

} // namespace app
