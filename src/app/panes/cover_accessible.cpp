#include "app/panes/cover_accessible.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

#include "app/panes/cover_canvas.h"

namespace app {

namespace {

// One cover. It holds no album of its own: what it says is read from the canvas when asked, so
// a new display of the grid never leaves it naming an album no longer there.
class CoverItemAccessible : public QAccessibleInterface {
  public:
    CoverItemAccessible(CoverCanvas* canvas, int position) : canvas_(canvas), position_(position) {}

    bool isValid() const override {
        return canvas_ && canvas_->isVisible() && position_ < canvas_->count();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return canvas_ ? canvas_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return canvas_ ? QAccessible::queryAccessibleInterface(canvas_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name)
            return {};
        const auto [title, artist] = canvas_->caption(position_);
        if (artist.isEmpty())
            return title;
        return QCoreApplication::translate("app::CoverCanvas", "%1 by %2").arg(title, artist);
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect cover =
            canvas_->cover_rect(position_).translated(0, -canvas_->verticalScrollBar()->value());
        return QRect(canvas_->viewport()->mapToGlobal(cover.topLeft()), cover.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        const auto [first, last] = canvas_->visible_cells();
        s.invisible = !canvas_->isVisible();
        s.offscreen = position_ < first || position_ >= last;
        if (canvas_->focus_position() == position_) {
            s.selected = true;
            s.focused = canvas_->hasFocus();
        }
        return s;
    }
    int position() const { return position_; }

  private:
    QPointer<CoverCanvas> canvas_;
    int position_;
};

// The grid: a list with one item per album. Items are made when first asked for and kept (a
// screen reader asks for the same one again and again), so a grid of 50,000 albums costs only
// the items somebody looked at.
class CoverCanvasAccessible : public QAccessibleWidget {
  public:
    explicit CoverCanvasAccessible(CoverCanvas* canvas)
        : QAccessibleWidget(canvas, QAccessible::List) {}
    ~CoverCanvasAccessible() override {
        for (const QAccessible::Id id : std::as_const(items_))
            QAccessible::deleteAccessibleInterface(id);
    }

    // A grid not shown (the list is) has no covers to read out.
    int childCount() const override { return canvas()->isVisible() ? canvas()->count() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = items_.constFind(index); found != items_.cend())
            return QAccessible::accessibleInterface(*found);
        auto* item = new CoverItemAccessible(canvas(), index);
        items_.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* item = dynamic_cast<const CoverItemAccessible*>(child);
        return item && item->isValid() && item->parent() == this ? item->position() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int position = canvas()->album_at(canvas()->viewport()->mapFromGlobal(QPoint(x, y)));
        return position >= 0 ? child(position) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const int position = canvas()->focus_position();
        return canvas()->hasFocus() && position >= 0 ? child(position) : nullptr;
    }

  private:
    CoverCanvas* canvas() const { return static_cast<CoverCanvas*>(widget()); }
    mutable QHash<int, QAccessible::Id> items_;
};

} // namespace

QAccessibleInterface* cover_canvas_accessible(const QString&, QObject* object) {
    if (auto* canvas = qobject_cast<CoverCanvas*>(object))
        return new CoverCanvasAccessible(canvas);
    return nullptr;
}

} // namespace app
