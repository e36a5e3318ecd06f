// The window's playing side: the transport controller and the art loader wired to the now-playing
// pane, the transport bar and the queue pane, and the keys that drive them.

#include "app/window/control_point.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTreeView>

#include "app/panes/browser_pane.h"
#include "app/panes/cover_canvas.h"
#include "app/panes/devices_pane.h"
#include "app/panes/now_playing_pane.h"
#include "app/panes/queue_pane.h"
#include "app/panes/status_line.h"
#include "app/panes/transport_bar.h"
#include "app/widgets/key_actions.h"
#include "app/widgets/texts.h"
#include "core/report/failures.h"
#include "upnp/constants.h"

namespace app {

void ControlPoint::connect_transport() {
    core::Transport* t = &transport_;
    // News for the window itself.
    connect(t, &core::Transport::status, status_line_, &StatusLine::show_now);
    connect(t, &core::Transport::failed, reporter_, &FailureReporter::report);
    // A lambda, because set_waiting needs the bar as well as the flag the signal carries.
    connect(t, &core::Transport::request_running, this,
            [this](bool running) { set_waiting(transport_bar_, running); });
    connect(t, &core::Transport::abilities_changed, this,
            &ControlPoint::update_transport_abilities);
    // Only a null device, meaning that no renderer is left, touches the devices pane; a change
    // from one renderer to another passes by here.
    connect(t, &core::Transport::renderer_replaced, this, [this](const core::DevicePtr& device) {
        if (!device)
            devices_pane_->forget_renderer();
    });

    // The transport bar.
    TransportBar* bar = transport_bar_;
    connect(bar, &TransportBar::previous_clicked, t, &core::Transport::previous);
    // The toggle does what Space does.
    connect(bar, &TransportBar::play_pause_clicked, t, &core::Transport::toggle);
    connect(bar, &TransportBar::stop_clicked, t, &core::Transport::stop);
    connect(bar, &TransportBar::next_clicked, t, &core::Transport::next);
    // Volume and mute run in a circle: the bar's moves go to the transport, whose own news comes
    // back to the bar. A show slot that signalled a user's move again would feed that circle.
    connect(bar, &TransportBar::volume_moved, t, &core::Transport::move_volume);
    connect(bar, &TransportBar::mute_clicked, t, &core::Transport::set_mute);
    connect(t, &core::Transport::volume_changed, bar, &TransportBar::show_volume);
    connect(t, &core::Transport::mute_changed, bar, &TransportBar::show_mute);

    // The signals above tell only of later changes, so the state at the start is read once here.
    update_transport_abilities();
}

void ControlPoint::connect_now_playing() {
    core::Transport* t = &transport_;
    NowPlayingPane* now = now_playing_pane_;
    // The pane gets the new track before load runs, because load emits loading at once and that
    // belongs to the new track. An entry without art passes an empty URL: the loader then emits
    // loading(false) and fetches nothing.
    connect(t, &core::Transport::track_started, this, [this, now](const upnp::MediaEntry& entry) {
        now->show_track(entry);
        update_window_title();
        art_loader_.load(entry.album_art, now->art_box_pixels());
    });
    connect(t, &core::Transport::position_changed, now, &NowPlayingPane::show_position);
    // The window title is left alone: it is built from the transport's current_track, not from
    // these strings.
    connect(t, &core::Transport::track_from_other_controller, this,
            [this, now](const QString& title, const QString& artist, const QString& art_url) {
                now->show_foreign_track(title, artist);
                art_loader_.load(art_url.toStdString(), now->art_box_pixels());
            });
    connect(now, &NowPlayingPane::seek_requested, t, &core::Transport::seek);
    connect(now, &NowPlayingPane::seek_step_requested, t, &core::Transport::seek_by);
    connect(&art_loader_, &core::ArtLoader::loading, now, &NowPlayingPane::show_art_loading);
    connect(&art_loader_, &core::ArtLoader::shown, now, &NowPlayingPane::show_art);
    connect(&art_loader_, &core::ArtLoader::missing, now, &NowPlayingPane::show_no_cover);
    // A download error is printed even when another track is shown by then, so a line here need
    // not come with a missing signal.
    connect(&art_loader_, &core::ArtLoader::diagnostic, this,
            [this](const std::string& line) { seams_.print_line(line); });
}

// While a track plays or is paused: "Title — Artist · Tovalis", as the desktop's task bar shows it.
void ControlPoint::update_window_title() {
    // The task bar shows a line at most: a title of kilobytes is cut, never laid out whole.
    constexpr int TITLE_CHARACTERS = 200;
    const auto& track = transport_.current_track();
    const core::Playback playback = transport_.playback();
    // Both tests are needed: a track can still be current while playback is stopped.
    if (!track || playback == core::Playback::Stopped) {
        setWindowTitle(QStringLiteral("%1 %2").arg(upnp::APP_NAME, upnp::APP_VERSION));
        return;
    }
    // A dash stands in for an empty title, while an empty artist drops its separator too: "Blue"
    // without an artist gives "Blue · Tovalis".
    QString what = track->title.empty() ? EM_DASH : qt(track->title);
    if (!track->artist.empty())
        what += QStringLiteral(" \u2014 ") + qt(track->artist);
    // 200 characters stay whole; 201 become the first 199 and an ellipsis, 200 again. The
    // application's name is added after the cut, so it is never lost.
    if (what.size() > TITLE_CHARACTERS)
        what = what.left(TITLE_CHARACTERS - 1) + QStringLiteral("\u2026");
    setWindowTitle(what + QStringLiteral(" \u00b7 ") + QString::fromLatin1(upnp::APP_NAME));
}

// Everything is read afresh from the transport, so extra calls do no harm. The title is refreshed
// too, since it depends on the playback state.
void ControlPoint::update_transport_abilities() {
    update_window_title();
    const core::Transport& t = transport_;
    // The flags are matched by position: play, pause, stop, previous, next, renderer chosen. Two
    // swapped bools would still compile.
    transport_bar_->set_abilities({t.can_play(), t.can_pause(), t.can_stop(), t.can_go_previous(),
                                   t.can_go_next(), t.renderer_chosen()});
    const bool seekable = t.can_seek();
    now_playing_pane_->set_seekable(seekable);
    // install_seek_controls makes both actions together, so testing one covers both; a call before
    // it skips them.
    if (seek_back_action_) {
        seek_back_action_->setEnabled(seekable);
        seek_forward_action_->setEnabled(seekable);
    }
}

namespace {

// The list, queue, grid and slider keep their own Left and Right, ahead of the window's seek keys.
class ArrowKeeper : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // Qt sends ShortcutOverride to the focused widget before it looks for a matching shortcut.
    // Accepting it makes Qt deliver the key as an ordinary press, so the widget moves and the
    // window does not seek. With a modifier, as in Shift+Left, the event goes on untouched.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) &&
            key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
        return false;
    }
};

} // namespace

void ControlPoint::install_seek_controls() {
    auto* keeper = new ArrowKeeper(this);
    // The four widgets differ in type, and the braced list needs one common type, hence the casts.
    for (QWidget* keeps_arrows :
         {static_cast<QWidget*>(browser_pane_->list()), static_cast<QWidget*>(queue_pane_->view()),
          static_cast<QWidget*>(browser_pane_->cover_canvas()),
          static_cast<QWidget*>(transport_bar_->volume_slider())})
        keeps_arrows->installEventFilter(keeper);
    seek_back_action_ = add_key_action(
        this, Qt::WindowShortcut, {QKeySequence(Qt::Key_Left)}, this,
        [this] { transport_.seek_by(-core::SEEK_STEP_SECONDS); }, tr("Seek back"));
    seek_forward_action_ = add_key_action(
        this, Qt::WindowShortcut, {QKeySequence(Qt::Key_Right)}, this,
        [this] { transport_.seek_by(core::SEEK_STEP_SECONDS); }, tr("Seek forward"));
    // Gives the new actions the present seekable state, which earlier updates could not reach; it
    // must follow both assignments.
    update_transport_abilities();
}

} // namespace app

#include "control_point_playback.moc"
