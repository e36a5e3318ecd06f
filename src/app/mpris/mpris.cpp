/*
 * Connects a core::Transport to D-Bus as an MPRIS player, with the window needed only for Raise()
 * and Quit(). State flows out through mpris_view(), a snapshot in MPRIS units, which update()
 * compares with told_ whenever the transport signals a change of abilities or volume. Commands
 * flow in through the MprisPlayer slots, which ask the transport's rule and then call the
 * transport. Completed seeks come back by its sought signal, which is passed on as Seeked.
 * Mpris::start() has to succeed before update() does anything.
 */
#include "app/mpris/mpris.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "app/widgets/texts.h"
#include "core/play/transport.h"
#include "upnp/constants.h"
#include "upnp/media_values.h"

namespace app {

namespace {

constexpr std::int64_t US_PER_SECOND = 1000000;

// Stable for as long as the same queue position (or the same track sent from outside the
// queue) is current, which is what SetPosition's track check needs.
QString track_id_of(const core::Transport& t) {
    // Asked before the index, so that no current track gives the reserved id whatever the queue
    // index is.
    if (!t.current_track())
        return QString::fromLatin1(MPRIS_NO_TRACK);
    // Index 0 is a real queue position and gives Queue0; a negative index means the track is not
    // from the queue.
    if (t.queue_index() >= 0)
        return QStringLiteral("/io/github/tovalis/Tovalis/Track/Queue%1").arg(t.queue_index());
    return QStringLiteral("/io/github/tovalis/Tovalis/Track/Single");
}

} // namespace

MprisView mpris_view(const core::Transport& t) {
    MprisView v;
    // There is no default case: a new Playback value without a case here would leave the status
    // empty, which is none of the three values MPRIS knows.
    switch (t.playback()) {
    case core::Playback::Playing:
        v.playback_status = QStringLiteral("Playing");
        break;
    case core::Playback::Paused:
        v.playback_status = QStringLiteral("Paused");
        break;
    case core::Playback::Stopped:
        v.playback_status = QStringLiteral("Stopped");
        break;
    }
    v.volume = std::clamp(t.volume(), 0, 100) / 100.0;
    // The transport's own rules, which enable the window's buttons too.
    v.can_go_next = t.can_go_next();
    v.can_go_previous = t.can_go_previous();
    v.can_play = t.can_play();
    v.can_pause = t.can_pause();
    v.can_seek = t.can_seek();
    v.track_id = track_id_of(t);
    // Set even with no track. Wrapped as QDBusObjectPath, it travels as an object path, the type
    // MPRIS gives this key, and not as a plain string.
    v.metadata.insert(QStringLiteral("mpris:trackid"),
                      QVariant::fromValue(QDBusObjectPath(v.track_id)));
    if (const auto& entry = t.current_track()) {
        // A transport duration of 0 or less means falling back on the entry's own. With 0 here and
        // an entry that parses to 185 seconds, length_us is 185000000. With no track this block is
        // skipped, and length and position stay 0.
        std::int64_t length = t.duration();
        if (length <= 0)
            length = upnp::time_to_seconds(entry->duration);
        v.length_us = length * US_PER_SECOND;
        v.position_us = t.elapsed() * US_PER_SECOND;
        v.metadata.insert(QStringLiteral("xesam:title"), qt(entry->title));
        if (!entry->artist.empty())
            v.metadata.insert(QStringLiteral("xesam:artist"), QStringList{qt(entry->artist)});
        if (!entry->album.empty())
            v.metadata.insert(QStringLiteral("xesam:album"), qt(entry->album));
        // An unknown length is left out, so that clients do not take the track to be 0 long.
        if (length > 0)
            v.metadata.insert(QStringLiteral("mpris:length"),
                              QVariant::fromValue<qlonglong>(v.length_us));
        if (!entry->album_art.empty())
            v.metadata.insert(QStringLiteral("mpris:artUrl"), qt(entry->album_art));
    }
    return v;
}

// --- org.mpris.MediaPlayer2 ------------------------------------------------------------------

MprisRoot::MprisRoot(QObject* owner, QWidget* window)
    : QDBusAbstractAdaptor(owner), window_(window) {}

QString MprisRoot::identity() const {
    return QString::fromLatin1(upnp::APP_NAME);
}

void MprisRoot::Raise() {
    // A minimized window has to be restored first, as raising it would not bring it back.
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void MprisRoot::Quit() {
    // Goes through the window's close event, so its own close handling runs, instead of ending the
    // process directly.
    window_->close();
}

// --- org.mpris.MediaPlayer2.Player -------------------------------------------------------------

MprisPlayer::MprisPlayer(QObject* owner, core::Transport* transport)
    : QDBusAbstractAdaptor(owner), transport_(transport) {
    // The only place that emits Seeked: Seek() and SetPosition() just ask the transport, and the
    // signal follows when it reports sought. Its seconds become microseconds, 90 giving 90000000.
    connect(transport_, &core::Transport::sought, this,
            [this](qint64 seconds) { Q_EMIT Seeked(seconds * US_PER_SECOND); });
}

QString MprisPlayer::playback_status() const {
    return mpris_view(*transport_).playback_status;
}
QVariantMap MprisPlayer::metadata() const {
    return mpris_view(*transport_).metadata;
}
double MprisPlayer::volume() const {
    return mpris_view(*transport_).volume;
}
qlonglong MprisPlayer::position() const {
    return mpris_view(*transport_).position_us;
}
// This and the four getters below ask the transport directly. mpris_view() copies the same
// answers, so a property read and a PropertiesChanged signal follow one rule.
bool MprisPlayer::can_go_next() const {
    return transport_->can_go_next();
}
bool MprisPlayer::can_go_previous() const {
    return transport_->can_go_previous();
}
bool MprisPlayer::can_play() const {
    return transport_->can_play();
}
bool MprisPlayer::can_pause() const {
    return transport_->can_pause();
}
bool MprisPlayer::can_seek() const {
    return transport_->can_seek();
}

void MprisPlayer::set_volume(double volume) {
    // Must come before the clamp, which lets NaN through, and rounding NaN gives no usable number.
    // A finite 0.25 becomes 25, and -3 becomes 0.
    if (!std::isfinite(volume))
        return;
    // As a move of the slider: the slider follows at once and the renderer after the pause.
    transport_->move_volume(static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0)));
}

