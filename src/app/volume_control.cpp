/*
 * Carries volume and mute between the window and the chosen renderer. Reads and sends go through
 * renderer_command, which supplies a done callback, and then renderer_request, whose first lambda
 * talks to the device and whose second updates the player and widgets. A slider move only updates
 * the display and tells the player, which later leads to send_volume.
 */
#include "app/control_point.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

#include "core/failures.h"

namespace app {

void ControlPoint::load_volume() {
    // Every path through the command must end in done(), including the one without a renderer.
    renderer_command([this](std::function<void()> done) {
        const DevicePtr device = renderer.load();
        if (!device) {
            done();
            return;
        }
        // An empty optional means that the read failed, which keeps a failure apart from volume 0
        // or mute off.
        struct Read {
            std::optional<int> volume;
            std::optional<bool> mute;
        };
        // Shared because both lambdas need it after this function has returned: the first fills
        // it, the second reads it.
        auto read = std::make_shared<Read>();
        renderer_request(
            device,
            [read](const upnp::UPnPDevice& d) {
                // Each value stands alone: a renderer without GetMute still gets its slider.
                try {
                    read->volume = upnp::renderer_get_volume(d);
                } catch (const std::exception& e) {
                    core::log_failure("Volume read", e.what());
                }
                // Both failures are caught and logged here, so the completion lambda ignores its
                // string and looks at the optionals instead.
                try {
                    read->mute = upnp::renderer_get_mute(d);
                } catch (const std::exception& e) {
                    core::log_failure("Mute read", e.what());
                }
            },
            [this, read, done](const std::string&) {
                // An unreadable volume leaves the slider and label as they were.
                if (read->volume) {
                    {
                        const QSignalBlocker quiet(volume_slider); // reading never sends the value back
                        volume_slider->setValue(*read->volume);
                    }
                    volume = *read->volume;
                    // With the slider's signals blocked, nothing else brings the label up to date.
                    volume_label->setText(QString::number(*read->volume));
                    player_changed();
                }
                if (read->mute) {
                    player.mute_known(*read->mute);
                    mute_button->setChecked(*read->mute);
                }
                done();
            });
    });
}

void ControlPoint::volume_changed(double position) {
    // The fraction is dropped, not rounded: 41.9 shows and sends 41.
    const int value = static_cast<int>(std::trunc(position));
    volume_label->setText(QString::number(value));
    player_changed();
    player.volume_moved(value); // the player's debounce runs send_volume once the slider rests
}

void ControlPoint::send_volume(int value) {
    renderer_command([this, value](std::function<void()> done) {
        const DevicePtr device = renderer.load(); // the renderer chosen now, not at the move
        if (!device) {
            done();
            return;
        }
        renderer_request(
            device, [value](const upnp::UPnPDevice& d) { upnp::renderer_set_volume(d, value); },
            [this, done](const std::string& failure) {
                // An empty string means that the request succeeded.
                if (!failure.empty()) {
                    core::log_failure("Volume send", failure);
                    set_status(QStringLiteral("Volume error: ") + QString::fromStdString(failure));
                }
                done();
            });
    });
}

void ControlPoint::send_mute(bool mute) {
    renderer_command([this, mute](std::function<void()> done) {
        const DevicePtr device = renderer.load();
        if (!device) {
            // Without a renderer nothing can be sent, so the button returns to the last known
            // state; an unknown state counts as not muted.
            mute_button->setChecked(player.state.mute.value_or(false));
            done();
            return;
        }
        renderer_request(
            device, [mute](const upnp::UPnPDevice& d) { upnp::renderer_set_mute(d, mute); },
            [this, mute, done](const std::string& failure) {
                if (failure.empty()) {
                    // Recorded only once the renderer has taken it, so that a failed send still
                    // has the earlier state to return to.
                    player.mute_known(mute);
                } else {
                    // The toggle goes back to what the renderer last said.
                    core::log_failure("Mute send", failure);
                    mute_button->setChecked(player.state.mute.value_or(false));
                    set_status(QStringLiteral("Mute error: ") + QString::fromStdString(failure));
                }
                done();
            });
    });
}

} // namespace app
