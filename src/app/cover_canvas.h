#pragma once

#include <QGraphicsView>

namespace app {

class ControlPoint;

// The cover grid's drawing canvas. Each cover item carries its album's position as item data;
// mouse, wheel, key and resize events are handed to the window's handlers. The cover the
// keyboard is on is framed while the canvas has the focus.
class CoverCanvas : public QGraphicsView {
  public:
    static constexpr int TAG_KEY = 0;

    CoverCanvas(ControlPoint* window, QWidget* parent);
    // Position bound to the item under a viewport point, or -1.
    int album_at(const QPoint& viewport_position) const;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

  private:
    ControlPoint* window_;
};

} // namespace app
