#pragma once

#include <QGraphicsView>

namespace app {

class ControlPoint;

// The cover grid's drawing canvas. Items carry their tag ("album_{i}") as item data; mouse,
// wheel and resize events are handed to the window's handlers.
class CoverCanvas : public QGraphicsView {
  public:
    static constexpr int TAG_KEY = 0;

    CoverCanvas(ControlPoint* window, QWidget* parent);
    // Position bound to the item under a viewport point, if it carries a cover tag.
    int album_at(const QPoint& viewport_position) const;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    ControlPoint* window_;
};

} // namespace app
