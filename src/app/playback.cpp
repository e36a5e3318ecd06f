#include "app/control_point.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

#include "upnp/media_values.h"
#include "upnp/protocol.h"
#include "upnp/seek.h"

namespace app {

void ControlPoint::renderer_command(RendererCommand command) {
    renderer_commands.push_back(std::move(command));
    next_renderer_command();
}

void ControlPoint::next_renderer_command() {
    if (renderer_command_running || renderer_commands.empty())
        return;
    RendererCommand command = std::move(renderer_commands.front());
    renderer_commands.pop_front();
    renderer_command_running = true;
    command([this] {
        renderer_command_running = false;
        next_renderer_command();
    });
}

void ControlPoint::renderer_request(DevicePtr device, std::function<void(const upnp::UPnPDevice&)> request,
                                    std::function<void(const std::string& failure)> finish) {
    // Polls begun before this command describe the renderer before it; none starts meanwhile.
    poll_request.drop();
    set_waiting(transport_bar, true);
    jobs.run(core::JobRunner::Lane::Network,
             [this, device = std::move(device), request = std::move(request), finish = std::move(finish)] {
                 std::string failure;
                 try {
                     request(*device);
                 } catch (const upnp::Error& e) {
                     // A refusal is told in the device's own words, under the name the user
                     // chose it by, not as a control URL and an HTTP status line.
                     const std::string detail = e.upnp_detail();
                     failure = !e.action().empty() && !detail.empty()
                                   ? device->friendly_name + " refused " + e.action() + ": " + detail
                                   : std::string(e.what());
                 } catch (const std::exception& e) {
                     failure = e.what();
                     if (failure.empty())
                         failure = "The renderer request failed";
                 }
                 post([finish, failure](ControlPoint& w) {
                     w.set_waiting(w.transport_bar, false);
                     w.poll_request.drop();
                     finish(failure);
                 });
             });
}

void ControlPoint::play_track(const upnp::MediaEntry& track, std::optional<int> queue_position) {
    // The caller's reference may point into the queue: the command keeps its own copy.
    renderer_command([this, entry = track, queue_position](std::function<void()> done) {
        const DevicePtr device = renderer.load();
        if (!device) {
            show_dialog(QMessageBox::Warning, QStringLiteral("No renderer"),
                        QStringLiteral("Select a UPnP renderer first."));
            done();
            return;
        }
        player.send_started();
        set_status(QStringLiteral("Sending track to renderer..."));
        status->repaint(); // painted now, even when the answer is in before the next paint
        renderer_request(
            device,
            [uri = entry.resource](const upnp::UPnPDevice& d) {
                upnp::set_transport_uri(d, uri);
                upnp::renderer_play(d);
            },
            [this, entry, queue_position, done](const std::string& failure) {
                if (!failure.empty()) {
                    show_error(QStringLiteral("Renderer error"), QString::fromStdString(failure));
                    set_status(QStringLiteral("Error"));
                    done();
                    return;
                }
                player.track_started(entry, queue_position.value_or(-1));
                update_now_playing(entry);
                refresh_queue();
                set_status(QStringLiteral("Playing"));
                done();
            });
    });
}

void ControlPoint::update_now_playing(const upnp::MediaEntry& entry) {
    current_title->setText(entry.title.empty() ? QStringLiteral("\u2014") : QString::fromStdString(entry.title));
    QStringList meta;
    if (!entry.artist.empty())
        meta << QString::fromStdString(entry.artist);
    if (!entry.album.empty())
        meta << QString::fromStdString(entry.album);
    current_meta->setText(meta.join(QStringLiteral(" \u2014 ")));
    duration_label->setText(
        QString::fromStdString(upnp::seconds_to_time(upnp::time_to_seconds(entry.duration))));
    elapsed_label->setText(QStringLiteral("0:00"));
    progress->setValue(0);
    elapsed_seconds = 0;
    duration_seconds = upnp::time_to_seconds(entry.duration);
    load_current_album_art(entry.album_art);
}

void ControlPoint::load_current_album_art(const std::string& url) {
    album_art_url = url;
    album_art_image.reset();
    album_art_label->setPixmap(QPixmap());
    album_art_label->setText(url.empty() ? QStringLiteral("No cover") : QStringLiteral("Loading cover..."));
    const auto token = art_request.start();
    if (url.empty())
        return;
    // Fitted for the screen's pixel density, as the box is measured in points.
    const int box =
        static_cast<int>(std::lround(ALBUM_ART_BOX * album_art_label->devicePixelRatioF()));
    jobs.run(core::JobRunner::Lane::Art, [this, token, kind = art_request, url, box,
                                          print = print_line] {
        if (!kind.is_current(token))
            return; // another track's art is wanted by now
        std::string bytes;
        try {
            bytes = upnp::http_get(url);
        } catch (const std::exception& e) {
            print(std::string("Album art download error: ") + e.what());
            post([token, url](ControlPoint& w) {
                if (w.art_request.is_current(token))
                    w.album_art_failed(url);
            });
            return;
        }
        // Decoding and shrinking happen off the GUI thread, which only gets the small result.
        jobs.run(core::JobRunner::Lane::Decode, [this, token, kind, url, box,
                                                 bytes = std::move(bytes)] {
            if (!kind.is_current(token))
                return;
            std::optional<images::Pixels> fitted;
            std::string error;
            try {
                fitted = images::to_pixels(images::shrink_to_fit(images::decode_image(bytes), box));
            } catch (const std::exception& e) {
                error = e.what();
                if (error.empty())
                    error = "the image cannot be decoded";
            }
            post([token, url, fitted = std::move(fitted), error](ControlPoint& w) {
                if (w.art_request.is_current(token))
                    w.show_album_art(url, fitted, error);
            });
        });
    });
}

void ControlPoint::album_art_failed(const std::string& url) {
    if (album_art_url != url)
        return; // the pane has moved on to another track
    album_art_image.reset();
    album_art_label->setPixmap(QPixmap());
    album_art_label->setText(QStringLiteral("No cover"));
}

void ControlPoint::show_album_art(const std::string& url, const std::optional<images::Pixels>& image,
                                  const std::string& display_error) {
    if (album_art_url != url)
        return;
    if (!image || !display_error.empty()) {
        print_line("Album art display error: " + display_error);
        album_art_image.reset();
        album_art_label->setPixmap(QPixmap());
        album_art_label->setText(QStringLiteral("No cover"));
        return;
    }
    album_art_image = pixmap_from_pixels(*image);
    // As large as at 100 % (never enlarged beyond its pixels), with every pixel it has.
    album_art_image->setDevicePixelRatio(
        std::max(1.0, static_cast<qreal>(std::max(image->width, image->height)) / ALBUM_ART_BOX));
    album_art_label->setText(QString());
    album_art_label->setPixmap(*album_art_image);
}

void ControlPoint::transport_button(void (*action)(const upnp::UPnPDevice&), const QString& done_text,
                                    std::optional<bool> manual_stop_before) {
    renderer_command([this, action, done_text, manual_stop_before](std::function<void()> done) {
        const DevicePtr device = renderer.load();
        if (!device) {
            done();
            return;
        }
        if (manual_stop_before)
            manual_stop = *manual_stop_before;
        renderer_request(device, action, [this, done_text, done](const std::string& failure) {
            if (failure.empty())
                set_status(done_text);
            else
                show_error(QStringLiteral("Renderer error"), QString::fromStdString(failure));
            done();
        });
    });
}

void ControlPoint::safe_play() { transport_button(upnp::renderer_play, QStringLiteral("Playing"), false); }

void ControlPoint::safe_pause() {
    transport_button(upnp::renderer_pause, QStringLiteral("Paused"), std::nullopt);
}

void ControlPoint::safe_stop() { transport_button(upnp::renderer_stop, QStringLiteral("Stopped"), true); }

void ControlPoint::seek_to(std::int64_t seconds, std::function<void()> sought) {
    renderer_command([this, seconds, sought = std::move(sought)](std::function<void()> done) {
        const DevicePtr device = renderer.load();
        if (!device) {
            done();
            return;
        }
        renderer_request(
            device, [seconds](const upnp::UPnPDevice& d) { upnp::renderer_seek(d, seconds); },
            [this, seconds, sought, done](const std::string& failure) {
                if (failure.empty()) {
                    // Shown at once; the next poll confirms it.
                    elapsed_seconds = seconds;
                    elapsed_label->setText(QString::fromStdString(upnp::seconds_to_time(seconds)));
                    player_changed();
                    if (sought)
                        sought();
                } else {
                    show_error(QStringLiteral("Renderer error"), QString::fromStdString(failure));
                }
                done();
            });
    });
}

} // namespace app
