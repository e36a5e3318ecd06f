#pragma once

#include <QGraphicsView>
#include <QRectF>

namespace app {

inline constexpr int COVER_SIZE = 160;
inline constexpr int COVER_PADDING = 10;
inline constexpr int COVER_CELL = COVER_SIZE + 2 * COVER_PADDING;

// The cover grid's drawing canvas. Each cover item carries its album's position as item data;
// clicks, the wheel and resizes come out as signals. The canvas keeps the cover the keyboard is
// on (framed while it has the focus) and moves it with the arrow keys over the grid it is told.
class CoverCanvas : public QGraphicsView {
    Q_OBJECT

  public:
    static constexpr int TAG_KEY = 0;

    explicit CoverCanvas(QWidget* parent = nullptr);
    // Position bound to the item under a viewport point, or -1.
    int album_at(const QPoint& viewport_position) const;
    // The cell of the cover at a position, in scene coordinates.
    static QRectF cell(int position, int columns);

    // The grid shown: how many covers, in how many columns.
    void set_grid(int count, int columns);
    int count() const { return count_; }
    int columns() const { return columns_; }
    // A new display: the keyboard starts on its first cover when the canvas has the focus.
    void restart_focus();
    // The cover the keyboard is on, or -1; moving it scrolls it into view.
    int focus_position() const { return focus_; }
    void set_focus_position(int position);
    // Arrow keys: columns and rows to move by.
    void move_focus(int columns, int rows);

  signals:
    void album_activated(int position);
    void album_menu_requested(const QPoint& global_position, int position);
    void wheel_turned(int delta);
    void resized();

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
    int count_ = 0;
    int columns_ = 1; // of the grid last built
    int focus_ = -1;
};

} // namespace app
