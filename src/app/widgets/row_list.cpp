/*
 * Configures a tree view as a flat, read-only list of rows.
 */
#include "app/widgets/row_list.h"

#include <QHeaderView>
#include <QTreeView>

#include "app/widgets/elided.h"

namespace app {

void make_row_list(QTreeView* view, std::vector<ColumnWidth> columns) {
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    // A bar that came and went would change the width the columns have to share.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->header()->setSectionsClickable(false);
    view->header()->setStretchLastSection(false);
    new ColumnFitter(view, std::move(columns));
    // The view takes no ownership of a delegate set on it.
    view->setItemDelegate(new ElidedTipDelegate(view));
}

} // namespace app
