#include "app/control_point.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>

#include <algorithm>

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
    album_track_menu = new QMenu(this);
    connect(album_track_menu->addAction(QStringLiteral("Play now")), &QAction::triggered, this,
            [this] { context_play_now(); });
    connect(album_track_menu->addAction(QStringLiteral("Add to queue")), &QAction::triggered, this,
            [this] { context_add_queue(); });
    connect(album_track_menu->addAction(QStringLiteral("Play album from here")), &QAction::triggered,
            this, [this] { context_play_album_from_here(); });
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
        menu = folder_is_one_album() ? album_track_menu : browser_menu;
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

namespace {

bool playable(const upnp::MediaEntry& entry) { return entry.is_track() && !entry.resource.empty(); }

} // namespace

bool ControlPoint::folder_is_one_album() const {
    const std::string* album = nullptr;
    for (const upnp::MediaEntry& entry : current_entries) {
        if (!playable(entry))
            continue;
        if (entry.album.empty() || (album && *album != entry.album))
            return false;
        album = &entry.album;
    }
    return album != nullptr;
}

void ControlPoint::context_play_album_from_here() {
    // Until the folder has fully loaded its album is not known.
    if (folder_load || !folder_is_one_album())
        return;
    const auto row = first_selected_row();
    if (!row || *row >= current_entries.size() || !playable(current_entries[*row]))
        return;
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < current_entries.size(); ++r)
        if (playable(current_entries[r]))
            rows.push_back(r);
    std::vector<AlbumTrackKey> keys(current_entries.size());
    for (std::size_t r : rows)
        keys[r] = album_track_sort_key(current_entries[r]);
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    EntryVector tracks;
    for (auto r = std::find(rows.begin(), rows.end(), *row); r != rows.end(); ++r)
        tracks.push_back(current_entries[*r]);
    transport().replace_queue(std::move(tracks));
    play_queue_index(0);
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
    transport().add_all(tracks);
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
