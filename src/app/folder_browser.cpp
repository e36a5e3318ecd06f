#include "app/control_point.h"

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

void ControlPoint::load_folder(const std::string& object_id) {
    const DevicePtr device = server.load();
    if (!device)
        return;
    set_status(QStringLiteral("Loading..."));
    try {
        const std::string* url = device->service_url(upnp::CONTENT_SERVICE);
        if (!url)
            throw upnp::Error("The server '" + device->friendly_name +
                              "' offers no ContentDirectory service");
        EntryVector found = upnp::browse(*url, object_id);
        sort_folder_entries(found);
        auto shared = std::make_shared<const EntryVector>(std::move(found));
        current_entries = EntryList(shared);
        tree_model->set_entries(shared);
        entries.assign(shared);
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
        shown_breadcrumbs = breadcrumbs;
        shown_media_view = media_view;
    } catch (const std::exception& e) {
        // The caller has already stepped the trail to the folder that never opened.
        breadcrumbs = shown_breadcrumbs;
        media_view = shown_media_view;
        show_error(QStringLiteral("MediaServer error"), QString::fromStdString(e.what()));
        set_status(QStringLiteral("Error"));
    }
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
    if (upnp::holds_music_albums(*current_entries.shared()))
        return true;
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
    if (!album_view_available)
        return;
    media_view = "list";
    album_view_preference = "list";
    shown_media_view = media_view;
    display_list_view();
}

void ControlPoint::show_cover_view() {
    if (!album_view_available)
        return;
    media_view = "covers";
    album_view_preference = "covers";
    shown_media_view = media_view;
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
