/*
 * Shows the current track and turns mouse and key input on the progress bar into seek requests,
 * leaving the seeking itself to whoever receives the signals. Elapsed times go through show_point,
 * which updates the label, the bar and the spoken description together, scaled by
 * duration_seconds_, so the duration has to be stored first. Input on the bar arrives through
 * eventFilter; while seek_drag_ holds a point, position reports refresh only the duration. Cover
 * art is set separately from the track's texts.
 */
#include "app/panes/now_playing_pane.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/widgets/elided.h"
#include "app/widgets/pixmaps.h"
#include "app/widgets/texts.h"
#include "core/art/art_loader.h"
#include "core/play/renderer_rules.h"
#include "upnp/media_values.h"

namespace app {

namespace {

constexpr int ART_FRAME = core::ART_BOX + 4; // the art box: the art and a little room around it
constexpr int TITLE_POINT_SIZE = 11;         // the title stands out from the other texts
constexpr int TIME_LABEL_CHARS = 7;          // "1:00:00" and a little room

// The progress bar, which also seeks: it shows where the keyboard is when Tab brings it there.
class SeekBar : public QProgressBar {
    Q_OBJECT
  public:
    using QProgressBar::QProgressBar;

  protected:
    // The base class paints first, so that the focus frame lies on top of the bar.
    void paintEvent(QPaintEvent* event) override {
        QProgressBar::paintEvent(event);
        if (!hasFocus())
            return;
        QStylePainter painter(this);
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.backgroundColor = palette().color(QPalette::Window);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
};

// A modifier disqualifies the key, so Shift+Left or Ctrl+Home is not taken for seeking.
bool is_seek_key(const QKeyEvent* key) {
    return key->modifiers() == Qt::NoModifier &&
           (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
            key->key() == Qt::Key_Home);
}

} // namespace

NowPlayingPane::NowPlayingPane(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 0, 8, 6);
    auto* box = new QGroupBox(tr("Now playing"));
    outer->addWidget(box);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);

