// The window's queue: tracks dropped into the queue pane and its Undo, wired to the transport.

#include "app/window/control_point.h"

#include <QAction>

#include "app/panes/queue_pane.h"

namespace app {

void ControlPoint::connect_queue() {
    core::Transport* t = &transport_;
    QueuePane* queue = queue_pane_;
    connect(queue, &QueuePane::tracks_dropped, t, &core::Transport::insert);
    connect(queue, &QueuePane::undo_requested, t, &core::Transport::undo);
    connect(t, &core::Transport::undo_changed, queue, &QueuePane::show_undo);
    queue->show_undo(t->undo_step());
}

} // namespace app
