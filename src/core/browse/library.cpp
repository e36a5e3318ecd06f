/*
 * Keeps the browser's working state beside a record of the folder last loaded well. Navigation
 * calls change the working trail and view at once, and listing() tells what the new trail asks
 * for. After that folder_loaded records the step as shown, while load_failed and load_cancelled
 * put the recorded state back. Search properties are kept per content URL and decide whether
 * open_search may add its crumb.
 */
#include "core/browse/library.h"

#include <QString>

#include "upnp/content_directory.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace core {

const char* view_name(ViewMode mode) {
    return mode == ViewMode::Covers ? "covers" : "list";
}

std::ostream& operator<<(std::ostream& out, ViewMode mode) {
    return out << view_name(mode);
}

bool Library::is_album_folder(const Trail& trail, const EntryVector& children) {
    // Servers that file albums under other folders (Gerbera's Artists → <artist>) name them
    // anything; their children's class tells.
    if (upnp::holds_music_albums(children))
        return true;
    if (trail.empty())
        return false;
    const QString title = QString::fromStdString(trail.back().second).trimmed().toLower();
    return title == QLatin1String("album") || title == QLatin1String("albums");
}

void Library::choose_server(DevicePtr device) {
    // The device must not be null, and its name is read here because the pointer is moved away
    // below. The shown_ members keep the previous server and trail, which load_cancelled needs.
    breadcrumbs_ = {{"0", device->friendly_name}};
    search_.reset();
    server_.store(std::move(device));
    media_view_ = LIST_VIEW;
}

void Library::open_container(const upnp::MediaEntry& folder, double list_fraction) {
    // Both members still describe the folder being left, so this check has to come before the view
    // is reset below.
    if (album_view_available_ && media_view_ == LIST_VIEW)
        album_list_yview_ = list_fraction;
    breadcrumbs_.emplace_back(folder.object_id, folder.title);
    media_view_ = LIST_VIEW;
}

void Library::open_album(const upnp::MediaEntry& album) {
    breadcrumbs_.emplace_back(album.object_id, album.title);
    media_view_ = LIST_VIEW;
}

bool Library::cut_trail(int position) {
    if (position < 0 || position >= static_cast<int>(breadcrumbs_.size()))
        return false;
    breadcrumbs_.resize(static_cast<std::size_t>(position) + 1);
    // The search goes when its crumb is cut off. With the crumb at position 1, a cut at 0 leaves
    // one crumb and drops the search; a cut at 1 leaves two and keeps it.
    if (search_ && search_->position >= breadcrumbs_.size())
        search_.reset();
    return true;
}

bool Library::offers_covers() const {
    // Search results are tracks to read through, whatever the folder searched from showed; the
    // albums among them keep their album menu.
    return album_view_available_ && !listing().is_search();
}

bool Library::choose_view(ViewMode mode) {
    if (!offers_covers())
        return false;
    media_view_ = mode;
    // The preference outlasts this folder: folder_loaded applies it to the next one that offers
    // covers.
    album_view_preference_ = mode;
    return true;
}

void Library::show_rows(std::shared_ptr<const EntryVector> rows) {
    // Copied here and moved on the next line, so both members share one vector.
    entries_.assign(rows);
    current_entries_ = EntryList(std::move(rows));
}

EntryList Library::folder_loaded(std::shared_ptr<const EntryVector> rows) {
    show_rows(std::move(rows));
    shown_server_ = server_.load();
    shown_trail_ = breadcrumbs_;
    shown_search_ = search_;
    EntryList before = std::exchange(shown_entries_, current_entries_);
    // Must be set before offers_covers() is asked below, which reads it. The trail has to name the
    // loaded folder already, as its last title may decide the answer.
    album_view_available_ = is_album_folder(breadcrumbs_, *current_entries_.shared());
    // Search results are tracks to read through, whatever the folder searched from showed.
    media_view_ = offers_covers() ? album_view_preference_ : LIST_VIEW;
    return before;
}

