#pragma once

#include <QLabel>
#include <QString>
#include <QStyledItemDelegate>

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
