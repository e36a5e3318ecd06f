#include "app/panes/crumb_bar.h"

#include "app/widgets/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>

namespace app {

namespace {

constexpr int BAR_MARGIN = 8;
constexpr int CRUMB_MARGIN_H = 8;
constexpr int CRUMB_MARGIN_V = 6;
constexpr int CRUMB_SPACING = 2;
constexpr int SEARCH_FIELD_WIDTH = 220;
constexpr int CRUMB_TEXT_WIDTH = 240;

} // namespace

CrumbBar::CrumbBar(QWidget* parent) : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, BAR_MARGIN, 0);
    line->setSpacing(0);
    // The crumbs' own row, rebuilt with each folder; the search field stays beside it.
    crumbs_ = new QWidget;
    auto* row = new QHBoxLayout(crumbs_);
    row->setContentsMargins(CRUMB_MARGIN_H, CRUMB_MARGIN_V, CRUMB_MARGIN_H, CRUMB_MARGIN_V);
    row->setSpacing(CRUMB_SPACING);
    row->addStretch(1);
    line->addWidget(crumbs_, 1);

    search_field_ = new QLineEdit;
    search_field_->setAccessibleName(tr("Search"));
    search_field_->setPlaceholderText(tr("Search"));
    search_field_->setToolTip(tr("Search titles, artists and albums (Ctrl+F)"));
    // Its clear button comes when the field is first shown (set_search_available): the style
    // reads that icon through every image plugin Qt has, which a window that starts without
    // the field need not wait for.
    search_field_->setFixedWidth(SEARCH_FIELD_WIDTH);
    search_field_->hide();
    connect(search_field_, &QLineEdit::returnPressed, this,
            [this] { Q_EMIT search_requested(search_field_->text()); });
    line->addWidget(search_field_, 0, Qt::AlignVCenter);
}

void CrumbBar::set_trail(const core::Trail& trail) {
    auto* row = static_cast<QHBoxLayout*>(crumbs_->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The pressed crumb's own button may be the caller: let it finish first.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (std::size_t i = 0; i < trail.size(); ++i) {
        if (i > 0)
            row->addWidget(new QLabel(QStringLiteral(" > ")));
        // A crumb is as wide as a name people read; a longer one shows its end as "…" and
        // its whole name as a tooltip.
        const QString name = QString::fromStdString(trail[i].second);
        auto* button = new QPushButton;
        const QString shown =
            button->fontMetrics().elidedText(name, Qt::ElideRight, CRUMB_TEXT_WIDTH);
        button->setText(shown);
        if (shown != name)
            button->setToolTip(whole_text_tooltip(name));
        const int position = static_cast<int>(i);
        connect(button, &QPushButton::clicked, this,
                [this, position] { Q_EMIT crumb_clicked(position); });
        row->addWidget(button);
    }
    row->addStretch(1);
}

void CrumbBar::set_search_available(bool available) {
    if (available)
        search_field_->setClearButtonEnabled(true);
    search_field_->setVisible(available);
}

void CrumbBar::focus_search() {
    if (search_field_->isHidden())
        return;
    search_field_->setFocus(Qt::ShortcutFocusReason);
    search_field_->selectAll();
}

} // namespace app
