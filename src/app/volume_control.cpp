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
    if (_volume_job) {
        _volume_job->stop();
        _volume_job->deleteLater();
        _volume_job = nullptr;
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // A coarse timer (QTimer's default) may fire up to 5 % early, and a pause shorter than
    // 250 ms would then send a value in the middle of a drag.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, timer, value] {
        timer->deleteLater();
        send_volume(value);
    });
    _volume_job = timer;
    timer->start(250);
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
