#pragma once

// The transport bar: Previous, the Play/Pause toggle, Stop and Next, then the volume slider
// with its number and the mute toggle.

#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;

namespace app {

class TransportBar : public QWidget {
    Q_OBJECT
  public:
    explicit TransportBar(QWidget* parent = nullptr);

    // The child widgets, for tests and for keys that need to know where the focus is.
    QPushButton* previous_button() const { return previous_; }
    // One button: "Play" while nothing plays, "Pause" while something does.
    QPushButton* play_pause_button() const { return play_pause_; }
    QPushButton* stop_button() const { return stop_; }
    QPushButton* next_button() const { return next_; }
    QPushButton* mute_button() const { return mute_; }
    QSlider* volume_slider() const { return volume_slider_; }
    QString volume_text() const;

    // The toggle pauses while `pause` holds, else plays; it is enabled while either can.
    struct Abilities {
        bool play = false, pause = false, stop = false, previous = false, next = false;
        bool mute = false;
    };

  public Q_SLOTS:
    void set_abilities(const app::TransportBar::Abilities& abilities);
    // A volume read from the renderer or set elsewhere: shown, not sent back.
    void show_volume(int volume);
    void show_mute(bool muted);

  Q_SIGNALS:
    void previous_clicked();
    // Play/Pause: pause what plays, play anything else.
    void play_pause_clicked();
    void stop_clicked();
    void next_clicked();
    // The user moved the slider (the number beside it already shows the value).
    void volume_moved(int volume);
    // The user pressed the mute toggle.
    void mute_clicked(bool mute);

  private:
    void show_toggle(bool pauses);

    QPushButton* previous_ = nullptr;
    QPushButton* play_pause_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* next_ = nullptr;
    QSlider* volume_slider_ = nullptr;
    QLabel* volume_label_ = nullptr;
    QPushButton* mute_ = nullptr;
};

} // namespace app