void Library::load_failed(ViewMode view_on_screen) {
    // The caller stepped the trail to a folder that never opened: the trail and the view of the
    // folder shown come back with its rows.
    show_rows(shown_entries_.shared());
    // album_view_available_ needs no restoring, because only folder_loaded changes it.
    breadcrumbs_ = shown_trail_;
    search_ = shown_search_;
    media_view_ = view_on_screen;
}

void Library::load_cancelled(ViewMode view_on_screen) {
    show_rows(shown_entries_.shared());
    server_.store(shown_server_);
    breadcrumbs_ = shown_trail_;
    search_ = shown_search_;
    media_view_ = view_on_screen;
}

void Library::server_moved(const DevicePtr& before, const DevicePtr& now) {
    // The chosen server and the shown one can differ while a load is under way, so each is checked
    // and replaced by itself.
    if (server_.load() == before)
        server_.store(now);
    if (shown_server_ == before)
        shown_server_ = now;
    const std::string* old_url = before->service_url(upnp::CONTENT_SERVICE);
    const std::string* new_url = now->service_url(upnp::CONTENT_SERVICE);
    if (old_url && new_url) {
        const auto it = search_properties_.find(*old_url);
        // Inserting into a std::map leaves this iterator valid, so its value can still be read
        // while the new URL's entry is made.
        if (it != search_properties_.end())
            search_properties_[*new_url] = it->second;
    }
}

bool Library::restores_list_position() const {
    // The position belongs to album folders; search results always open at their top.
    return offers_covers() && media_view_ == LIST_VIEW;
}

std::vector<std::string> Library::search_properties(const std::vector<std::string>& capabilities) {
    const auto listed = [&](const std::string& property) {
        return std::find(capabilities.begin(), capabilities.end(), property) != capabilities.end();
    };
    // Walking SEARCH_PROPERTIES and not the capabilities fixes the order and keeps repeats out:
    // "upnp:album", "dc:title" gives "dc:title", "upnp:album".
    std::vector<std::string> properties;
    for (const auto& property : SEARCH_PROPERTIES)
        if (listed("*") || listed(property))
            properties.push_back(property);
    return properties;
}

void Library::search_capabilities_read(const std::string& content_url,
                                       const std::vector<std::string>& capabilities) {
    search_properties_[content_url] = search_properties(capabilities);
}

std::vector<std::string> Library::search_properties() const {
    const DevicePtr device = server_.load();
    const std::string* url = device ? device->service_url(upnp::CONTENT_SERVICE) : nullptr;
    // No server, no content URL and capabilities not yet read all give the same empty list, which
    // can_search() takes as no.
    if (!url)
        return {};
    const auto it = search_properties_.find(*url);
    return it == search_properties_.end() ? std::vector<std::string>{} : it->second;
}

bool Library::open_search(const std::string& text) {
    const std::string trimmed = QString::fromStdString(text).trimmed().toStdString();
    const std::vector<std::string> properties = search_properties();
    // Everything is checked before the trail is touched, so a refused search leaves the state as
    // it was.
    if (trimmed.empty() || properties.empty() || breadcrumbs_.empty())
        return false;
    // From the root, whatever folder is shown: the crumbs before the search's name the
    // container searched.
    breadcrumbs_.resize(1);
    breadcrumbs_.emplace_back(breadcrumbs_.front().first, SEARCH_CRUMB_PREFIX + trimmed);
    // The root is crumb 0, so the search's crumb is at position 1, the value cut_trail and listing
    // compare with the trail's length.
    search_ = SearchCrumb{1, upnp::contains_criteria(properties, trimmed)};
    media_view_ = LIST_VIEW;
    return true;
}

Listing Library::listing() const {
    if (breadcrumbs_.empty())
        return {};
    // The criteria apply only while the search's crumb is the last one. With it at position 1 and
    // a folder opened from the results at 2, the length is 3 and the folder's plain children are
    // listed.
    if (search_ && search_->position + 1 == breadcrumbs_.size())
        return {breadcrumbs_.back().first, search_->criteria};
    return {breadcrumbs_.back().first, {}};
}

} // namespace core
