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
    state.breadcrumbs = {{"0", device->friendly_name}};
    state.search.reset();
    state.server.store(std::move(device));
    state.media_view = LIST_VIEW;
}

void Library::open_container(const upnp::MediaEntry& folder, double list_fraction) {
    if (state.album_view_available && state.media_view == LIST_VIEW)
        state.album_list_yview = list_fraction;
    state.breadcrumbs.emplace_back(folder.object_id, folder.title);
    state.media_view = LIST_VIEW;
}

void Library::open_album(const upnp::MediaEntry& album) {
    state.breadcrumbs.emplace_back(album.object_id, album.title);
    state.media_view = LIST_VIEW;
}

bool Library::cut_trail(int position) {
    if (position < 0 || position >= static_cast<int>(state.breadcrumbs.size()))
        return false;
    state.breadcrumbs.resize(static_cast<std::size_t>(position) + 1);
    if (state.search && state.search->position >= state.breadcrumbs.size())
        state.search.reset();
    return true;
}

bool Library::offers_covers() const {
    // Search results are tracks to read through, whatever the folder searched from showed; the
    // albums among them keep their album menu.
    return state.album_view_available && !listing().is_search();
}

bool Library::choose_view(ViewMode mode) {
    if (!offers_covers())
        return false;
    state.media_view = mode;
    state.album_view_preference = mode;
    return true;
}

void Library::show_rows(std::shared_ptr<const EntryVector> rows) {
    state.entries.assign(rows);
    state.current_entries = EntryList(std::move(rows));
}

EntryList Library::folder_loaded(std::shared_ptr<const EntryVector> rows) {
    show_rows(std::move(rows));
    shown_server_ = state.server.load();
    shown_trail_ = state.breadcrumbs;
    shown_search_ = state.search;
    EntryList before = std::exchange(shown_entries_, state.current_entries);
    state.album_view_available =
        is_album_folder(state.breadcrumbs, *state.current_entries.shared());
    // Search results are tracks to read through, whatever the folder searched from showed.
    state.media_view = offers_covers() ? state.album_view_preference : LIST_VIEW;
    return before;
}

void Library::load_failed(ViewMode view_on_screen) {
    // The caller stepped the trail to a folder that never opened: the trail and the view of the
    // folder shown come back with its rows.
    show_rows(shown_entries_.shared());
    state.breadcrumbs = shown_trail_;
    state.search = shown_search_;
    state.media_view = view_on_screen;
}

void Library::load_cancelled(ViewMode view_on_screen) {
    show_rows(shown_entries_.shared());
    state.server.store(shown_server_);
    state.breadcrumbs = shown_trail_;
    state.search = shown_search_;
    state.media_view = view_on_screen;
}

void Library::server_moved(const DevicePtr& before, const DevicePtr& now) {
    if (state.server.load() == before)
        state.server.store(now);
    if (shown_server_ == before)
        shown_server_ = now;
    const std::string* old_url = before->service_url(upnp::CONTENT_SERVICE);
    const std::string* new_url = now->service_url(upnp::CONTENT_SERVICE);
    if (old_url && new_url) {
        const auto it = search_properties_.find(*old_url);
        if (it != search_properties_.end())
            search_properties_[*new_url] = it->second;
    }
}

bool Library::restores_list_position() const {
    // The position belongs to album folders; search results always open at their top.
    return offers_covers() && state.media_view == LIST_VIEW;
}

std::vector<std::string> Library::search_properties(const std::vector<std::string>& capabilities) {
    const auto listed = [&](const std::string& property) {
        return std::find(capabilities.begin(), capabilities.end(), property) != capabilities.end();
    };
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
    const DevicePtr device = state.server.load();
    const std::string* url = device ? device->service_url(upnp::CONTENT_SERVICE) : nullptr;
    if (!url)
        return {};
    const auto it = search_properties_.find(*url);
    return it == search_properties_.end() ? std::vector<std::string>{} : it->second;
}

bool Library::open_search(const std::string& text) {
    const std::string trimmed = QString::fromStdString(text).trimmed().toStdString();
    const std::vector<std::string> properties = search_properties();
    if (trimmed.empty() || properties.empty() || state.breadcrumbs.empty())
        return false;
    // From the root, whatever folder is shown: the crumbs before the search's name the
    // container searched.
    state.breadcrumbs.resize(1);
    state.breadcrumbs.emplace_back(state.breadcrumbs.front().first, SEARCH_CRUMB_PREFIX + trimmed);
    state.search = SearchCrumb{1, upnp::contains_criteria(properties, trimmed)};
    state.media_view = LIST_VIEW;
    return true;
}

Listing Library::listing() const {
    if (state.breadcrumbs.empty())
        return {};
    if (state.search && state.search->position + 1 == state.breadcrumbs.size())
        return {state.breadcrumbs.back().first, state.search->criteria};
    return {state.breadcrumbs.back().first, {}};
}

} // namespace core
