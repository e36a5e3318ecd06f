#include "app/panes/queue_pane.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/models/queue_model.h"
#include "app/widgets/key_actions.h"
#include "app/widgets/row_list.h"

namespace app {

namespace {

// The fewest rows the list shows; the window's splitter gives it more as the user wants.
constexpr int MIN_VISIBLE_ROWS = 4;
// The list's columns (title, artist, album, duration): their widths at start, every one of them
// sharing the width left over.
const std::vector<ColumnWidth> COLUMN_WIDTHS = {{300, true}, {180, true}, {220, true}, {70, true}};

} // namespace

QueuePane::QueuePane(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 0, 8, 8);
    auto* box = new QGroupBox(tr("Queue"));
    outer->addWidget(box);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(6);
    column->addWidget(make_list());
    make_keys();
    make_menu();
    column->addLayout(make_buttons());
    connect(model_, &QAbstractItemModel::rowsInserted, this, &QueuePane::update_summary);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &QueuePane::update_summary);
    update_summary();
}

QWidget* QueuePane::make_list() {
    view_ = new QueueView;
    view_->setAccessibleName(tr("Queue"));
    model_ = new QueueModel(this);
    view_->setModel(model_);
    make_row_list(view_, COLUMN_WIDTHS);
    view_->setDragEnabled(true);
    view_->setAcceptDrops(true);
    view_->setDropIndicatorShown(true);
    // Rows are reordered by dragging them within the list; library tracks are dropped in.
    view_->setDragDropMode(QAbstractItemView::DragDrop);
    view_->setDefaultDropAction(Qt::MoveAction);
    connect(view_, &QueueView::rows_dropped, this, &QueuePane::move_requested);
    connect(view_, &QueueView::tracks_dropped, this, &QueuePane::tracks_dropped);
    const int row_height = view_->fontMetrics().height() + 6;
    const int chrome = view_->header()->sizeHint().height() + 2 * view_->frameWidth();
    view_->setMinimumHeight(chrome + MIN_VISIBLE_ROWS * row_height);
    view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    view_->viewport()->installEventFilter(this);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Q_EMIT selection_changed(selected_position()); });
    return view_;
}

void QueuePane::make_keys() {
    // Enter, Delete and the menu keys act while the list has the focus only.
    add_key_action(view_, Qt::WidgetShortcut,
                   {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, this,
                   [this] { play_selected(); });
    add_key_action(view_, Qt::WidgetShortcut,
                   standard_keys_and(QKeySequence::Delete, {QKeySequence(Qt::Key_Delete)}), this,
                   [this] { remove_selected(); });
    add_key_action(view_, Qt::WidgetShortcut,
                   {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}, this,
                   [this] { menu_for_selection(); });
    // Ctrl+Z anywhere in the window; a text field with the focus takes it first for its text.
    undo_ = add_key_action(
        this, Qt::WindowShortcut, QKeySequence::keyBindings(QKeySequence::Undo), this,
        [this] { Q_EMIT undo_requested(); }, tr("Undo"));
    undo_->setEnabled(false);
}

void QueuePane::make_menu() {
    // What empties the queue stands apart from what only plays or orders it.
    menu_ = new QMenu(this);
    connect(menu_->addAction(tr("Play now")), &QAction::triggered, this, &QueuePane::play_selected);
    connect(menu_->addAction(tr("Move up")), &QAction::triggered, this,
            [this] { Q_EMIT move_up_requested(selected_positions()); });
    connect(menu_->addAction(tr("Move down")), &QAction::triggered, this,
            [this] { Q_EMIT move_down_requested(selected_positions()); });
    menu_->addSeparator();
    connect(menu_->addAction(tr("Remove")), &QAction::triggered, this, &QueuePane::remove_selected);
    connect(menu_->addAction(tr("Clear")), &QAction::triggered, this, &QueuePane::clear_requested);
    menu_->addSeparator();
    menu_->addAction(undo_);
    connect(view_, &QueueView::menu_wanted, this,
            [this](QContextMenuEvent::Reason reason, const QPoint& at) {
                if (reason == QContextMenuEvent::Mouse)
                    right_click(at, view_->viewport()->mapToGlobal(at));
                else
                    menu_for_selection();
            });
}

QLayout* QueuePane::make_buttons() {
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 3, 0);
    buttons->setSpacing(6);
    summary_ = new QLabel;
    summary_->setAccessibleName(tr("Queue summary"));
    buttons->addWidget(summary_);
    buttons->addStretch(1);
    remove_ = new QPushButton(tr("Remove"));
    clear_ = new QPushButton(tr("Clear"));
    connect(remove_, &QPushButton::clicked, this, &QueuePane::remove_selected);
    connect(clear_, &QPushButton::clicked, this, &QueuePane::clear_requested);
    auto* apart = new QFrame;
    apart->setFrameShape(QFrame::VLine);
    apart->setFrameShadow(QFrame::Sunken);
    buttons->addWidget(remove_);
    buttons->addWidget(apart);
    buttons->addWidget(clear_);
    return buttons;
}

