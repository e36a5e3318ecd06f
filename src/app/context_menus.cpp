/*
 * Builds the context menus for the media list and the cover grid, picks one on a right click and
 * carries out the chosen action. No entry travels with an action: the list handlers look up the
 * first selected row again, and the cover handler reads cover_context_index, so both must be set
 * before the menu pops up. Single tracks go straight to the transport. Whole albums go through the
 * browser's fetch_album, and finish_add_album queues the resulting tracks.
 */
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
    // indexAt expects viewport coordinates; a click on empty space gives an invalid index and
    // leaves the selection alone.
    const QModelIndex index = tree->indexAt(viewport_position);
    if (!index.isValid())
        return;
    // The row under the pointer becomes the only selection, whether or not a menu follows.
    tree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the keyboard position to this row without touching the selection just made.
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // The row comes from the view's model but indexes the browser's own list, hence the bounds
    // check.
    const EntryList& rows = browser_->state().current_entries;
    if (static_cast<std::size_t>(index.row()) >= rows.size())
        return;
    const upnp::MediaEntry* entry = &rows[static_cast<std::size_t>(index.row())];
    QMenu* menu = nullptr;
    // A track without a resource cannot be played and gets no menu, nor does a container while the
    // album view is unavailable.
    if (entry->is_track() && !entry->resource.empty())
        menu = browser_->folder_is_one_album() ? album_track_menu : browser_menu;
    else if (entry->is_container() && browser_->state().album_view_available)
        menu = album_menu;
    if (menu)
        popup_menu(menu, global_position);
}

// The pointer leads into the browser's current rows, so use it before anything can replace them;
// it is null without a selection or when the row is out of range.
const upnp::MediaEntry* ControlPoint::selected_browser_entry() const {
    const auto row = first_selected_row();
    const EntryList& rows = browser_->state().current_entries;
    return row && *row < rows.size() ? &rows[*row] : nullptr;
}

void ControlPoint::context_play_now() {
    const upnp::MediaEntry* entry = selected_browser_entry();
    // The temporary copy lives until play_track returns, whatever happens to the rows meanwhile.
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

void ControlPoint::context_play_album_from_here() {
    const auto row = first_selected_row();
    if (!row)
        return;
    EntryVector tracks = browser_->album_from(*row);
    if (tracks.empty())
        return;
    // Position 0 refers to the new queue, so the replacement has to come first; an empty result
    // has already returned with the old queue intact.
    transport().replace_queue(std::move(tracks));
    play_queue_index(0);
}

void ControlPoint::cover_album_right_click(const QPoint& global_position, int position) {
    if (position < 0 || position >= cover_count())
        return;
    // Stored before the popup, because the action runs while the menu is still open.
    cover_context_index = position;
    popup_menu(cover_album_menu, global_position);
}

void ControlPoint::context_add_cover_album_queue() {
    // The covers may have changed since the click, so the position is checked again: with 12
    // covers, 0 to 11 pass.
    if (!cover_context_index || *cover_context_index < 0 || *cover_context_index >= cover_count())
        return;
    add_album_to_queue(cover_fetcher_->albums()[static_cast<std::size_t>(*cover_context_index)]);
}

void ControlPoint::add_album_to_queue(const upnp::MediaEntry& album) {
    browser_->fetch_album(album);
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

} // namespace app
