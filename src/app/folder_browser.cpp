#include "app/control_point.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <cmath>

#include "app/cover_canvas.h"
#include "app/media_list_model.h"

namespace app {

namespace {

// A folder's rows in display order, grown answer by answer off the GUI thread. Each answer is
// sorted and merged into the rows so far; a stable merge that takes the earlier answer's entry
// on equal keys gives exactly the order of a stable sort of the whole folder.
class FolderRows {
  public:
    struct Snapshot {
        std::shared_ptr<const EntryVector> rows;
        std::vector<int> old_to_new; // new position of each row of the previous snapshot
    };

    Snapshot add(const EntryVector& all, std::size_t first_new) {
        EntryVector page(all.begin() + static_cast<std::ptrdiff_t>(first_new), all.end());
        sort_folder_entries(page);
        std::vector<MediaSortKey> page_keys;
        page_keys.reserve(page.size());
        for (const auto& e : page)
            page_keys.push_back(media_entry_sort_key(e));
        Snapshot out;
        if (!rows_ || rows_->empty()) {
            keys_ = std::move(page_keys);
            rows_ = std::make_shared<const EntryVector>(std::move(page));
            out.rows = rows_;
            return out;
        }
        EntryVector merged;
        std::vector<MediaSortKey> keys;
        merged.reserve(rows_->size() + page.size());
        keys.reserve(merged.capacity());
        out.old_to_new.resize(rows_->size());
        std::size_t a = 0, b = 0;
        while (a < rows_->size() || b < page.size()) {
            const bool take_old = b == page.size() || (a < rows_->size() && !(page_keys[b] < keys_[a]));
            if (take_old) {
                out.old_to_new[a] = static_cast<int>(merged.size());
                merged.push_back((*rows_)[a]);
                keys.push_back(std::move(keys_[a]));
                ++a;
            } else {
                merged.push_back(std::move(page[b]));
                keys.push_back(std::move(page_keys[b]));
                ++b;
            }
        }
        keys_ = std::move(keys);
        rows_ = std::make_shared<const EntryVector>(std::move(merged));
        out.rows = rows_;
        return out;
    }

    std::shared_ptr<const EntryVector> rows() const {
        return rows_ ? rows_ : std::make_shared<const EntryVector>();
    }

  private:
    std::shared_ptr<const EntryVector> rows_;
    std::vector<MediaSortKey> keys_;
};

} // namespace

void ControlPoint::load_folder(const std::string& object_id, std::function<void()> then) {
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
        [this, token, url = *url, object_id, kind = folder_request] {
            FolderRows rows;
            try {
                upnp::browse(url, object_id, [&](const EntryVector& all, std::size_t first_new) {
                    if (!kind.is_current(token))
                        throw upnp::Error("replaced");
                    FolderRows::Snapshot snapshot = rows.add(all, first_new);
                    post([token, snapshot = std::move(snapshot)](ControlPoint& w) mutable {
                        w.folder_page(token, std::move(snapshot.rows), std::move(snapshot.old_to_new));
                    });
                });
                post([token, all = rows.rows()](ControlPoint& w) { w.folder_loaded(token, all); });
            } catch (const std::exception& e) {
                post([token, text = std::string(e.what())](ControlPoint& w) { w.folder_failed(token, text); });
            }
        },
        folder_load->cancel);
}

void ControlPoint::show_rows(const std::shared_ptr<const EntryVector>& rows) {
    current_entries = EntryList(rows);
    entries.assign(rows);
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
    current_entries = EntryList(rows);
    entries.assign(rows);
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
    show_rows(rows);
    shown_folder = {server.load(), breadcrumbs, current_entries};
    rebuild_breadcrumbs();
    album_view_available = is_album_container_view();
    media_view = album_view_available ? album_view_preference : std::string("list");
    update_media_view_buttons();
    if (media_view == "covers")
        display_cover_view();
    else
        display_list_view();
    if (album_view_available && media_view == "list")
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
    if (rows_replaced)
        show_rows(shown_folder.entries.shared());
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
    if (rows_replaced)
        show_rows(shown_folder.entries.shared());
    server.store(shown_folder.server);
    breadcrumbs = shown_folder.breadcrumbs;
    media_view = cover_frame->isHidden() ? "list" : "covers";
    set_status(status_before);
    for (const auto& next : then)
        next();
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
    const upnp::MediaEntry* found = entries.find(std::to_string(*row));
    if (!found)
        return;
    const upnp::MediaEntry entry = *found; // the load below replaces the list
    if (entry.is_container()) {
        if (folder_load)
            return; // the trail already names the folder being loaded
        if (album_view_available && media_view == "list")
            album_list_yview = list_yview();
        breadcrumbs.emplace_back(entry.object_id, entry.title);
        media_view = "list";
        load_folder(entry.object_id);
    } else if (!entry.resource.empty()) {
        play_track(entry);
    }
}

void ControlPoint::breadcrumb_clicked(int position) {
    if (folder_load)
        return; // the bar still shows the trail before the pending load
    if (position < 0 || position >= static_cast<int>(breadcrumbs.size()))
        return;
    breadcrumbs.resize(static_cast<std::size_t>(position) + 1);
    load_folder(breadcrumbs.back().first);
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
    if (breadcrumbs.empty())
        return false;
    const QString title = QString::fromStdString(breadcrumbs.back().second).trimmed().toLower();
    return title == QLatin1String("album") || title == QLatin1String("albums");
}

void ControlPoint::update_media_view_buttons() {
    list_button->setEnabled(album_view_available);
    covers_button->setEnabled(album_view_available);
}

void ControlPoint::show_list_view() {
    if (!album_view_available || folder_load)
        return;
    media_view = "list";
    album_view_preference = "list";
    display_list_view();
}

void ControlPoint::show_cover_view() {
    if (!album_view_available || folder_load)
        return;
    media_view = "covers";
    album_view_preference = "covers";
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
    } else if (watched == queue_tree->viewport()) {
        if (type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
            queue_double_click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace app
