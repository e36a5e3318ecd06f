#pragma once

#include <QString>
#include <QWidget>

#include "core/browse/library.h"

class QLineEdit;

namespace app {

// The row above the media pane: a button per crumb of the trail, " > " between them, and the
// search field at the right while the chosen server can search.
class CrumbBar : public QWidget {
    Q_OBJECT

  public:
    explicit CrumbBar(QWidget* parent = nullptr);

    // The crumbs of this trail replace the buttons shown.
    void set_trail(const core::Trail& trail);
    void set_search_available(bool available);
    // Ctrl+F: the field takes the focus with its text selected (nothing while it is hidden).
    void focus_search();

    QWidget* crumbs() const { return crumbs_; }
    QLineEdit* search_field() const { return search_field_; }

  Q_SIGNALS:
    void crumb_clicked(int position);
    void search_requested(const QString& text);

  private:
    QWidget* crumbs_ = nullptr;
    QLineEdit* search_field_ = nullptr;
};

} // namespace app
