#include "app/panes/transport_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "app/pane_util.h"

namespace app {

namespace {

constexpr int INITIAL_VOLUME = 20; // shown until a renderer's own is read; never sent by itself
constexpr int SLIDER_WIDTH = 200;
constexpr int VOLUME_LABEL_CHARS = 4;

} // namespace

TransportBar::TransportBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8 + 3, 2, 8, 8);
    row->setSpacing(6);
    auto button = [&](const char* caption, const char* icon, void (TransportBar::*clicked)()) {
        auto* b =
            new QPushButton(themed_icon(QString::fromLatin1(icon)), QString::fromUtf8(caption));
        connect(b, &QPushButton::clicked, this, clicked);
        // Clicking a transport button leaves the focus where it was, so that Space goes on
        // playing and pausing instead of pressing the button clicked last.
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        return b;
    };
    previous_ = button("Previous", "media-skip-backward", &TransportBar::previous_clicked);
    play_ = button("Play", "media-playback-start", &TransportBar::play_clicked);
    pause_ = button("Pause", "media-playback-pause", &TransportBar::pause_clicked);
    stop_ = button("Stop", "media-playback-stop", &TransportBar::stop_clicked);
    next_ = button("Next", "media-skip-forward", &TransportBar::next_clicked);

    row->addSpacing(30 - 6 + 3);
    row->addWidget(new QLabel(QStringLiteral("Volume:")));
    volume_slider_ = new QSlider(Qt::Horizontal);
    volume_slider_->setRange(0, 100);
    volume_slider_->setValue(INITIAL_VOLUME);
    volume_slider_->setFixedWidth(SLIDER_WIDTH);
    volume_slider_->setAccessibleName(tr("Volume"));
    // The user's moves only: the program sets the value with signals held.
    connect(volume_slider_, &QSlider::valueChanged, this, [this](int v) {
        volume_label_->setText(QString::number(v));
        Q_EMIT volume_moved(v);
    });
    row->addWidget(volume_slider_);
    volume_label_ = new QLabel(EM_DASH);
    volume_label_->setFixedWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                 VOLUME_LABEL_CHARS);
    row->addWidget(volume_label_);
    mute_ =
        new QPushButton(themed_icon(QStringLiteral("audio-volume-high")), QStringLiteral("Mute"));
    mute_->setCheckable(true);
    mute_->setFocusPolicy(Qt::NoFocus);
    // The icon shows the renderer's state: a struck speaker while muted.
    connect(mute_, &QPushButton::toggled, this, [this](bool muted) {
        mute_->setIcon(themed_icon(muted ? QStringLiteral("audio-volume-muted")
                                         : QStringLiteral("audio-volume-high")));
    });
    // clicked, unlike toggled, comes from the user only: reading the renderer sends nothing.
    connect(mute_, &QPushButton::clicked, this, &TransportBar::mute_clicked);
    row->addWidget(mute_);
    row->addStretch(1);
}

QString TransportBar::volume_text() const {
    return volume_label_->text();
}

void TransportBar::set_abilities(const Abilities& abilities) {
    play_->setEnabled(abilities.play);
    pause_->setEnabled(abilities.pause);
    stop_->setEnabled(abilities.stop);
    previous_->setEnabled(abilities.previous);
    next_->setEnabled(abilities.next);
    mute_->setEnabled(abilities.mute);
}

void TransportBar::show_volume(int volume) {
    {
        const QSignalBlocker quiet(volume_slider_); // a value shown is never sent back
        volume_slider_->setValue(volume);
    }
    volume_label_->setText(QString::number(volume));
}

void TransportBar::show_mute(bool muted) {
    mute_->setChecked(muted);
}

} // namespace app
