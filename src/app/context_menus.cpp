#include "app/control_point.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>

#include "app/media_list_model.h"

namespace app {

void ControlPoint::make_menus() {
    browser_menu = new QMenu(this);
    connect(browser_menu->addAction(QStringLiteral("Play now")), &QAction::triggered, this,
            [this] { context_play_now(); });
    connect(browser_menu->addAction(QStringLiteral("Add to queue")), &QAction::triggered, this,
            [this] { context_add_queue(); });
    album_menu = new QMenu(this);
    connect(album_menu->addAction(QStringLiteral("Add album to queue")), &QAction::triggered, this,
            [this] { context_add_album_queue(); });
    cover_album_menu = new QMenu(this);
    connect(cover_album_menu->addAction(QStringLiteral("Add album to queue")), &QAction::triggered,
            this, [this] { context_add_cover_album_queue(); });
}

void ControlPoint::browser_right_click(const QPoint& viewport_position, const QPoint& global_position) {
    const QModelIndex index = tree->indexAt(viewport_position);
    if (!index.isValid())
        return;
    // The row under the pointer becomes the only selection, whether or not a menu follows.
    tree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    if (static_cast<std::size_t>(index.row()) >= current_entries.size())
        return;
    const upnp::MediaEntry* entry = &current_entries[static_cast<std::size_t>(index.row())];
    QMenu* menu = nullptr;
    if (entry->is_track() && !entry->resource.empty())
        menu = browser_menu;
    else if (entry->is_container() && album_view_available)
        menu = album_menu;
    if (menu)
        popup_menu(menu, global_position);
}

const upnp::MediaEntry* ControlPoint::selected_browser_entry() const {
    const auto row = first_selected_row();
    return row && *row < current_entries.size() ? &current_entries[*row] : nullptr;
}

void ControlPoint::context_play_now() {
    const upnp::MediaEntry* entry = selected_browser_entry();
    if (entry && entry->is_track() && !entry->resource.empty())
        play_track(upnp::MediaEntry(*entry));
}

void ControlPoint::context_add_queue() {
    const upnp::MediaEntry* entry = selected_browser_entry();
    if (entry && entry->is_track() && !entry->resource.empty())
        add_to_queue(*entry);
}

void ControlPoint::context_add_album_queue() {
    const upnp::MediaEntry* entry = selected_browser_entry();
    if (entry && entry->is_container())
        add_album_to_queue(upnp::MediaEntry(*entry));
}

void ControlPoint::cover_album_right_click(const QPoint& global_position, int position) {
    if (position < 0 || position >= static_cast<int>(cover_entries.size()))
        return;
    cover_context_index = position;
    popup_menu(cover_album_menu, global_position);
}

void ControlPoint::context_add_cover_album_queue() {
    if (!cover_context_index || *cover_context_index < 0 ||
        *cover_context_index >= static_cast<int>(cover_entries.size()))
        return;
    add_album_to_queue(upnp::MediaEntry(cover_entries[static_cast<std::size_t>(*cover_context_index)]));
}

void ControlPoint::add_album_to_queue(const upnp::MediaEntry& album) {
    DevicePtr device = server.load();
    if (!device)
        return;
    set_status(QStringLiteral("Loading album: ") + QString::fromStdString(album.title));
    // The job keeps the server chosen now, whatever is chosen while it runs.
    jobs.run(core::JobRunner::Lane::Network, [this, device = std::move(device), album] {
        try {
            const std::string* url = device->service_url(upnp::CONTENT_SERVICE);
            if (!url)
                throw upnp::Error("The server '" + device->friendly_name +
                                  "' offers no ContentDirectory service");
            EntryVector tracks;
            for (auto& child : upnp::browse(*url, album.object_id))
                if (child.is_track() && !child.resource.empty())
                    tracks.push_back(std::move(child));
            sort_album_tracks(tracks);
            post([album, tracks = std::move(tracks)](ControlPoint& w) {
                w.finish_add_album(album, tracks);
            });
        } catch (const std::exception& e) {
            post([album, text = std::string(e.what())](ControlPoint& w) { w.album_queue_failed(album, text); });
        }
    });
}

void ControlPoint::finish_add_album(const upnp::MediaEntry& album, const EntryVector& tracks) {
    const QString title = QString::fromStdString(album.title);
    if (tracks.empty()) {
        set_status(QStringLiteral("No playable tracks found in album: ") + title);
        return;
    }
    player.add_all(tracks);
    refresh_queue();
    // One multi-argument arg(): chained arg() calls would read a "%1" or "%2" in the title as
    // a placeholder of their own.
    set_status(QStringLiteral("Added album to queue: %1 (%2 tracks)")
                   .arg(title, QString::number(tracks.size())));
}

void ControlPoint::album_queue_failed(const upnp::MediaEntry& album, const std::string& text) {
    show_error(QStringLiteral("MediaServer error"),
               QStringLiteral("Could not add album '%1' to the queue:\n%2")
                   .arg(QString::fromStdString(album.title), QString::fromStdString(text)));
    set_status(QStringLiteral("Error adding album to queue"));
}

} // namespace app
