/*
 * Connects the queue's list view to the player, which holds the order of the tracks. User actions
 * arrive from the context menu, a double click or a drop; each reads positions from the view, asks
 * the player to change or step through the queue, then redraws through refresh_queue. That redraw
 * drops the selection, so the moves select their rows again afterwards. Playing an entry goes
 * through play_queue_index, whichever action asked for it.
 */
#include "app/control_point.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>

#include <algorithm>

#include "app/queue_model.h"

namespace app {

void ControlPoint::configure_queue_view() {
    auto* view = new QueueView;
    queue_tree = view;
    queue_model = new QueueModel(player, this);
    queue_tree->setModel(queue_model);
    queue_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are reordered by dragging them within the list.
    queue_tree->setDragEnabled(true);
    queue_tree->setAcceptDrops(true);
    queue_tree->setDropIndicatorShown(true);
    queue_tree->setDragDropMode(QAbstractItemView::InternalMove);
    queue_tree->setDefaultDropAction(Qt::MoveAction);
    // The drop is carried out by the player, and the view then redraws from it, so the list shows
    // the order the player holds.
    view->rows_dropped = [this](const std::vector<int>& positions, int destination) {
        move_queue_rows(positions, destination);
    };
    queue_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling view Qt gives this point in viewport coordinates, so the viewport, not the
    // tree, maps it to the screen.
    connect(queue_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        queue_right_click(at, queue_tree->viewport()->mapToGlobal(at));
    });

    queue_menu = new QMenu(this);
    connect(queue_menu->addAction(QStringLiteral("Play now")), &QAction::triggered, this,
            [this] { queue_context_play_now(); });
    connect(queue_menu->addAction(QStringLiteral("Remove")), &QAction::triggered, this,
            [this] { remove_from_queue(); });
    connect(queue_menu->addAction(QStringLiteral("Move up")), &QAction::triggered, this,
            [this] { move_queue_selection_up(); });
    connect(queue_menu->addAction(QStringLiteral("Move down")), &QAction::triggered, this,
            [this] { move_queue_selection_down(); });
    connect(queue_menu->addAction(QStringLiteral("Clear")), &QAction::triggered, this,
            [this] { clear_queue(); });
}

void ControlPoint::add_to_queue(const upnp::MediaEntry& entry) {
    player.add(entry);
    refresh_queue();
    set_status(QStringLiteral("Added to queue: ") + QString::fromStdString(entry.title));
}

// Rows are read from the queue as the view draws them; the reset also drops the selection.
void ControlPoint::refresh_queue() {
    queue_model->reset();
    update_transport_buttons();
}

// Returns the selected rows in ascending order, whatever order they were selected in: picking row
// 4 and then row 1 gives {1, 4}. Rows the player does not accept as positions are left out.
std::vector<int> ControlPoint::selected_queue_positions() const {
    std::vector<int> positions;
    for (const QModelIndex& index : queue_tree->selectionModel()->selectedRows())
        if (player.is_position(index.row()))
            positions.push_back(index.row());
    std::sort(positions.begin(), positions.end());
    return positions;
}

// With several rows selected, the topmost one counts; with none, the result is empty.
std::optional<int> ControlPoint::selected_queue_position() const {
    const std::vector<int> positions = selected_queue_positions();
    return positions.empty() ? std::nullopt : std::optional<int>(positions.front());
}

// Replaces the whole selection and skips positions the player does not know. An empty list clears
// the selection.
void ControlPoint::select_queue_positions(const std::vector<int>& positions) {
    QItemSelection selection;
    for (int p : positions)
        if (player.is_position(p))
            selection.select(queue_model->index(p, 0), queue_model->index(p, QueueModel::COLUMN_COUNT - 1));
    queue_tree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The current row, from which the keyboard moves on, is set with NoUpdate: for {1, 2} row 1
    // becomes current while both rows stay selected.
    if (!positions.empty() && player.is_position(positions.front()))
        queue_tree->selectionModel()->setCurrentIndex(queue_model->index(positions.front(), 0),
                                                      QItemSelectionModel::NoUpdate);
}

void ControlPoint::queue_double_click() {
    if (const auto position = selected_queue_position())
        play_queue_index(*position);
}

void ControlPoint::play_queue_index(int position) {
    // The position may be out of date: the automatic advance after a poll calls here 100 ms later,
    // and the queue can shrink in between. The check also guards the indexing below.
    if (!player.is_position(position))
        return;
    // The player hears of the request now; track_started follows only once the renderer has
    // accepted the track.
    player.queue_send_requested(position);
    play_track(queue[static_cast<std::size_t>(position)], position);
}

void ControlPoint::remove_from_queue() {
    // When nothing was removed the view is not reset, which keeps the selection.
    if (player.remove_positions(selected_queue_positions()) > 0)
        refresh_queue();
}

void ControlPoint::clear_queue() {
    player.clear();
    refresh_queue();
}

void ControlPoint::queue_right_click(const QPoint& viewport_position, const QPoint& global_position) {
    // The press has already selected the row under the pointer, or kept a selection it is in.
    if (!queue_tree->indexAt(viewport_position).isValid() || selected_queue_positions().empty())
        return;
    popup_menu(queue_menu, global_position);
}

void ControlPoint::queue_context_play_now() { queue_double_click(); }

void ControlPoint::move_queue_selection_up() {
    // The player returns where the moved rows are now; an empty result means there is nothing to
    // redraw. These new positions, not the old ones, are selected after the refresh.
    const std::vector<int> now = player.move_up(selected_queue_positions());
    if (now.empty())
        return;
    refresh_queue();
    select_queue_positions(now);
}

void ControlPoint::move_queue_selection_down() {
    const std::vector<int> now = player.move_down(selected_queue_positions());
    if (now.empty())
        return;
    refresh_queue();
    select_queue_positions(now);
}

// Works on the rows that were dropped, as handed over by the view, rather than on the current
// selection.
void ControlPoint::move_queue_rows(const std::vector<int>& positions, int destination) {
    const std::vector<int> now = player.move_positions(positions, destination);
    if (now.empty())
        return;
    refresh_queue();
    select_queue_positions(now);
}

void ControlPoint::next_track() {
    const core::Step step = player.next();
    if (step.kind == core::Step::EndOfQueue)
        set_status(QStringLiteral("End of queue"));
    else if (step.kind == core::Step::Play)
        play_queue_index(step.position);
}

void ControlPoint::previous_track() {
    // Unlike next_track, this shows no message when there is nothing to play.
    const core::Step step = player.previous();
    if (step.kind == core::Step::Play)
        play_queue_index(step.position);
}

} // namespace app