    auto* art_frame = new QFrame;
    // The fixed size keeps the row's layout steady whether the label holds a cover, a smaller
    // picture or text.
    art_frame->setFixedSize(ART_FRAME, ART_FRAME);
    auto* art_layout = new QVBoxLayout(art_frame);
    art_layout->setContentsMargins(0, 0, 0, 0);
    art_label_ = new QLabel(tr("No cover"));
    art_label_->setAlignment(Qt::AlignCenter);
    // What these labels show comes from devices: text, never markup to obey.
    art_label_->setTextFormat(Qt::PlainText);
    art_layout->addWidget(art_label_);
    row->addWidget(art_frame, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    title_ = new ElidedLabel(EM_DASH);
    QFont title_font = title_->font();
    title_font.setPointSize(TITLE_POINT_SIZE);
    title_font.setBold(true);
    title_->setFont(title_font);
    title_->setTextFormat(Qt::PlainText);
    column->addWidget(title_);
    column->addSpacing(2);
    meta_ = new ElidedLabel;
    meta_->setTextFormat(Qt::PlainText);
    column->addWidget(meta_);
    column->addStretch(1);

    auto* progress_row = new QHBoxLayout;
    progress_row->setSpacing(5);
    // Both time labels get the same fixed width, so the bar between them does not shift as digits
    // change. If "0" is 8 pixels wide, each label is 56.
    const int label_width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * TIME_LABEL_CHARS;
    elapsed_ = new QLabel(QStringLiteral("0:00"));
    elapsed_->setFixedWidth(label_width);
    elapsed_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progress_ = new SeekBar;
    progress_->setAccessibleName(tr("Position"));
    // The range matches the percentage that show_point sets as the value.
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setToolTip(tr("Click or drag to seek"));
    // Tab reaches it; a click seeks and leaves the focus where it was.
    progress_->setFocusPolicy(Qt::TabFocus);
    // The pane sees the bar's events before the bar does, which is how eventFilter gets its
    // presses, moves and keys.
    progress_->installEventFilter(this);
    duration_ = new QLabel(QStringLiteral("0:00"));
    duration_->setFixedWidth(label_width);
    duration_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress_row->addWidget(elapsed_);
    progress_row->addWidget(progress_, 1);
    progress_row->addWidget(duration_);
    column->addLayout(progress_row);
    row->addLayout(column, 1);
}

// At a pixel ratio of 2 this is twice core::ART_BOX; fractional results round to the nearest
// pixel.
int NowPlayingPane::art_box_pixels() const {
    // Fitted for the screen's pixel density, as the box is measured in points.
    return static_cast<int>(std::lround(core::ART_BOX * art_label_->devicePixelRatioF()));
}

QString NowPlayingPane::title() const {
    return title_->text();
}
QString NowPlayingPane::meta() const {
    return meta_->text();
}
QString NowPlayingPane::elapsed_text() const {
    return elapsed_->text();
}
QString NowPlayingPane::duration_text() const {
    return duration_->text();
}
QString NowPlayingPane::art_text() const {
    return art_label_->text();
}
int NowPlayingPane::progress() const {
    return progress_->value();
}
QPixmap NowPlayingPane::art_pixmap() const {
    return art_label_->pixmap();
}

void NowPlayingPane::show_track(const upnp::MediaEntry& entry) {
    title_->setText(entry.title.empty() ? EM_DASH : qt(entry.title));
    // Empty fields are left out together with their separator: an artist without an album shows
    // just the artist, and with neither the line is empty.
    QStringList meta;
    if (!entry.artist.empty())
        meta << qt(entry.artist);
    if (!entry.album.empty())
        meta << qt(entry.album);
    meta_->setText(meta.join(QStringLiteral(" \u2014 ")));
    // The length and its label must be set before show_point(0), which reads both.
    duration_seconds_ = upnp::time_to_seconds(entry.duration);
    duration_->setText(duration_text_of(entry.duration));
    show_point(0);
}

// Changes the two texts only; length, elapsed time and bar keep what they had until show_position
// or show_track sets them.
void NowPlayingPane::show_foreign_track(const QString& title, const QString& artist) {
    title_->setText(title.isEmpty() ? EM_DASH : title);
    const QString from = tr("from another controller");
    meta_->setText(artist.isEmpty() ? from : artist + QStringLiteral(" \u2014 ") + from);
}

void NowPlayingPane::show_position(qint64 elapsed, qint64 duration) {
    // The length is taken even during a drag, because the next mouse move is converted to seconds
    // with it.
    duration_seconds_ = duration;
    duration_->setText(qt(upnp::seconds_to_time(duration)));
    if (!seek_drag_)
        show_point(elapsed);
}

// Callers set duration_seconds_ and the duration label beforehand, as the percentage uses the one
// and the spoken description the other.
void NowPlayingPane::show_point(std::int64_t elapsed) {
    elapsed_->setText(qt(upnp::seconds_to_time(elapsed)));
    progress_->setValue(core::progress_percent(elapsed, duration_seconds_));
    // A screen reader reads the bar's value as a percentage; this says it in the track's time.
    progress_->setAccessibleDescription(tr("%1 of %2").arg(elapsed_->text(), duration_->text()));
}

void NowPlayingPane::show_art_loading(bool on_its_way) {
    art_image_.reset();
    // A QLabel holds either a pixmap or a text, so the picture is cleared first and the text set
    // last.
    art_label_->setPixmap(QPixmap());
    art_label_->setText(on_its_way ? tr("Loading cover...") : tr("No cover"));
}

// The longer side decides the scale. An image twice core::ART_BOX gets ratio 2 and fills the box
// at full detail; one half that size keeps ratio 1 and appears at half the box.
void NowPlayingPane::show_art(const images::Pixels& image) {
    art_image_ = pixmap_from_pixels(image);
    // As large as at 100 % (never enlarged beyond its pixels), with every pixel it has.
    art_image_->setDevicePixelRatio(
        std::max(1.0, static_cast<qreal>(std::max(image.width, image.height)) / core::ART_BOX));
    // The text goes first, since setting it after the pixmap would remove the cover.
    art_label_->setText(QString());
    art_label_->setPixmap(*art_image_);
}

void NowPlayingPane::show_no_cover() {
    show_art_loading(false);
}

// The flag is tested when a press or a key arrives; the cursor is only the visible hint.
void NowPlayingPane::set_seekable(bool seekable) {
    seekable_ = seekable;
    progress_->setCursor(seekable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// A press on the bar starts a drag, the elapsed label follows it, the release seeks.
bool NowPlayingPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched != progress_)
        return QWidget::eventFilter(watched, event);
    const auto type = event->type();
    // The bar's keys come to it ahead of the window's own Left and Right.
    if (type == QEvent::ShortcutOverride && seekable_ &&
        is_seek_key(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
        // firing a shortcut, and that press then reaches bar_key. While seeking is off, the
        // window's shortcuts keep these keys.
        event->accept();
        return true;
    }
    if (type == QEvent::KeyPress)
        return bar_key(static_cast<QKeyEvent*>(event));
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton || !seekable_)
            return false;
    } else if (!seek_drag_) {
        // Without a drag begun by a left press, moves and releases are left to the bar.
        return false;
    }
    // The minimum of 1 prevents division by zero on a bar with no width. A press at x = 50 on a
    // 200 pixel bar passes 0.25; during a drag the pointer may leave the bar, so the fraction can
    // be below 0 or above 1.
    const double width = std::max(1, progress_->width());
    const std::int64_t point =
        core::seek_point_of(mouse->position().x() / width, duration_seconds_);
    // Press, move and release all pass here, so a plain click is a drag without movement: it shows
    // its point at once and seeks on release.
    seek_drag_ = point;
    show_point(point);
    if (type == QEvent::MouseButtonRelease) {
        // The drag ends before the signal goes out, so a slot that calls show_position right away
        // can already move the bar.
        seek_drag_.reset();
        Q_EMIT seek_requested(point);
    }
    return true;
}

// The result becomes the filter's answer: true keeps the key from the bar, false lets it pass on.
// Home asks for the absolute point 0, while Left and Right send only a signed step, so the pane
// need not know where the track stands.
bool NowPlayingPane::bar_key(const QKeyEvent* key) {
    if (!seekable_ || !is_seek_key(key))
        return false;
    if (key->key() == Qt::Key_Home)
        Q_EMIT seek_requested(0);
    else
        Q_EMIT seek_step_requested(key->key() == Qt::Key_Left ? -core::SEEK_STEP_SECONDS
                                                              : core::SEEK_STEP_SECONDS);
    return true;
}

} // namespace app

#include "now_playing_pane.moc"
