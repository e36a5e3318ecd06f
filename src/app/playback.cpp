/*
 * Turns play, pause, stop and seek into commands for the chosen renderer and shows their outcome.
 * Commands wait in a first-in, first-out queue and run one at a time: each loads the renderer,
 * lets renderer_request make the network call on a worker, and calls done on the GUI thread to
 * release the next. Cover art takes its own path through the Art and Decode lanes, with a token
 * that discards results for an earlier track. Mouse and arrow keys lead to seek_to, while
 * seek_drag keeps polls from moving the bar during a drag.
 */
#include "app/control_point.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTreeView>

#include <algorithm>
#include <cmath>

#include "app/cover_canvas.h"
#include "core/failures.h"

#include "upnp/media_values.h"
#include "upnp/protocol.h"

namespace app {

// Starts the command at once when none is running, else leaves it waiting its turn. A command must
// call the done function it receives exactly once, on every path: without the call the queue
// stalls, and renderer_command_running also holds back polling.
void ControlPoint::renderer_command(RendererCommand command) {
    renderer_commands.push_back(std::move(command));
    next_renderer_command();
}

void ControlPoint::next_renderer_command() {
    if (renderer_command_running || renderer_commands.empty())
        return;
    RendererCommand command = std::move(renderer_commands.front());
    // The command is taken off the queue and the flag set before it runs, because a command
    // without a renderer calls done straight away and so re-enters this method.
    renderer_commands.pop_front();
    renderer_command_running = true;
    command([this] {
        renderer_command_running = false;
        next_renderer_command();
    });
}

// Runs request on a network worker and then finish on the GUI thread. An empty failure string
// means success. The request must therefore not touch widgets or the player; that work belongs in
// finish.
void ControlPoint::renderer_request(DevicePtr device, std::function<void(const upnp::UPnPDevice&)> request,
                                    std::function<void(const std::string& failure)> finish) {
    // Polls begun before this command describe the renderer before it; none starts meanwhile.
    poll_request.drop();
    // Balanced by the call with false in the posted callback, which is reached after success and
    // after a caught exception alike.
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
                     // Needs both an action and a detail, and otherwise falls back to what(). A
                     // device named Kitchen that turns down Play might give "Kitchen refused Play:
                     // Transition not available".
                     failure = !e.action().empty() && !detail.empty()
                                   ? device->friendly_name + " refused " + e.action() + ": " + detail
                                   : std::string(e.what());
                 } catch (const std::exception& e) {
                     failure = e.what();
                     // An empty text would read as success in finish, so an exception without a
                     // message gets one here.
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
        // The renderer is looked up when the command's turn comes, not when it was queued, so a
        // choice made in the meantime counts.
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
                // The renderer must have the track's address before it is told to play. If setting
                // it throws, Play is not sent.
                upnp::set_transport_uri(d, uri);
                upnp::renderer_play(d);
            },
            [this, entry, queue_position, done](const std::string& failure) {
                // After a failure the now-playing pane keeps the earlier track, since it is
                // updated only once the renderer has accepted the new one. done is still called,
                // so that later commands can run.
                if (!failure.empty()) {
                    show_error(QStringLiteral("Renderer error"), QString::fromStdString(failure));
                    set_status(QStringLiteral("Error"));
                    done();
                    return;
                }
                // A track played without a queue position is reported as -1.
                player.track_started(entry, queue_position.value_or(-1));
                update_now_playing(entry);
                refresh_queue();
                update_transport_buttons();
                set_status(QStringLiteral("Playing"));
                done();
            });
    });
}

