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
#include "core/failures.h"
#include "core/folder_rows.h"

namespace app {

void ControlPoint::load_folder(const std::string& object_id, std::function<void()> then) {
    load_listing({object_id, {}}, std::move(then));
}

void ControlPoint::load_listing(const core::Listing& listing, std::function<void()> then,
                                bool read_search_capabilities) {
    const DevicePtr device = server.load();
    if (!device) {
        if (then)
            then();
        return;
    }
    if (folder_load) {
        // A newer load replaces the pending one: its answers are dropped, its waits abandoned,
        // and what was to follow it follows this one.
        folder_load->cancel->store(true);
    } else {
        folder_load.emplace();
        folder_load->status_before = status->text();
        set_waiting(browser_frame, true);
    }
    if (then)
        folder_load->then.push_back(std::move(then));
    const auto token = folder_request.start();
    folder_load->token = token;
    folder_load->cancel = core::make_cancel_flag();
    set_status(QStringLiteral("Loading..."));
    status->repaint(); // painted now, even when the answer is in before the next paint

    const std::string* url = device->service_url(upnp::CONTENT_SERVICE);
    if (!url) {
        const std::string text =
            "The server '" + device->friendly_name + "' offers no ContentDirectory service";
        post([token, text](ControlPoint& w) { w.folder_failed(token, text); });
        return;
    }
    jobs.run(
        core::JobRunner::Lane::Network,
        [this, token, url = *url, listing, read_search_capabilities, kind = folder_request] {
            core::FolderRows rows;
            try {
                const auto on_page = [&](const EntryVector& all, std::size_t first_new) {
                    if (!kind.is_current(token))
                        throw upnp::Error("replaced");
                    core::FolderRows::Snapshot snapshot = rows.add(all, first_new);
                    post([token, snapshot = std::move(snapshot)](ControlPoint& w) mutable {
                        w.folder_page(token, std::move(snapshot.rows), std::move(snapshot.old_to_new));
                    });
                };
                if (listing.is_search())
                    upnp::search(url, listing.object_id, listing.criteria, on_page);
                else
                    upnp::browse(url, listing.object_id, on_page);
                // Read here, after the listing and before it is reported, rather than in a job
                // of its own: the root shows first, and the field is settled when it has loaded.
                if (read_search_capabilities)
                    read_search_capabilities_of(url);
                post([token, all = rows.rows()](ControlPoint& w) { w.folder_loaded(token, all); });
            } catch (const std::exception& e) {
                post([token, text = std::string(e.what())](ControlPoint& w) { w.folder_failed(token, text); });
            }
        },
        folder_load->cancel);
}

void ControlPoint::show_rows(const std::shared_ptr<const EntryVector>& rows) {
    library.show_rows(rows);
    if (&tree_model->rows() != rows.get())
        tree_model->set_entries(rows);
}

void ControlPoint::folder_page(core::RequestKind::Token token, std::shared_ptr<const EntryVector> rows,
                               std::vector<int> old_to_new) {
    if (!folder_load || folder_load->token != token)
        return;
    if (!folder_load->rows_replaced) {
        // The first answer replaces the previous folder's rows.
        folder_load->rows_replaced = true;
        show_rows(rows);
        return;
    }
    // A later answer: the rows grow in place. The selection follows its rows; the view stays
    // at the top when it was there, otherwise on the row it showed first.
    QScrollBar* bar = tree->verticalScrollBar();
    const bool at_top = bar->value() == bar->minimum();
    const QModelIndex top = tree->indexAt(QPoint(1, 1));
    const int top_row = top.isValid() ? top.row() : -1;
    library.show_rows(rows);
    tree_model->grow_entries(rows, old_to_new);
    if (at_top)
        tree->scrollToTop();
    else if (top_row >= 0 && static_cast<std::size_t>(top_row) < old_to_new.size())
        tree->scrollTo(tree_model->index(old_to_new[static_cast<std::size_t>(top_row)], 0),
                       QAbstractItemView::PositionAtTop);
}

std::vector<std::function<void()>> ControlPoint::end_folder_load() {
    std::vector<std::function<void()>> then = std::move(folder_load->then);
    folder_load.reset();
    set_waiting(browser_frame, false);
    return then;
}

void ControlPoint::folder_loaded(core::RequestKind::Token token, std::shared_ptr<const EntryVector> rows) {
    if (!folder_load || folder_load->token != token)
        return;
    const auto then = end_folder_load();
    // The folder shown before is freed on a worker: tens of thousands of entries take a while.
    jobs.run(core::JobRunner::Lane::Decode, [before = library.folder_loaded(rows)] { (void)before; });
    if (&tree_model->rows() != rows.get())
        tree_model->set_entries(rows);
    rebuild_breadcrumbs();
    update_media_view_buttons();
    if (media_view == core::COVER_VIEW)
        display_cover_view();
    else
        display_list_view();
    if (library.restores_list_position())
        QTimer::singleShot(0, this, [this] { set_list_yview(album_list_yview); });
    set_status(QStringLiteral("%1 item(s)").arg(current_entries.size()));
    for (const auto& next : then)
        next();
}

void ControlPoint::folder_failed(core::RequestKind::Token token, const std::string& text) {
    if (!folder_load || folder_load->token != token)
        return;
    const bool rows_replaced = folder_load->rows_replaced;
    const auto then = end_folder_load();
    // A failed load changes nothing of the browser: the rows of the folder shown come back.
    library.load_failed(cover_frame->isHidden() ? core::LIST_VIEW : core::COVER_VIEW);
    if (rows_replaced)
        tree_model->set_entries(current_entries.shared());
    show_error(QStringLiteral("MediaServer error"), QString::fromStdString(text));
    set_status(QStringLiteral("Error"));
    for (const auto& next : then)
        next();
}

void ControlPoint::cancel_folder_load() {
    if (!folder_load)
        return;
    folder_load->cancel->store(true);
    folder_request.drop();
    const bool rows_replaced = folder_load->rows_replaced;
    const QString status_before = folder_load->status_before;
    const auto then = end_folder_load();
    library.load_cancelled(cover_frame->isHidden() ? core::LIST_VIEW : core::COVER_VIEW);
    if (rows_replaced)
        tree_model->set_entries(current_entries.shared());
    set_status(status_before);
    update_search_field(); // the server shown before may come back
    for (const auto& next : then)
        next();
}

void ControlPoint::read_search_capabilities_of(const std::string& content_url) {
    std::vector<std::string> capabilities;
    try {
        capabilities = upnp::search_capabilities(content_url);
    } catch (const std::exception& e) {
        if (upnp::cancel_requested())
            return; // the load was abandoned: what the server can do is not known
        // A server that cannot tell is one without search; nothing for the user to act on.
        post([text = std::string(e.what())](ControlPoint&) {
            core::log_failure("Reading search capabilities", text);
        });
    }
    post([content_url, capabilities = std::move(capabilities)](ControlPoint& w) {
        w.library.search_capabilities_read(content_url, capabilities);
        w.update_search_field();
    });
}

void ControlPoint::update_search_field() {
    const bool can_search = library.can_search();
    if (can_search)
        search_field->setClearButtonEnabled(true);
    search_field->setVisible(can_search);
    search_action->setEnabled(can_search);
}

void ControlPoint::focus_search() {
    if (search_field->isHidden())
        return;
    search_field->setFocus(Qt::ShortcutFocusReason);
    search_field->selectAll();
}

void ControlPoint::start_search() {
    if (folder_load)
        return; // the trail already names the folder being loaded
    if (!library.open_search(search_field->text().toStdString()))
        return;
    load_listing(library.listing());
}

std::optional<std::size_t> ControlPoint::first_selected_row() const {
    const QModelIndexList rows = tree->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    int first = rows.front().row();
    for (const QModelIndex& index : rows)
        first = std::min(first, index.row());
    return static_cast<std::size_t>(first);
}

void ControlPoint::activate() {
    const auto row = first_selected_row();
    if (!row)
        return;
    if (*row >= current_entries.size())
        return;
    const upnp::MediaEntry* found = &current_entries[*row];
    const upnp::MediaEntry entry = *found; // the load below replaces the list
    if (entry.is_container()) {
        if (folder_load)
            return; // the trail already names the folder being loaded
        library.open_container(entry, list_yview());
        load_folder(entry.object_id);
    } else if (!entry.resource.empty()) {
        play_track(entry);
    }
}

void ControlPoint::breadcrumb_clicked(int position) {
    if (folder_load)
        return; // the bar still shows the trail before the pending load
    if (!library.cut_trail(position))
        return;
    load_listing(library.listing());
}

void ControlPoint::rebuild_breadcrumbs() {
    auto* row = static_cast<QHBoxLayout*>(breadcrumb_frame->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The pressed crumb's own button may be the caller: let it finish first.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (std::size_t i = 0; i < breadcrumbs.size(); ++i) {
        if (i > 0)
            row->addWidget(new QLabel(QStringLiteral(" > ")));
        auto* button = new QPushButton(QString::fromStdString(breadcrumbs[i].second));
        const int position = static_cast<int>(i);
        connect(button, &QPushButton::clicked, this, [this, position] { breadcrumb_clicked(position); });
        row->addWidget(button);
    }
    row->addStretch(1);
}

bool ControlPoint::is_album_container_view() const {
    return core::Library::is_album_folder(breadcrumbs, *current_entries.shared());
}

void ControlPoint::update_media_view_buttons() {
    list_button->setEnabled(album_view_available);
    covers_button->setEnabled(album_view_available);
}

void ControlPoint::show_list_view() {
    if (folder_load || !library.choose_view(core::LIST_VIEW))
        return;
    display_list_view();
}

void ControlPoint::show_cover_view() {
    if (folder_load || !library.choose_view(core::COVER_VIEW))
        return;
    display_cover_view();
}

void ControlPoint::display_list_view() {
    cover_frame->hide();
    if (list_frame->isHidden())
        list_frame->show();
}

double ControlPoint::list_yview() const {
    tree->doItemsLayout();
    const QScrollBar* bar = tree->verticalScrollBar();
    const double total = bar->maximum() - bar->minimum() + bar->pageStep();
    return total > 0 ? (bar->value() - bar->minimum()) / total : 0.0;
}

void ControlPoint::set_list_yview(double fraction) {
    tree->doItemsLayout();
    QScrollBar* bar = tree->verticalScrollBar();
    const double total = bar->maximum() - bar->minimum() + bar->pageStep();
    bar->setValue(bar->minimum() + static_cast<int>(std::lround(fraction * total)));
}

bool ControlPoint::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonPress)
        return QMainWindow::eventFilter(watched, event);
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
