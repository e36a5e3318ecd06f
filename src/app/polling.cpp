#include "app/control_point.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "upnp/media_values.h"

namespace app {

void ControlPoint::start_polling() {
    if (poll_running)
        return;
    poll_running = true;
    poll_renderer();
}

void ControlPoint::poll_renderer() {
    // While a renderer command is pending the tick waits, as it would behind a blocking send.
    if (renderer && !poll_worker_running.load() && !renderer_command_running) {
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
                } catch (...) {
                    // A failed poll is silent; the next tick tries again.
                }
            }
            busy->store(false);
        });
    }
    QTimer::singleShot(1000, this, [this] { poll_renderer(); });
}

void ControlPoint::handle_poll_result(const upnp::TransportInfo& transport,
                                      const upnp::PositionInfo& position) {
    const std::string& state = transport.state;
    const std::int64_t elapsed = upnp::time_to_seconds(position.rel_time);
    std::int64_t duration = upnp::time_to_seconds(position.duration);
    if (duration == 0 && current_track_entry)
        duration = upnp::time_to_seconds(current_track_entry->duration);
    elapsed_label->setText(QString::fromStdString(upnp::seconds_to_time(elapsed)));
    duration_label->setText(QString::fromStdString(upnp::seconds_to_time(duration)));
    if (duration > 0) {
        const double percent = static_cast<double>(elapsed) / static_cast<double>(duration) * 100.0;
        progress->setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0))));
    } else {
        progress->setValue(0);
    }
    if (state == "STOPPED" && last_transport_state == "PLAYING") {
        if (manual_stop) {
            manual_stop = false;
        } else if (queue_index >= 0) {
            const int next = queue_index + 1;
            if (next < static_cast<int>(queue.size()))
                QTimer::singleShot(100, this, [this, next] { play_queue_index(next); });
            else
                set_status(QStringLiteral("End of queue"));
        }
    }
    last_transport_state = state;
}

} // namespace app
