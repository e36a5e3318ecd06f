#pragma once

// The status line at the window's foot: one text, and a busy indicator that appears once a job
// the user waits for has run for a while.

#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace app {

// How long a job may run before the indicator appears: shorter waits would only flicker.
inline constexpr int BUSY_INDICATOR_DELAY_MS = 300;

class StatusLine : public QWidget {
    Q_OBJECT
  public:
    explicit StatusLine(QWidget* parent = nullptr);

    QString text() const;
    QLabel* label() const { return label_; }
    QProgressBar* busy_indicator() const { return busy_; }

  public Q_SLOTS:
    void set_text(const QString& text);
    // The same, painted at once: the answer that ends the wait may be in before the next paint.
    void show_now(const QString& text);
    // A job the user waits for starts or ends; waits overlap.
    void set_waiting(bool waiting);

  private:
    QLabel* label_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QTimer* busy_timer_ = nullptr;
    int waiting_ = 0;
};

} // namespace app
