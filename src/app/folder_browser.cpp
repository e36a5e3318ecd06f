/*
 * Connects the signals of the device directory, the browser and the cover fetcher to the window's
 * handlers, and turns clicks in the folder list into calls on the browser. Control runs in a loop:
 * a handler such as activate asks browser_ for a folder or a view, and the browser's signals bring
 * back the rows, the trail, the view mode and the end of the load. The list's scroll position
 * travels as a fraction: list_yview measures it when a container is opened, and set_list_yview
 * applies it from a timer after a load. The timers made in connect_browsing must exist before a
 * cover view is displayed or a load ends.
 */
#include "app/control_point.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include <cmath>

#include "app/cover_canvas.h"
#include "app/media_list_model.h"
#include "app/panes/crumb_bar.h"
#include "app/panes/devices_pane.h"
#include "core/failures.h"

namespace app {

void ControlPoint::connect_browsing() {
    using core::Browser;
    using core::DeviceDirectory;
    connect(devices_.get(), &DeviceDirectory::discovering_changed, this,
            [this](bool discovering) { devices_pane_->set_discovering(discovering); });
    connect(devices_.get(), &DeviceDirectory::status, this, &ControlPoint::set_status);
    connect(devices_.get(), &DeviceDirectory::failed, this, &ControlPoint::report);
    connect(devices_.get(), &DeviceDirectory::discovered, this, &ControlPoint::discovery_finished);

    // The status text is kept before any message of the load replaces it, because
    // folder_load_ended puts it back when the load is cancelled.
    connect(browser_.get(), &Browser::load_started, this, [this] {
        status_before_load = status->text();
        set_waiting(browser_frame, true);
    });
    connect(browser_.get(), &Browser::status, this, [this](const QString& text) {
        set_status(text);
        if (browser_->loading())
            status->repaint(); // painted now, even when the answer is in before the next paint
    });
    connect(browser_.get(), &Browser::rows_replaced, this,
            [this](const std::shared_ptr<const EntryVector>& rows) {
                // When the model already holds this very vector, a reset would only throw away the
                // selection and the scroll position, so it is skipped.
                if (&tree_model->rows() != rows.get())
                    tree_model->set_entries(rows);
            });
    connect(browser_.get(), &Browser::rows_grown, this, &ControlPoint::rows_grown);
    connect(browser_.get(), &Browser::trail_changed, crumb_bar_, &CrumbBar::set_trail);
    connect(browser_.get(), &Browser::view_changed, this, [this](core::ViewMode mode) {
        update_media_view_buttons();
        if (mode == core::COVER_VIEW)
            display_cover_view();
        else
            display_list_view();
    });
    connect(browser_.get(), &Browser::search_available, this, &ControlPoint::update_search_field);
    connect(browser_.get(), &Browser::load_ended, this, &ControlPoint::folder_load_ended);
    connect(browser_.get(), &Browser::failed, this, &ControlPoint::report);
    connect(browser_.get(), &Browser::album_fetched, this, &ControlPoint::finish_add_album);

    connect(cover_fetcher_.get(), &core::CoverFetcher::cover_ready, this,
            &ControlPoint::install_cover_image);
    // Being single-shot, the timer starts its delay again at each start(), so displays in quick
    // succession lead to one build of the grid.
    cover_build_timer = new QTimer(this);
    cover_build_timer->setSingleShot(true);
    connect(cover_build_timer, &QTimer::timeout, this, [this] { rebuild_cover_grid(); });
    list_restore_timer = new QTimer(this);
    list_restore_timer->setSingleShot(true);
    connect(list_restore_timer, &QTimer::timeout, this,
            [this] { set_list_yview(browser_->state().album_list_yview); });
}

void ControlPoint::load_folder(const std::string& object_id) {
    browser_->load_folder(object_id);
}

void ControlPoint::rows_grown(const std::shared_ptr<const EntryVector>& rows,
                              const std::vector<int>& old_to_new) {
    // The rows grow in place. The selection follows its rows; the view stays at the top when
    // it was there, otherwise on the row it showed first.
    QScrollBar* bar = tree->verticalScrollBar();
    // Both the scroll position and the first visible row must be read before the model grows,
    // since afterwards the same pixels may show other rows.
    const bool at_top = bar->value() == bar->minimum();
    const QModelIndex top = tree->indexAt(QPoint(1, 1));
    const int top_row = top.isValid() ? top.row() : -1;
    // From here on top_row is an old position and has to go through old_to_new: if row 10 was
    // first and old_to_new[10] is 14, the view scrolls to row 14. With no row at the top, top_row
    // is -1 and the view is left alone.
    tree_model->grow_entries(rows, old_to_new);
    if (at_top)
        tree->scrollToTop();
    else if (top_row >= 0 && static_cast<std::size_t>(top_row) < old_to_new.size())
        tree->scrollTo(tree_model->index(old_to_new[static_cast<std::size_t>(top_row)], 0),
                       QAbstractItemView::PositionAtTop);
}

void ControlPoint::folder_load_ended(core::LoadEnd end) {
    set_waiting(browser_frame, false);
    if (end == core::LoadEnd::Cancelled)
        set_status(status_before_load);
    // A delay of zero lets the handler return to the event loop first. The fraction is read from
    // the browser's state when the timer fires, not here.
    if (end == core::LoadEnd::Loaded && browser_->library().restores_list_position())
        list_restore_timer->start(0);
}

void ControlPoint::update_search_field(bool can_search) {
    crumb_bar_->set_search_available(can_search);
    search_action->setEnabled(can_search);
}

// The selection model reports rows in no promised order, so the smallest is searched for: rows 7,
// 3 and 5 give 3. An empty selection gives nullopt.
std::optional<std::size_t> ControlPoint::first_selected_row() const {
    const QModelIndexList rows = tree->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    int first = rows.front().row();
    for (const QModelIndex& index : rows)
        first = std::min(first, index.row());
    return static_cast<std::size_t>(first);
}

// Acts on the topmost selected row alone. A container is opened, a track with a resource is
// played, and an entry with neither does nothing.
void ControlPoint::activate() {
    const auto row = first_selected_row();
    if (!row)
        return;
    const EntryList& rows = browser_->state().current_entries;
    // The row number comes from the view while the entries come from the browser's state, so it is
    // checked against the list it is about to index.
    if (*row >= rows.size())
        return;
    const upnp::MediaEntry entry = rows[*row]; // the load below replaces the list
    if (entry.is_container()) {
        // The scroll fraction is measured as an argument, before the call can replace the rows it
        // describes.
        browser_->open_container(entry, list_yview());
    } else if (!entry.resource.empty()) {
        play_track(entry);
    }
}

void ControlPoint::breadcrumb_clicked(int position) {
    browser_->open_crumb(position);
}

void ControlPoint::update_media_view_buttons() {
    const bool album_folder = browser_->state().album_view_available;
    list_button->setEnabled(album_folder);
    covers_button->setEnabled(album_folder);
}

void ControlPoint::show_list_view() {
    browser_->choose_view(core::LIST_VIEW);
}

void ControlPoint::show_cover_view() {
    browser_->choose_view(core::COVER_VIEW);
}

// A cover build still waiting on its timer needs no stopping here: rebuild_cover_grid returns
// early unless the cover view is the chosen one.
void ControlPoint::display_list_view() {
    cover_fetcher_->clear(); // covers on their way are for a grid no longer shown
    cover_frame->hide();
    if (list_frame->isHidden())
        list_frame->show();
}

double ControlPoint::list_yview() const {
    // Runs the layout at once, so that the scroll bar's range matches the present rows.
    tree->doItemsLayout();
    const QScrollBar* bar = tree->verticalScrollBar();
    // Range plus page step is the length of the whole content. With a range of 0 to 900, a page of
    // 100 and a value of 450, the result is 450 / 1000 = 0.45.
    const double total = bar->maximum() - bar->minimum() + bar->pageStep();
    return total > 0 ? (bar->value() - bar->minimum()) / total : 0.0;
}

void ControlPoint::set_list_yview(double fraction) {
    tree->doItemsLayout();
    QScrollBar* bar = tree->verticalScrollBar();
    const double total = bar->maximum() - bar->minimum() + bar->pageStep();
    // The inverse of list_yview: 0.45 of 1000 gives 450 again. The scroll bar clamps a value
    // beyond its range, as when the list is now shorter.
    bar->setValue(bar->minimum() + static_cast<int>(std::lround(fraction * total)));
}

// Returning true ends the event here, so the tree does not also apply its own handling of that
// click; everything else goes on to the base class.
bool ControlPoint::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonPress)
        return QMainWindow::eventFilter(watched, event);
    // The cast relies on the test above, which lets through only the two mouse event types.
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (watched == tree->viewport()) {
        // Anywhere in the list, rows or not: a double-click acts on the rows already selected.
        if (type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
            activate();
            return true;
        }
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
            browser_right_click(mouse->position().toPoint(), mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace app
