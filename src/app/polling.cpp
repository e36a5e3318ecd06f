#include "app/control_point.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "core/failures.h"
#include "upnp/media_values.h"

namespace app {

// The player's tick runs poll_renderer from now on, once per poll interval, for the life of
// the window.
void ControlPoint::start_polling() {
    if (player.start_polling())
        poll_renderer();
}

void ControlPoint::poll_renderer() {
    // While a renderer command is pending the tick waits, as it would behind a blocking send.
    if (!renderer || poll_worker_running.load() || renderer_command_running)
        return;
    poll_worker_running.store(true);
    jobs.run(core::JobRunner::Lane::Network, [this, handle = renderer, busy = poll_worker_running_flag,
                                              token = poll_request.latest()] {
        // One read of the chosen renderer serves both requests, whatever is chosen meanwhile.
        if (const DevicePtr device = handle.load()) {
            try {
                upnp::TransportInfo transport = upnp::renderer_get_transport_info(*device);
                upnp::PositionInfo position = upnp::renderer_get_position_info(*device);
                post([transport, position, token](ControlPoint& w) {
                    // A poll begun before the latest renderer command describes the renderer
                    // before it: its "STOPPED" must not count as the end of a new track.
                    if (w.poll_request.is_current(token))
                        w.handle_poll_result(transport, position);
                });
            } catch (const std::exception& e) {
                // A failed poll says nothing by itself; a run of them says the renderer is gone.
                core::log_failure("Poll", e.what());
                post([token](ControlPoint& w) {
                    if (w.poll_request.is_current(token))
                        w.handle_poll_failure();
                });
            }
        }
        busy->store(false);
    });
}

void ControlPoint::handle_poll_result(const upnp::TransportInfo& transport,
                                      const upnp::PositionInfo& position) {
    const core::PollView view = player.poll_result(transport, position);
    duration_label->setText(QString::fromStdString(upnp::seconds_to_time(view.duration)));
    // While the user drags the bar, it and the elapsed label show the point dragged to.
    if (!seek_drag) {
        elapsed_label->setText(QString::fromStdString(upnp::seconds_to_time(view.elapsed)));
        progress->setValue(view.progress);
    }
    if (view.advance.kind == core::Step::Play)
        QTimer::singleShot(100, this, [this, next = view.advance.position] { play_queue_index(next); });
    else if (view.advance.kind == core::Step::EndOfQueue)
        set_status(QStringLiteral("End of queue"));
    if (view.status)
        set_status(QString::fromStdString(*view.status));
    update_transport_buttons();
}

void ControlPoint::handle_poll_failure() {
    if (const auto text = player.poll_failed())
        set_status(QString::fromStdString(*text));
}

} // namespace app