// Fills the pane from the entry alone, before any poll has reported on the track. Missing artist
// or album leaves no stray dash: the separator appears only between two values that are present.
void ControlPoint::update_now_playing(const upnp::MediaEntry& entry) {
    current_title->setText(entry.title.empty() ? QStringLiteral("\u2014") : QString::fromStdString(entry.title));
    QStringList meta;
    if (!entry.artist.empty())
        meta << QString::fromStdString(entry.artist);
    if (!entry.album.empty())
        meta << QString::fromStdString(entry.album);
    current_meta->setText(meta.join(QStringLiteral(" \u2014 ")));
    // Going through seconds gives the label the same format that the poll results use later.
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
    // A new token is taken even for an empty address, so that a download still under way for the
    // previous track cannot fill the pane.
    const auto token = art_request.start();
    if (url.empty())
        return;
    // Fitted for the screen's pixel density, as the box is measured in points.
    const int box =
        static_cast<int>(std::lround(ALBUM_ART_BOX * album_art_label->devicePixelRatioF()));
    // The token is checked before the download, before decoding and again on the GUI thread, so
    // skipping through tracks wastes little work and an outdated cover is not shown.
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
            // Either fitted is filled or error gets a text, and show_album_art tells the two cases
            // apart by them.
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

// Checks the address as well as the caller's token, then clears the picture and replaces the
// loading text.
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
    // The worker hands over plain pixels because a QPixmap belongs to the GUI thread. With the
    // ratio set below, an image whose longer side is twice ALBUM_ART_BOX gets 2 and is drawn at
    // the size of the box; one half as large as the box gets 1 and keeps its own size.
    album_art_image = pixmap_from_pixels(*image);
    // As large as at 100 % (never enlarged beyond its pixels), with every pixel it has.
    album_art_image->setDevicePixelRatio(
        std::max(1.0, static_cast<qreal>(std::max(image->width, image->height)) / ALBUM_ART_BOX));
    album_art_label->setText(QString());
    album_art_label->setPixmap(*album_art_image);
}

// Shared by the plain Play, Pause and Stop. The player's before method runs when the command's
// turn comes, just ahead of the request, and is skipped along with it when there is no renderer.
// In that case the command ends without a message, unlike play_track.
void ControlPoint::transport_button(void (*action)(const upnp::UPnPDevice&),
                                    const QString& done_text, void (core::Player::*before)()) {
    renderer_command([this, action, done_text, before](std::function<void()> done) {
        const DevicePtr device = renderer.load();
        if (!device) {
            done();
            return;
        }
        (player.*before)();
        renderer_request(device, action, [this, done_text, done](const std::string& failure) {
            if (failure.empty())
                set_status(done_text);
            else
                show_error(QStringLiteral("Renderer error"), QString::fromStdString(failure));
            done();
        });
    });
}

void ControlPoint::safe_play() {
    // Nothing of ours on this renderer yet: Play starts the queue rather than asking the
    // renderer to resume what it may not hold.
    const core::Step step = player.play_step(selected_queue_position());
    // With no renderer chosen, Play falls through to the plain command even if the queue has
    // something to start.
    if (player.state.renderer_chosen && step.kind == core::Step::Play) {
        play_queue_index(step.position);
        return;
    }
    transport_button(upnp::renderer_play, QStringLiteral("Playing"), &core::Player::play_pressed);
}

void ControlPoint::safe_pause() {
    transport_button(upnp::renderer_pause, QStringLiteral("Paused"), &core::Player::pause_pressed);
}

void ControlPoint::safe_stop() {
    transport_button(upnp::renderer_stop, QStringLiteral("Stopped"), &core::Player::stop_pressed);
}

// Sets every control from the player's current state, so call it after anything that changes the
// player, the queue or the chosen renderer. It uses the seek actions, so install_seek_controls
// must have run first; refresh_queue depends on the same order.
void ControlPoint::update_transport_buttons() {
    play_button->setEnabled(player.can_play());
    pause_button->setEnabled(player.can_pause());
    stop_button->setEnabled(player.can_stop());
    previous_button->setEnabled(player.can_go_previous());
    next_button->setEnabled(player.can_go_next());
    mute_button->setEnabled(player.state.renderer_chosen);
    const bool seekable = player.can_seek();
    progress->setCursor(seekable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    seek_back_action->setEnabled(seekable);
    seek_forward_action->setEnabled(seekable);
}

// Sets the elapsed label and the bar together. 45 of 180 seconds gives 25; an unknown duration of
// 0 gives 0 instead of a division by zero, and an elapsed time beyond the duration stops at 100.
void ControlPoint::show_position(std::int64_t elapsed, std::int64_t duration) {
    elapsed_label->setText(QString::fromStdString(upnp::seconds_to_time(elapsed)));
    const double percent =
        duration > 0 ? static_cast<double>(elapsed) / static_cast<double>(duration) * 100.0 : 0.0;
    progress->setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0))));
}

