#include "app/control_point.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <cmath>

namespace app {

void ControlPoint::load_volume() {
    const DevicePtr device = renderer.load();
    if (!device)
        return;
    try {
        const int value = upnp::renderer_get_volume(*device);
        {
            const QSignalBlocker quiet(volume_slider); // reading never sends the value back
            volume_slider->setValue(value);
        }
        volume = value;
        volume_label->setText(QString::number(value));
    } catch (...) {
        // An unreadable volume leaves the slider and label as they were.
    }
}

void ControlPoint::volume_changed(double position) {
    const int value = static_cast<int>(std::trunc(position));
    volume = value;
    volume_label->setText(QString::number(value));
    restart_timer(_volume_job, volume_send_delay_ms, [this, value] { send_volume(value); });
}

void ControlPoint::send_volume(int value) {
    _volume_job = nullptr;
    const DevicePtr device = renderer.load(); // the renderer chosen now, not at the move
    if (!device)
        return;
    try {
        upnp::renderer_set_volume(*device, value);
    } catch (const std::exception& e) {
        set_status(QStringLiteral("Volume error: ") + QString::fromStdString(e.what()));
    }
}

} // namespace app
