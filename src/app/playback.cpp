#include "app/control_point.h"

#include <QLabel>
#include <QProgressBar>

#include <thread>

#include "upnp/media_values.h"
#include "upnp/protocol.h"

namespace app {

void ControlPoint::play_track(const upnp::MediaEntry& track, std::optional<int> queue_position) {
    const DevicePtr device = renderer.load();
    if (!device) {
        show_dialog(QMessageBox::Warning, QStringLiteral("No renderer"),
                    QStringLiteral("Select a UPnP renderer first."));
        return;
    }
    const upnp::MediaEntry entry = track; // the caller's reference may point into the queue
    manual_stop = false;
    set_status(QStringLiteral("Sending track to renderer..."));
    // Paint the text now, without handling input: the window is about to block in two requests.
    status->repaint();
    try {
        upnp::set_transport_uri(*device, entry.resource);
        upnp::renderer_play(*device);
    } catch (const std::exception& e) {
        show_error(QStringLiteral("Renderer error"), QString::fromStdString(e.what()));
        set_status(QStringLiteral("Error"));
        return;
    }
    ++send_serial;
    current_track_entry = entry;
    queue_index = queue_position.value_or(-1);
    update_now_playing(entry);
    refresh_queue();
    last_transport_state = "PLAYING";
    set_status(QStringLiteral("Playing"));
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
    load_current_album_art(entry.album_art);
}

void ControlPoint::load_current_album_art(const std::string& url) {
    album_art_url = url;
    album_art_image.reset();
    album_art_label->setPixmap(QPixmap());
    album_art_label->setText(url.empty() ? QStringLiteral("No cover") : QStringLiteral("Loading cover..."));
    if (url.empty())
        return;
    std::thread([window = QPointer<ControlPoint>(this), url, print = print_line] {
        std::string bytes;
        try {
            bytes = upnp::http_get(url);
        } catch (const std::exception& e) {
            print(std::string("Album art download error: ") + e.what());
            post(window, [url](ControlPoint& w) { w.album_art_failed(url); });
            return;
        }
        // Decoding and shrinking happen here, off the GUI thread, which only gets the small result.
        std::optional<images::Pixels> fitted;
        std::string error;
        try {
            fitted = images::to_pixels(images::shrink_to_fit(images::decode_image(bytes), ALBUM_ART_BOX));
        } catch (const std::exception& e) {
            error = e.what();
            if (error.empty())
                error = "the image cannot be decoded";
        }
        post(window, [url, fitted = std::move(fitted), error](ControlPoint& w) {
            w.show_album_art(url, fitted, error);
        });
    }).detach();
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
    album_art_label->setText(QString());
    album_art_label->setPixmap(*album_art_image);
}

void ControlPoint::transport_button(void (*action)(const upnp::UPnPDevice&), const QString& done,
                                    std::optional<bool> manual_stop_before) {
    const DevicePtr device = renderer.load();
    if (!device)
        return;
    if (manual_stop_before)
        manual_stop = *manual_stop_before;
    try {
        action(*device);
        set_status(done);
    } catch (const std::exception& e) {
        show_error(QStringLiteral("Renderer error"), QString::fromStdString(e.what()));
    }
}

void ControlPoint::safe_play() { transport_button(upnp::renderer_play, QStringLiteral("Playing"), false); }

void ControlPoint::safe_pause() {
    transport_button(upnp::renderer_pause, QStringLiteral("Paused"), std::nullopt);
}

void ControlPoint::safe_stop() { transport_button(upnp::renderer_stop, QStringLiteral("Stopped"), true); }

} // namespace app
