#include "app/panes/transport_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

#include "app/widgets/icons.h"
#include "app/widgets/texts.h"

namespace app {

namespace {

constexpr int INITIAL_VOLUME = 20; // shown until a renderer's own is read; never sent by itself
constexpr int SLIDER_WIDTH = 200;
constexpr int SLIDER_MIN_WIDTH = 80;
constexpr int VOLUME_LABEL_CHARS = 4;

} // namespace

TransportBar::TransportBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8 + 3, 2, 8, 8);
    row->setSpacing(6);
    auto button = [&](const QString& caption, const char* icon, void (TransportBar::*clicked)()) {
        auto* b = new QPushButton(themed_icon(QString::fromLatin1(icon)), caption);
        connect(b, &QPushButton::clicked, this, clicked);
        // Clicking a transport button leaves the focus where it was, so that Space goes on
        // playing and pausing instead of pressing the button clicked last.
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        return b;
    };
    previous_ = button(tr("Previous"), "media-skip-backward", &TransportBar::previous_clicked);
    play_pause_ = button(tr("Play"), "media-playback-start", &TransportBar::play_pause_clicked);
    // As wide as its wider caption, so that the buttons after it stay put when it turns.
    show_toggle(true);
    const int pause_width = play_pause_->sizeHint().width();
    show_toggle(false);
    play_pause_->setMinimumWidth(std::max(pause_width, play_pause_->sizeHint().width()));
    stop_ = button(tr("Stop"), "media-playback-stop", &TransportBar::stop_clicked);
    next_ = button(tr("Next"), "media-skip-forward", &TransportBar::next_clicked);

    row->addSpacing(30 - 6 + 3);
    row->addWidget(new QLabel(tr("Volume:")));
    volume_slider_ = new QSlider(Qt::Horizontal);
    volume_slider_->setRange(0, 100);
    volume_slider_->setValue(INITIAL_VOLUME);
    // Its full length where there is room; shorter in a narrow window rather than drawn under
    // its neighbours.
    volume_slider_->setMinimumWidth(SLIDER_MIN_WIDTH);
    volume_slider_->setMaximumWidth(SLIDER_WIDTH);
    volume_slider_->setAccessibleName(tr("Volume"));
    // The user's moves only: the program sets the value with signals held.
    connect(volume_slider_, &QSlider::valueChanged, this, [this](int v) {
        volume_label_->setText(QString::number(v));
        Q_EMIT volume_moved(v);
    });
    row->addWidget(volume_slider_, 1);
    volume_label_ = new QLabel(EM_DASH);
    volume_label_->setFixedWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                 VOLUME_LABEL_CHARS);
    row->addWidget(volume_label_);
    mute_ = new QPushButton(themed_icon(QStringLiteral("audio-volume-high")), tr("Mute"));
    mute_->setCheckable(true);
    // Tab reaches it; a click leaves the focus where it was, as the other transport buttons do.
    mute_->setFocusPolicy(Qt::TabFocus);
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
    show_toggle(abilities.pause);
    play_pause_->setEnabled(abilities.play || abilities.pause);
    stop_->setEnabled(abilities.stop);
    previous_->setEnabled(abilities.previous);
    next_->setEnabled(abilities.next);
    mute_->setEnabled(abilities.mute);
}

void TransportBar::show_toggle(bool pauses) {
    const QString caption = pauses ? tr("Pause") : tr("Play");
    play_pause_->setText(caption);
    play_pause_->setIcon(themed_icon(pauses ? QStringLiteral("media-playback-pause")
                                            : QStringLiteral("media-playback-start")));
    play_pause_->setToolTip(tr("%1 (Space)").arg(caption));
    play_pause_->setAccessibleName(caption);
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
