#pragma once

#include <QObject>

#include <vector>

class QAbstractItemView;

namespace app {

// A list column: its width at start, and whether it takes a share of any spare width.
struct ColumnWidth {
    int initial;
    bool stretches;
};

// Keeps a list's columns at their initial widths and shares any spare width of the view among
// the stretching columns, in proportion to those widths.
class ColumnFitter : public QObject {
    Q_OBJECT
  public:
    ColumnFitter(QAbstractItemView* view, std::vector<ColumnWidth> columns);
    void fit();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QAbstractItemView* view_;
    std::vector<ColumnWidth> columns_;
};

} // namespace app
