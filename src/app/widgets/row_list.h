#pragma once

#include <vector>

#include "app/widgets/column_fitter.h"

class QTreeView;

namespace app {

// Makes a view one of the window's lists of rows: whole rows selected, several at once, nothing
// edited in place, no tree, rows of one height (a huge folder lays out without measuring each
// row), the scroll bar always there and headings that do not sort; its columns fitted to the
// view, and a cell cut short shown whole as its tooltip. The view has its model already.
void make_row_list(QTreeView* view, std::vector<ColumnWidth> columns);

} // namespace app
