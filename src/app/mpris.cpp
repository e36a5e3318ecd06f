/*
 * Puts the player on D-Bus as an MPRIS player by reading and driving the ControlPoint window.
 * mpris_view() turns the state of the window and its player into one snapshot, from which the
 * property getters, Seek(), SetPosition() and the change signals work. Playback commands go the
 * other way: the player's rule is asked first, then the window's method is called. Nothing is
 * announced until Mpris::start() succeeds; from then on update() compares a fresh snapshot with
 * told_, the last one compared, and sends the differences. The window must outlive a started
 * Mpris, whose destructor still writes to it.
 */
#include "app/mpris.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QPointer>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "app/control_point.h"
#include "upnp/constants.h"
#include "upnp/media_values.h"

namespace app {

namespace {

constexpr std::int64_t US_PER_SECOND = 1000000;

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// Stable for as long as the same queue position (or the same track sent from outside the
// queue) is current, which is what SetPosition's track check needs.
QString track_id_of(const ControlPoint& w) {
    if (!w.current_track_entry)
        return QString::fromLatin1(MPRIS_NO_TRACK);
    // Position 4 gives a path ending in Queue4. A negative index must not get here, since a minus
    // sign is not allowed in a D-Bus object path.
    if (w.queue_index >= 0)
        return QStringLiteral("/io/github/tovalis/Tovalis/Track/Queue%1").arg(w.queue_index);
    return QStringLiteral("/io/github/tovalis/Tovalis/Track/Single");
}

} // namespace

MprisView mpris_view(const ControlPoint& w) {
    MprisView v;
    const std::string& state = w.last_transport_state;
    // TRANSITIONING counts as playing, so PlayPause() tries to pause it. A state not named here,
    // the empty string included, reads as Stopped.
    if (state == "PLAYING" || state == "TRANSITIONING")
        v.playback_status = QStringLiteral("Playing");
    else if (state == "PAUSED_PLAYBACK" || state == "PAUSED_RECORDING")
        v.playback_status = QStringLiteral("Paused");
    else
        v.playback_status = QStringLiteral("Stopped");

    const core::Player& player = w.player;
    // The window's 0 to 100 becomes 0 to 1: 37 gives 0.37, and an out-of-range -1 gives 0.
    v.volume = std::clamp(w.volume, 0, 100) / 100.0;
    // The player's own rules, which enable the window's buttons too.
    v.can_go_next = player.can_go_next();
    v.can_go_previous = player.can_go_previous();
    v.can_play = player.can_play();
    v.can_pause = player.can_pause();
    v.can_seek = player.can_seek();
    v.track_id = track_id_of(w);
    v.metadata.insert(QStringLiteral("mpris:trackid"),
                      QVariant::fromValue(QDBusObjectPath(v.track_id)));
    if (const auto& entry = w.current_track_entry) {
        // The player's duration wins; at 0 or less the entry's own duration is used. If the player
        // has 0 and the entry parses to 200 seconds, length_us is 200000000. If neither is known,
        // mpris:length is left out.
        std::int64_t length = player.state.duration;
        if (length <= 0)
            length = upnp::time_to_seconds(entry->duration);
        v.length_us = length * US_PER_SECOND;
        v.position_us = player.state.elapsed * US_PER_SECOND;
        v.metadata.insert(QStringLiteral("xesam:title"), qt(entry->title));
        // MPRIS defines the artist as a list of strings, hence the list of one name.
        if (!entry->artist.empty())
            v.metadata.insert(QStringLiteral("xesam:artist"), QStringList{qt(entry->artist)});
        if (!entry->album.empty())
            v.metadata.insert(QStringLiteral("xesam:album"), qt(entry->album));
        if (length > 0)
            v.metadata.insert(QStringLiteral("mpris:length"),
                              QVariant::fromValue<qlonglong>(v.length_us));
        if (!entry->album_art.empty())
            v.metadata.insert(QStringLiteral("mpris:artUrl"), qt(entry->album_art));
    }
    return v;
}

// --- org.mpris.MediaPlayer2 ------------------------------------------------------------------

MprisRoot::MprisRoot(QObject* owner, ControlPoint* window)
    : QDBusAbstractAdaptor(owner), window_(window) {}

QString MprisRoot::identity() const {
    return QString::fromLatin1(upnp::APP_NAME);
}

void MprisRoot::Raise() {
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void MprisRoot::Quit() {
    window_->close();
}

// --- org.mpris.MediaPlayer2.Player -------------------------------------------------------------

MprisPlayer::MprisPlayer(QObject* owner, ControlPoint* window)
    : QDBusAbstractAdaptor(owner), window_(window) {}

// Like the getters below, this takes one field of a fresh snapshot, so a bus read shows the state
// of the moment and not what told_ holds.
QString MprisPlayer::playback_status() const {
    return mpris_view(*window_).playback_status;
}
QVariantMap MprisPlayer::metadata() const {
    return mpris_view(*window_).metadata;
}
double MprisPlayer::volume() const {
    return mpris_view(*window_).volume;
}
qlonglong MprisPlayer::position() const {
    return mpris_view(*window_).position_us;
}
bool MprisPlayer::can_go_next() const {
    return mpris_view(*window_).can_go_next;
}
bool MprisPlayer::can_go_previous() const {
    return mpris_view(*window_).can_go_previous;
}
bool MprisPlayer::can_play() const {
    return mpris_view(*window_).can_play;
}
bool MprisPlayer::can_pause() const {
    return mpris_view(*window_).can_pause;
}
bool MprisPlayer::can_seek() const {
    return mpris_view(*window_).can_seek;
}

void MprisPlayer::set_volume(double volume) {
    // NaN would pass through the clamp and has no integer to round to. Of the finite values, 0.456
    // becomes 46 and 1.7 becomes 100.
    if (!std::isfinite(volume))
        return;
    // As a move of the slider: the label follows at once and the renderer after the pause.
    window_->volume_slider->setValue(
        static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0)));
}

