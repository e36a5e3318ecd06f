#include "app/control_point.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <cmath>

#include "core/failures.h"

namespace app {

void ControlPoint::load_volume() {
    renderer_command([this](std::function<void()> done) {
        const DevicePtr device = renderer.load();
        if (!device) {
            done();
            return;
        }
        auto value = std::make_shared<int>(0);
        renderer_request(
            device, [value](const upnp::UPnPDevice& d) { *value = upnp::renderer_get_volume(d); },
            [this, value, done](const std::string& failure) {
                // An unreadable volume leaves the slider and label as they were.
                if (!failure.empty())
                    core::log_failure("Volume read", failure);
                if (failure.empty()) {
                    {
                        const QSignalBlocker quiet(volume_slider); // reading never sends the value back
                        volume_slider->setValue(*value);
                    }
                    volume = *value;
                    volume_label->setText(QString::number(*value));
                    player_changed();
                }
                done();
            });
    });
}

void ControlPoint::volume_changed(double position) {
    const int value = static_cast<int>(std::trunc(position));
    volume = value;
    volume_label->setText(QString::number(value));
    player_changed();
    restart_timer(_volume_job, volume_send_delay_ms, [this, value] { send_volume(value); });
}

void ControlPoint::send_volume(int value) {
    _volume_job = nullptr;
    renderer_command([this, value](std::function<void()> done) {
        const DevicePtr device = renderer.load(); // the renderer chosen now, not at the move
        if (!device) {
            done();
            return;
        }
        renderer_request(
            device, [value](const upnp::UPnPDevice& d) { upnp::renderer_set_volume(d, value); },
            [this, done](const std::string& failure) {
                if (!failure.empty()) {
                    core::log_failure("Volume send", failure);
                    set_status(QStringLiteral("Volume error: ") + QString::fromStdString(failure));
                }
                done();
            });
    });
}

} // namespace app
