// The window's queue: the queue pane wired to the transport, row by row, with its menu, the
// tracks dropped into it and its Undo.

#include "app/window/control_point.h"

#include <QAction>
#include <QMenu>

#include "app/panes/queue_pane.h"

namespace app {

void ControlPoint::connect_queue() {
    core::Transport* t = &transport_;
    QueuePane* queue = queue_pane_;
    // The transport holds the queue and the pane mirrors it: requests from the pane go to the
    // transport, and changed rows come back through these signals.
    connect(t, &core::Transport::rows_inserted, queue, &QueuePane::insert_rows);
    connect(t, &core::Transport::rows_removed, queue, &QueuePane::remove_rows);
    connect(t, &core::Transport::row_moved, queue, &QueuePane::move_row);
    connect(t, &core::Transport::current_row_changed, queue, &QueuePane::set_current_row);
    connect(queue, &QueuePane::play_requested, t, &core::Transport::play_position);
    connect(queue, &QueuePane::remove_requested, t, &core::Transport::remove);
    connect(queue, &QueuePane::clear_requested, t, &core::Transport::clear);
    connect(queue, &QueuePane::selection_changed, t, &core::Transport::set_queue_selection);
    // Moved rows stay selected.
    connect(queue, &QueuePane::move_up_requested, this, [t, queue](const std::vector<int>& rows) {
        // The move runs first and returns positions, which are then selected; the old ones may now
        // hold other tracks.
        queue->select_positions(t->move_up(rows));
    });
    connect(queue, &QueuePane::move_down_requested, this, [t, queue](const std::vector<int>& rows) {
        queue->select_positions(t->move_down(rows));
    });
    // The same pattern for a move to a given destination.
    connect(queue, &QueuePane::move_requested, this,
            [t, queue](const std::vector<int>& rows, int destination) {
                queue->select_positions(t->move(rows, destination));
            });
    // Goes through the seam, so a test can see the menu without opening it; the real one returns
    // only when the menu has closed.
    connect(queue, &QueuePane::menu_requested, this,
            [this](QMenu* menu, const QPoint& at) { seams_.popup_menu(menu, at); });

    connect(queue, &QueuePane::tracks_dropped, t, &core::Transport::insert);
    connect(queue, &QueuePane::undo_requested, t, &core::Transport::undo);
    connect(t, &core::Transport::undo_changed, queue, &QueuePane::show_undo);
    // undo_changed reports later changes only, so the pane is handed the present step once.
    queue->show_undo(t->undo_step());
}

} // namespace app