// Each command is refused when the transport's rule refuses it, the rule that disables the
// window's button for it too.
void MprisPlayer::Next() {
    if (transport_->can_go_next())
        transport_->next();
}
void MprisPlayer::Previous() {
    if (transport_->can_go_previous())
        transport_->previous();
}
void MprisPlayer::Pause() {
    if (transport_->can_pause())
        transport_->pause();
}
void MprisPlayer::Stop() {
    if (transport_->can_stop())
        transport_->stop();
}
void MprisPlayer::Play() {
    if (transport_->can_play())
        transport_->play();
}

// The same rule as Space: pause what plays or is on its way to playing, play anything else.
void MprisPlayer::PlayPause() {
    if (transport_->can_toggle())
        transport_->toggle();
}

void MprisPlayer::Seek(qlonglong offset) {
    // The checks and the target use one snapshot. In a 240 s track at 230 s, an offset of 20 s is
    // more than the 10 s left and goes to the next track, -10 s gives 220 s, and -300 s stops at
    // 0.
    const MprisView v = mpris_view(*transport_);
    if (!v.can_seek)
        return;
    // Compared as distances, so that no offset near the type's limits overflows.
    if (offset > v.length_us - v.position_us) {
        transport_->next(); // past the end is the next track, as MPRIS asks
        return;
    }
    const std::int64_t target = offset < -v.position_us ? 0 : v.position_us + offset;
    // The transport takes whole seconds, so a fraction is cut off: 90700000 seeks to 90.
    transport_->seek(target / US_PER_SECOND);
}

void MprisPlayer::SetPosition(const QDBusObjectPath& track_id, qlonglong position) {
    // The id names a queue position, so a request sent for Queue2 is dropped once Queue3 is
    // current. A position equal to the length still passes.
    const MprisView v = mpris_view(*transport_);
    // A request meant for another track, or outside this one, is ignored, as MPRIS asks.
    if (!v.can_seek || track_id.path() != v.track_id || position < 0 || position > v.length_us)
        return;
    transport_->seek(position / US_PER_SECOND);
}

void MprisPlayer::OpenUri(const QString&) {}

// --- registration and change signals -----------------------------------------------------------

Mpris::Mpris(QWidget* window, core::Transport* transport)
    : window_(window), transport_(transport) {}

Mpris::~Mpris() {
    // A start() that failed has no name to give back. service_ holds the name actually obtained,
    // plain or per-instance, so the right one is released.
    if (registered_) {
        bus_.unregisterObject(QString::fromLatin1(MPRIS_PATH));
        bus_.unregisterService(service_);
    }
}

bool Mpris::start(const QDBusConnection& bus) {
    // A further call after success also returns false, and leaves the registration as it is.
    if (registered_ || !bus.isConnected())
        return false;
    new MprisRoot(this, window_);
    player_ = new MprisPlayer(this, transport_);
    bus_ = bus;
    // The object is registered before the name, so that a client that sees the name appear finds
    // the interfaces already there.
    if (!bus_.registerObject(QString::fromLatin1(MPRIS_PATH), this))
        return false;
    // A second Tovalis takes the per-instance name MPRIS provides for that.
    service_ = QString::fromLatin1(MPRIS_SERVICE);
    if (!bus_.registerService(service_)) {
        // Process 4242 tries org.mpris.MediaPlayer2.tovalis.instance4242.
        service_ += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!bus_.registerService(service_)) {
            bus_.unregisterObject(QString::fromLatin1(MPRIS_PATH));
            return false;
        }
    }
    registered_ = true;
    // The baseline is taken before the connections are made, so the first update() reports only
    // what changed after registration.
    told_ = mpris_view(*transport_);
    connect(transport_, &core::Transport::abilities_changed, this, &Mpris::update);
    connect(transport_, &core::Transport::volume_changed, this, &Mpris::update);
    return true;
}

void Mpris::update() {
    if (!registered_)
        return;
    const MprisView now = mpris_view(*transport_);
    QVariantMap changed;
    // Takes fields of different types, each with its own comparison, and stores the new value
    // under its D-Bus property name. A field of MprisView that has no compare() line changes
    // without the bus being told.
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
    // Built by hand, since QtDBus does not announce changes of adaptor properties itself. The
    // empty list at the end is for properties that changed without their value being sent.
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(MPRIS_PATH), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    bus_.send(signal);
}

} // namespace app
