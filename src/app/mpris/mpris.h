#pragma once

// Tovalis as an MPRIS 2 media player on the session bus, so that media keys, the desktop's
// sound menu and `playerctl` drive it. It is bound to the transport controller, as the window's
// buttons are: every command is the transport's, under the same rule for what may run; only
// Raise and Quit reach the window itself.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

class QWidget;

namespace core {
class Transport;
}

namespace app {

inline constexpr const char* MPRIS_SERVICE = "org.mpris.MediaPlayer2.tovalis";
inline constexpr const char* MPRIS_PATH = "/org/mpris/MediaPlayer2";
// The track id MPRIS reserves for "no track".
inline constexpr const char* MPRIS_NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// What the bus sees of the player, in MPRIS units (microseconds, volume 0 to 1).
struct MprisView {
    QString playback_status; // "Playing", "Paused" or "Stopped"
    QVariantMap metadata;
    double volume = 0;
    bool can_go_next = false;
    bool can_go_previous = false;
    bool can_play = false;
    bool can_pause = false;
    bool can_seek = false;
    std::int64_t position_us = 0;
    std::int64_t length_us = 0;
    QString track_id;
};

MprisView mpris_view(const core::Transport& transport);

// org.mpris.MediaPlayer2
class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ can_quit)
    Q_PROPERTY(bool CanRaise READ can_raise)
    Q_PROPERTY(bool HasTrackList READ has_track_list)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supported_uri_schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supported_mime_types)

  public:
    MprisRoot(QObject* owner, QWidget* window);
    bool can_quit() const { return true; }
    bool can_raise() const { return true; }
    bool has_track_list() const { return false; }
    QString identity() const;
    QString desktop_entry() const { return QStringLiteral("tovalis"); }
    // Tovalis plays only what a server offers: nothing is opened by URI.
    QStringList supported_uri_schemes() const { return {}; }
    QStringList supported_mime_types() const { return {}; }

  public Q_SLOTS:
    void Raise();
    void Quit();

  private:
    QWidget* window_;
};

// org.mpris.MediaPlayer2.Player
class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(double Rate READ rate WRITE set_rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE set_volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ can_go_next)
    Q_PROPERTY(bool CanGoPrevious READ can_go_previous)
    Q_PROPERTY(bool CanPlay READ can_play)
    Q_PROPERTY(bool CanPause READ can_pause)
    Q_PROPERTY(bool CanSeek READ can_seek)
    Q_PROPERTY(bool CanControl READ can_control)

  public:
    MprisPlayer(QObject* owner, core::Transport* transport);
    QString playback_status() const;
    // Renderers are sent no speed: the rate is always 1.
    double rate() const { return 1.0; }
    void set_rate(double) {}
    QVariantMap metadata() const;
    double volume() const;
    void set_volume(double volume);
    qlonglong position() const;
    bool can_go_next() const;
    bool can_go_previous() const;
    bool can_play() const;
    bool can_pause() const;
    bool can_seek() const;
    bool can_control() const { return true; }

  public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& track_id, qlonglong position);
    void OpenUri(const QString& uri);

  Q_SIGNALS:
    void Seeked(qlonglong position);

  private:
    core::Transport* transport_;
};

// Owns the bus name and the two interfaces, and tells the bus what changed. Not a child of the
// window: it must go before the window and the transport do.
class Mpris : public QObject {
    Q_OBJECT
  public:
    Mpris(QWidget* window, core::Transport* transport);
    ~Mpris() override;
    // Registers on the bus (the session bus by default). False, silently, when there is no bus
    // or another process holds the name.
    bool start(const QDBusConnection& bus = QDBusConnection::sessionBus());
    // Compares the player with what the bus was last told and sends PropertiesChanged for the
    // properties that differ. Position is left out: MPRIS clients extrapolate it themselves.
    void update();

  private:
    QWidget* window_;
    core::Transport* transport_;
    MprisPlayer* player_ = nullptr;
    QDBusConnection bus_{QString()};
    QString service_;
    bool registered_ = false;
    MprisView told_;
};

} // namespace app
