#pragma once

// The cover grid's drawing surface: it paints only the cells in view, each from a picture it is
// given on demand, so a grid of tens of thousands of albums costs no more than the cells shown.
// Clicks, the wheel, resizes and scrolling come out as signals. It keeps the cover the keyboard
// is on (framed while it has the focus) and moves it with the keys over the grid it is told.

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QRect>

#include <functional>
#include <utility>

namespace app {

inline constexpr int COVER_SIZE = 160;
inline constexpr int COVER_PADDING = 10;
inline constexpr int COVER_CELL = COVER_SIZE + 2 * COVER_PADDING;

class CoverCanvas : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit CoverCanvas(QWidget* parent = nullptr);

    // Where each cell's picture, tooltip and caption (title, artist) come from.
    struct Source {
        std::function<QPixmap(int position)> picture;
        std::function<QString(int position)> tooltip;
        std::function<std::pair<QString, QString>(int position)> caption;
    };
    void set_source(Source source) { source_ = std::move(source); }
    // A cover's album title and artist, as the captions show them.
    std::pair<QString, QString> caption(int position) const;

    // Position of the cover under a viewport point, or -1.
    int album_at(const QPoint& viewport_position) const;
    // The cell of the cover at a position, in content coordinates (the grid's top left is 0,0).
    QRect cell(int position) const;
    // The cover's own square within its cell, and its centre in viewport coordinates.
    QRect cover_rect(int position) const;
    QPoint viewport_point(int position) const;
    // The grid's whole extent: at least the viewport's width.
    QSize content_size() const;
    // The cells at least partly in view: [first, last).
    std::pair<int, int> visible_cells() const;
    int cell_height() const;

    // The grid shown: how many covers, in how many columns, laid out for a width (the
    // viewport's when 0).
    void set_grid(int count, int columns, int width = 0);
    int count() const { return count_; }
    int columns() const { return columns_; }
    // Titles under the covers: each cell grows by two lines.
    void set_show_titles(bool show);
    bool show_titles() const { return show_titles_; }
    // A new display: the keyboard starts on its first cover when the canvas has the focus.
    void restart_focus();
    // The cover the keyboard is on, or -1; moving it scrolls it into view.
    int focus_position() const { return focus_; }
    void set_focus_position(int position);
    // Arrow keys: columns and rows to move by.
    void move_focus(int columns, int rows);
    // Repaints one cell, if it is in view.
    void update_cell(int position);

  Q_SIGNALS:
    void album_activated(int position);
    void album_menu_requested(const QPoint& global_position, int position);
    void wheel_turned(int delta);
    void resized();
    // Scrolled: other cells are in view.
    void scrolled();

  protected:
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void update_scroll_range();
    // The keyboard moved to another cover: a screen reader follows it.
    void tell_focus() const;
    void ensure_visible(int position);
    int top() const; // content y at the viewport's top

    Source source_;
    int count_ = 0;
    int columns_ = 1; // of the grid last built
    int width_ = 0;   // the width it was built for
    int focus_ = -1;
    bool show_titles_ = false;
};

} // namespace app
