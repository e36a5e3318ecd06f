/*
 * Shows one line of status text and, beside it, a progress bar without a known end. The first open
 * wait starts a single-shot timer whose timeout shows the bar; when the last wait ends, the timer
 * stops and the bar hides, so a short wait shows no bar.
 */
#include "app/panes/status_line.h"

#include "app/widgets/elided.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace app {

namespace {
constexpr int LABEL_MARGIN = 4;
constexpr int BUSY_INDICATOR_WIDTH = 120;
} // namespace

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    label_ = new ElidedLabel(tr("Starting..."));
    label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label_->setMargin(LABEL_MARGIN);
    // Status texts name devices and quote their titles: plain text, whatever they contain.
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(label_, 1);
    busy_ = new QProgressBar;
    busy_->setRange(0, 0); // no known end: the bar only moves
    busy_->setTextVisible(false);
    busy_->setAccessibleName(tr("Busy"));
    busy_->setFixedWidth(BUSY_INDICATOR_WIDTH);
    // Hidden explicitly, so that showing the status line does not show the bar with it.
    busy_->hide();
    row->addWidget(busy_);
    busy_timer_ = new QTimer(this);
    busy_timer_->setSingleShot(true);
    connect(busy_timer_, &QTimer::timeout, busy_, &QWidget::show);
}

QString StatusLine::text() const {
    return label_->text();
}

void StatusLine::set_text(const QString& text) {
    label_->setText(text);
}

void StatusLine::show_now(const QString& text) {
    label_->setText(text);
    label_->repaint();
}

void StatusLine::set_waiting(bool waiting) {
    if (waiting) {
        if (waiting_++ == 0)
            busy_timer_->start(BUSY_INDICATOR_DELAY_MS);
        return;
    }
    // Overlapping waits share one count: true, true, false leaves 1 and the bar as it was. A false
    // without a matching true is ignored.
    if (waiting_ > 0 && --waiting_ == 0) {
        busy_timer_->stop();
        busy_->hide();
    }
}

} // namespace app
