#pragma once

#include <QObject>

#include <vector>

class QAbstractItemView;

namespace app {

// Keeps a list's columns at their initial widths and shares any spare width of the view among
// the stretching columns, in proportion to those widths.
class ColumnFitter : public QObject {
  public:
    ColumnFitter(QAbstractItemView* view, std::vector<int> widths, std::vector<bool> stretch);
    void fit();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QAbstractItemView* view_;
    std::vector<int> widths_;
    std::vector<bool> stretch_;
};

} // namespace app