// Queues a seek to an absolute position in seconds. The optional sought callback runs only after
// the renderer has accepted it, once the player has noted the new position.
void ControlPoint::seek_to(std::int64_t seconds, std::function<void()> sought) {
    if (!player.can_seek())
        return;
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
                    player.sought(seconds);
                    if (sought)
                        sought();
                } else {
                    // Renderers refuse seeks routinely (a stream, an unsupported mode): worth
                    // a line, not a dialog.
                    core::log_failure("Seek", failure);
                    set_status(QStringLiteral("Seek error: ") + QString::fromStdString(failure));
                }
                // Also runs after a refusal: the bar may still show the point the user let go at,
                // and this returns it to the position the player holds. A new drag begun in the
                // meantime is left alone.
                if (!seek_drag)
                    show_position(player.state.elapsed, player.state.duration);
                done();
            });
    });
}

void ControlPoint::seek_relative(int delta_seconds) {
    if (player.can_seek())
        seek_to(player.seek_step(delta_seconds));
}

namespace {

// Mouse on the progress bar: a press starts a drag, the elapsed label follows it, the release
// seeks. And the arrows for the widgets that move with them, ahead of the window's seek keys.
class SeekControls : public QObject {
  public:
    // The window is the parent, so it owns the filter and outlives its use of w_.
    explicit SeekControls(ControlPoint* window) : QObject(window), w_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends ShortcutOverride to the focused widget before it looks for a matching shortcut.
        // Accepting it makes the key arrive there as an ordinary key press, so the window's seek
        // action does not fire.
        if (event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) &&
                key->modifiers() == Qt::NoModifier) {
                event->accept(); // the list, queue, grid or slider keeps its arrows
                return true;
            }
            // Other keys, and arrows with a modifier, remain available as shortcuts.
            return false;
        }
        if (watched != w_->progress)
            return false;
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
            type != QEvent::MouseButtonRelease)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress) {
            // Only a left press on a seekable track begins a drag. Without one, moves and releases
            // go on to the bar untouched.
            if (mouse->button() != Qt::LeftButton || !w_->player.can_seek())
                return false;
        } else if (!w_->seek_drag) {
            return false;
        }
        // At least 1, so that a bar without width cannot cause a division by zero. A press at x =
        // 50 on a bar 200 wide passes 0.25 to seek_point.
        const double width = std::max(1, w_->progress->width());
        const std::int64_t point = w_->player.seek_point(mouse->position().x() / width);
        // While this holds a value, poll results leave the bar and the elapsed label alone, so
        // both stay at the dragged point.
        w_->seek_drag = point;
        w_->show_position(point, w_->player.state.duration);
        // Moves change only the display; the renderer gets a single seek, on release. seek_to asks
        // can_seek again, as the track may have stopped being seekable during the drag.
        if (type == QEvent::MouseButtonRelease) {
            w_->seek_drag.reset();
            w_->seek_to(point);
        }
        return true;
    }

  private:
    ControlPoint* w_;
};

} // namespace

// Needs the progress bar, the lists, the cover canvas and the volume slider to exist already,
// since it installs the filter on each of them.
void ControlPoint::install_seek_controls() {
    auto* controls = new SeekControls(this);
    progress->installEventFilter(controls);
    for (QWidget* keeps_arrows :
         {static_cast<QWidget*>(tree), static_cast<QWidget*>(queue_tree),
          static_cast<QWidget*>(cover_canvas), static_cast<QWidget*>(volume_slider)})
        keeps_arrows->installEventFilter(controls);
    seek_back_action = new QAction(QStringLiteral("Seek back"), this);
    seek_back_action->setShortcut(QKeySequence(Qt::Key_Left));
    connect(seek_back_action, &QAction::triggered, this,
            [this] { seek_relative(-core::SEEK_STEP_SECONDS); });
    seek_forward_action = new QAction(QStringLiteral("Seek forward"), this);
    seek_forward_action->setShortcut(QKeySequence(Qt::Key_Right));
    connect(seek_forward_action, &QAction::triggered, this,
            [this] { seek_relative(core::SEEK_STEP_SECONDS); });
    // A shortcut works only once its action belongs to a widget; adding both to the window makes
    // the arrows seek wherever the focus is, except in the widgets filtered above.
    addAction(seek_back_action);
    addAction(seek_forward_action);
}

} // namespace app