// Each command is refused when the window's button for it is disabled.
void MprisPlayer::Next() {
    if (window_->player.can_go_next())
        window_->next_track();
}
void MprisPlayer::Previous() {
    if (window_->player.can_go_previous())
        window_->previous_track();
}
void MprisPlayer::Pause() {
    if (window_->player.can_pause())
        window_->safe_pause();
}
void MprisPlayer::Stop() {
    // MPRIS has no CanStop property, so clients cannot see this rule beforehand.
    if (window_->player.can_stop())
        window_->safe_stop();
}
void MprisPlayer::Play() {
    if (window_->player.can_play())
        window_->safe_play();
}

void MprisPlayer::PlayPause() {
    if (mpris_view(*window_).playback_status == QLatin1String("Playing"))
        Pause();
    else
        Play();
}

void MprisPlayer::Seek(qlonglong offset) {
    // One snapshot serves the check and the arithmetic, so they agree on the moment. In a 200 s
    // track at 190 s, an offset of 15 s exceeds the 10 s left and goes to the next track, -195 s
    // passes the start and becomes 0, and -30 s gives 160 s.
    const MprisView v = mpris_view(*window_);
    if (!v.can_seek)
        return;
    // Compared as distances, so that no offset near the type's limits overflows.
    if (offset > v.length_us - v.position_us) {
        window_->next_track(); // past the end is the next track, as MPRIS asks
        return;
    }
    const std::int64_t target = offset < -v.position_us ? 0 : v.position_us + offset;
    seek_to_us(target);
}

void MprisPlayer::SetPosition(const QDBusObjectPath& track_id, qlonglong position) {
    // Unlike Seek(), this does not clamp or skip on: 0 and exactly length_us are accepted, and
    // positions beyond them are dropped.
    const MprisView v = mpris_view(*window_);
    // A request meant for another track, or outside this one, is ignored, as MPRIS asks.
    if (!v.can_seek || track_id.path() != v.track_id || position < 0 || position > v.length_us)
        return;
    seek_to_us(position);
}

void MprisPlayer::OpenUri(const QString&) {}

// The window is given whole seconds, so 90500000 becomes 90. Seeked carries the position read when
// the callback runs, not the one asked for.
void MprisPlayer::seek_to_us(std::int64_t position_us) {
    // The bus interface may be gone by the time the renderer has moved.
    window_->seek_to(position_us / US_PER_SECOND, [self = QPointer<MprisPlayer>(this)] {
        if (self)
            Q_EMIT self->Seeked(mpris_view(*self->window_).position_us);
    });
}

// --- registration and change signals -----------------------------------------------------------

Mpris::Mpris(ControlPoint* window) : window_(window) {}

Mpris::~Mpris() {
    // Only a completed start() leaves something to undo. The callback holds a plain pointer to
    // this object, so it must be cleared here; the signal connection ends with the QObject.
    if (registered_) {
        window_->on_player_change = nullptr;
        bus_.unregisterObject(QString::fromLatin1(MPRIS_PATH));
        bus_.unregisterService(service_);
    }
}

bool Mpris::start(const QDBusConnection& bus) {
    if (registered_ || !bus.isConnected())
        return false;
    // The adaptors are children of this object, and registering it puts their interfaces on the
    // bus.
    new MprisRoot(this, window_);
    player_ = new MprisPlayer(this, window_);
    bus_ = bus;
    if (!bus_.registerObject(QString::fromLatin1(MPRIS_PATH), this))
        return false;
    // A second Tovalis takes the per-instance name MPRIS provides for that.
    service_ = QString::fromLatin1(MPRIS_SERVICE);
    if (!bus_.registerService(service_)) {
        // Process 4242 adds .instance4242 to the name. If that is refused too, the object
        // registered above is withdrawn again.
        service_ += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!bus_.registerService(service_)) {
            bus_.unregisterObject(QString::fromLatin1(MPRIS_PATH));
            return false;
        }
    }
    registered_ = true;
    told_ = mpris_view(*window_);
    // Both the window's callback and the player's signal lead to update(). A change reported by
    // both is sent once, as the second comparison finds nothing new.
    window_->on_player_change = [this] { update(); };
    connect(window_->player.events(), &core::PlayerEvents::changed, this, &Mpris::update);
    return true;
}

void Mpris::update() {
    if (!registered_)
        return;
    const MprisView now = mpris_view(*window_);
    QVariantMap changed;
    // The names must match the D-Bus property names exactly, since clients look them up by name.
    const auto compare = [&](const char* name, const auto& before, const auto& after) {
        if (before != after)
            changed.insert(QString::fromLatin1(name), QVariant::fromValue(after));
    };
    compare("PlaybackStatus", told_.playback_status, now.playback_status);
    compare("Metadata", told_.metadata, now.metadata);
    compare("Volume", told_.volume, now.volume);
    compare("CanGoNext", told_.can_go_next, now.can_go_next);
    compare("CanGoPrevious", told_.can_go_previous, now.can_go_previous);
    compare("CanPlay", told_.can_play, now.can_play);
    compare("CanPause", told_.can_pause, now.can_pause);
    compare("CanSeek", told_.can_seek, now.can_seek);
    told_ = now;
    if (changed.isEmpty())
        return;
    // QtDBus does not send PropertiesChanged for adaptor properties by itself. The arguments are
    // the interface, the new values and the properties invalidated without a value, here none.
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(MPRIS_PATH), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    bus_.send(signal);
}

} // namespace app
