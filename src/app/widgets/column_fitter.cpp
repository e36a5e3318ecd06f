/*
 * Fits a tree view's columns to its viewport, once at construction and again at each viewport
 * resize. Widths are always worked out from the initial ones, so repeated fits do not drift.
 */
#include "app/widgets/column_fitter.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QTreeView>

namespace app {

ColumnFitter::ColumnFitter(QAbstractItemView* view, std::vector<ColumnWidth> columns)
    : QObject(view), view_(view), columns_(std::move(columns)) {
    view_->viewport()->installEventFilter(this);
    fit();
}

void ColumnFitter::fit() {
    auto* tree = qobject_cast<QTreeView*>(view_);
    if (!tree)
        return;
    int total = 0, stretch_total = 0;
    int last_stretch = -1;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        total += columns_[i].initial;
        if (columns_[i].stretches) {
            stretch_total += columns_[i].initial;
            last_stretch = static_cast<int>(i);
        }
    }
    // Never negative: in a view that is too narrow the columns keep their initial widths.
    const int spare = std::max(0, view_->viewport()->width() - total);
    int given = 0;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        int width = columns_[i].initial;
        if (columns_[i].stretches && stretch_total > 0) {
            // The last stretching column takes what integer division leaves over: with 100 spare,
            // widths 200 and 100 get 66 and 34.
            const int share = static_cast<int>(i) == last_stretch
                                  ? spare - given
                                  : spare * columns_[i].initial / stretch_total;
            given += share;
            width += share;
        }
        tree->header()->resizeSection(static_cast<int>(i), width);
    }
}

bool ColumnFitter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::Resize)
        fit();
    // The event is only observed, so the viewport still handles its own resize.
    return QObject::eventFilter(watched, event);
}

} // namespace app
