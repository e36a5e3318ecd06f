#pragma once

// The "Now playing" pane: the track's title, artist and album, small art beside them, and where
// the track stands, with a progress bar that seeks when clicked or dragged, or from the keyboard
// once Tab has reached it (Left and Right step, Home goes back to the start).

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "images/images.h"
#include "upnp/content_directory.h"

class QKeyEvent;
class QLabel;
class QProgressBar;

namespace app {

class NowPlayingPane : public QWidget {
    Q_OBJECT
  public:
    explicit NowPlayingPane(QWidget* parent = nullptr);

    // The art box's edge in device pixels, for fetching art at this screen's density.
    int art_box_pixels() const;

    // What the pane shows, for tests and the window's readers.
    QString title() const;
    QString meta() const;
    QString elapsed_text() const;
    QString duration_text() const;
    QString art_text() const;
    const std::optional<QPixmap>& art_image() const { return art_image_; }
    QPixmap art_pixmap() const; // what the art box shows
    int progress() const;
    QProgressBar* progress_bar() const { return progress_; }
    const QLabel* title_label() const { return title_; }
    const QLabel* meta_label() const { return meta_; }
    // The point (seconds) the user is dragging the bar to.
    const std::optional<std::int64_t>& seek_drag() const { return seek_drag_; }

  public Q_SLOTS:
    // A new track: its texts, its length, elapsed and progress at zero.
    void show_track(const upnp::MediaEntry& entry);
    // A track another controller sent: what the renderer's own metadata says, and whose it is.
    void show_foreign_track(const QString& title, const QString& artist);
    // Where the track stands; while the user drags the bar, it and the elapsed label keep the
    // point dragged to.
    void show_position(qint64 elapsed, qint64 duration);
    void show_art_loading(bool on_its_way);
    void show_art(const images::Pixels& image);
    void show_no_cover();
    // Whether a click on the bar may seek.
    void set_seekable(bool seekable);

  Q_SIGNALS:
    // The user released the bar at this point of the track, or pressed Home on it (0).
    void seek_requested(qint64 seconds);
    // Left or Right on the bar: a step back or forward from where the track stands.
    void seek_step_requested(int delta_seconds);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void show_point(std::int64_t elapsed);
    // The bar's own keys; true when the key was one of them.
    bool bar_key(const QKeyEvent* key);

    QLabel* art_label_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* meta_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* duration_ = nullptr;
    std::optional<QPixmap> art_image_;
    std::int64_t duration_seconds_ = 0;
    bool seekable_ = false;
    std::optional<std::int64_t> seek_drag_;
};

} // namespace app