void QueuePane::update_summary() {
    summary_->setText(model_->summary());
}

void QueuePane::show_undo(std::optional<core::QueueEdit> step) {
    undo_->setEnabled(step.has_value());
    if (!step) {
        undo_->setText(tr("Undo"));
        return;
    }
    switch (*step) {
    case core::QueueEdit::Clear:
        undo_->setText(tr("Undo clear"));
        break;
    case core::QueueEdit::Remove:
        undo_->setText(tr("Undo remove"));
        break;
    case core::QueueEdit::Replace:
        undo_->setText(tr("Undo replace queue"));
        break;
    }
}

QTreeView* QueuePane::view() const {
    return view_;
}

std::vector<int> QueuePane::selected_positions() const {
    std::vector<int> positions;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows())
        if (index.row() < model_->rowCount())
            positions.push_back(index.row());
    std::sort(positions.begin(), positions.end());
    return positions;
}

std::optional<int> QueuePane::selected_position() const {
    const std::vector<int> positions = selected_positions();
    return positions.empty() ? std::nullopt : std::optional<int>(positions.front());
}

void QueuePane::select_positions(const std::vector<int>& positions) {
    QItemSelection selection;
    for (int p : positions)
        if (p >= 0 && p < model_->rowCount())
            selection.select(model_->index(p, 0), model_->index(p, QueueModel::COLUMN_COUNT - 1));
    view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!positions.empty() && positions.front() >= 0 && positions.front() < model_->rowCount())
        view_->selectionModel()->setCurrentIndex(model_->index(positions.front(), 0),
                                                 QItemSelectionModel::NoUpdate);
}

void QueuePane::insert_rows(int first, const std::vector<upnp::MediaEntry>& entries) {
    model_->insert_rows(first, entries);
}

void QueuePane::remove_rows(int first, int count) {
    model_->remove_rows(first, count);
}

void QueuePane::move_row(int from, int to) {
    model_->move_row(from, to);
}

void QueuePane::set_current_row(int, int current) {
    // The rows' own news has already moved the marker with its entry: a row that only shifted
    // is no new track, and the list stays where the user scrolled it.
    const bool new_track = current != model_->current_row();
    model_->set_current_row(current);
    if (new_track && current >= 0 && current < model_->rowCount())
        view_->scrollTo(model_->index(current, QueueModel::TITLE));
}

void QueuePane::play_selected() {
    if (const auto position = selected_position())
        Q_EMIT play_requested(*position);
}

void QueuePane::remove_selected() {
    const std::vector<int> positions = selected_positions();
    if (!positions.empty())
        Q_EMIT remove_requested(positions);
}

void QueuePane::right_click(const QPoint& viewport_position, const QPoint& global_position) {
    // The press has already selected the row under the pointer, or kept a selection it is in.
    if (!view_->indexAt(viewport_position).isValid() || selected_positions().empty())
        return;
    Q_EMIT menu_requested(menu_, global_position);
}

void QueuePane::menu_for_selection() {
    const std::vector<int> positions = selected_positions();
    if (positions.empty())
        return;
    // The row the keyboard is on, when it is one of the selection; else the first selected.
    const QModelIndex current = view_->currentIndex();
    const int row = current.isValid() && std::find(positions.begin(), positions.end(),
                                                   current.row()) != positions.end()
                        ? current.row()
                        : positions.front();
    const QModelIndex index = model_->index(row, QueueModel::TITLE);
    view_->scrollTo(index);
    const QRect rect = view_->visualRect(index);
    const QPoint at(rect.left() + rect.height(), rect.center().y());
    Q_EMIT menu_requested(menu_, view_->viewport()->mapToGlobal(at));
}

bool QueuePane::eventFilter(QObject* watched, QEvent* event) {
    // Anywhere in the list, rows or not: a double-click acts on the rows already selected.
    if (watched == view_->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        play_selected();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace app
