#pragma once

// The folder browser's state and rules, without a window: which server is chosen, the trail
// of folders opened from its root, the rows of the folder shown, album folders and the
// List/Covers preference. The browser runs its loads; the browser pane draws it.

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/browse/entries.h"
#include "core/devices/device_handle.h"

namespace core {

using Crumb = std::pair<std::string, std::string>; // (object id, title)
using Trail = std::vector<Crumb>;

// What the media pane shows: the folder as a list, or an album folder as a grid of covers.
enum class ViewMode { List, Covers };
inline constexpr ViewMode LIST_VIEW = ViewMode::List;
inline constexpr ViewMode COVER_VIEW = ViewMode::Covers;
// "list" or "covers", for logs and test messages.
const char* view_name(ViewMode mode);
std::ostream& operator<<(std::ostream& out, ViewMode mode);

// The properties a search looks in, in this order, when the server can search on them.
inline const std::vector<std::string> SEARCH_PROPERTIES = {"dc:title", "upnp:artist", "upnp:album"};
// A search's crumb is titled with this before the text searched for.
inline const std::string SEARCH_CRUMB_PREFIX = "Search: ";

// A search in the trail: the position of its crumb and the criteria it sends.
struct SearchCrumb {
    std::size_t position = 0;
    std::string criteria;
};

// What the last crumb lists: the children of object_id, or, with criteria, the objects under
// object_id that match them.
struct Listing {
    std::string object_id;
    std::string criteria;
    bool is_search() const { return !criteria.empty(); }
};

class Library {
  public:
    // The chosen server; copies read the current choice (album and cover jobs).
    const DeviceHandle& server() const { return server_; }
    // The rows shown, by object id and in display order.
    const RowEntries& entries() const { return entries_; }
    const EntryList& current_entries() const { return current_entries_; }
    const Trail& breadcrumbs() const { return breadcrumbs_; }
    ViewMode media_view() const { return media_view_; }
    ViewMode album_view_preference() const { return album_view_preference_; }
    // The folder shown is an album folder (see is_album_folder).
    bool album_view_available() const { return album_view_available_; }
    // How far down an album folder's list was scrolled when one of its albums was opened.
    double album_list_yview() const { return album_list_yview_; }
    // The trail's search crumb, when it has one.
    const std::optional<SearchCrumb>& search() const { return search_; }

    // An album folder is one whose last crumb is titled "album" or "albums" (trimmed, any case).
    static bool is_album_folder(const Trail& trail, const EntryVector& children);

    // The server's root crumb replaces the trail; list mode.
    void choose_server(DevicePtr device);
    // A container opened from the list: in an album folder's list its position is remembered;
    // its crumb is appended; list mode.
    void open_container(const upnp::MediaEntry& folder, double list_fraction);
    // An album opened from the cover grid: its crumb, list mode; the remembered position stays.
    void open_album(const upnp::MediaEntry& album);
    // A crumb pressed: the trail is cut after it. False (nothing changed) when out of range.
    bool cut_trail(int position);
    // The List and Covers buttons apply: an album folder, and not a search's results.
    bool offers_covers() const;
    // The List or Covers button: false where they do not apply.
    bool choose_view(ViewMode mode);

    // The rows of a folder being loaded (its first answers, or all of them).
    void show_rows(std::shared_ptr<const EntryVector> rows);
    // The load ended well with these rows: album folder and view mode follow the trail.
    // Returns the rows shown before, for the caller to let go of off the GUI thread (a large
    // folder takes a while to free).
    EntryList folder_loaded(std::shared_ptr<const EntryVector> rows);
    // The load failed: the rows, trail and view of the folder shown come back; the server stays.
    void load_failed(ViewMode view_on_screen);
    // The load was abandoned: server, trail, rows and view of the folder shown come back.
    void load_cancelled(ViewMode view_on_screen);
    // The chosen server was found at another place: now stands for before from here on, and
    // keeps what it could search on.
    void server_moved(const DevicePtr& before, const DevicePtr& now);

    // The remembered list position applies: the folder shown is an album folder in list mode.
    bool restores_list_position() const;

    // Of a server's search capabilities, those of SEARCH_PROPERTIES it lists ("*": all of them).
    static std::vector<std::string> search_properties(const std::vector<std::string>& capabilities);
    // The search capabilities read from the server whose ContentDirectory is at content_url.
    void search_capabilities_read(const std::string& content_url,
                                  const std::vector<std::string>& capabilities);
    // The properties a search of the chosen server looks in; empty when it cannot search.
    std::vector<std::string> search_properties() const;
    bool can_search() const { return !search_properties().empty(); }
    // A search for text (trimmed) from the server's root: the trail is cut to the root and
    // the search's crumb appended; list mode. False (nothing changed) for a blank text or a
    // server that cannot search.
    bool open_search(const std::string& text);
    // What the trail's last crumb lists.
    Listing listing() const;
    // Replaces the trail without loading (a bench or a test that opens a folder by its id).
    void set_trail(const Trail& trail) { breadcrumbs_ = trail; }

  private:
    DeviceHandle server_;
    RowEntries entries_;
    EntryList current_entries_;
    Trail breadcrumbs_;
    ViewMode media_view_ = LIST_VIEW;
    ViewMode album_view_preference_ = LIST_VIEW;
    bool album_view_available_ = false;
    double album_list_yview_ = 0.0;
    std::optional<SearchCrumb> search_;
    // The folder shown, as its last successful load left it.
    DevicePtr shown_server_;
    Trail shown_trail_;
    std::optional<SearchCrumb> shown_search_;
    EntryList shown_entries_;
    // Search properties by ContentDirectory URL: a server chosen again, or brought back by a
    // cancelled load, keeps its search while its capabilities are read anew.
    std::map<std::string, std::vector<std::string>> search_properties_;
};

} // namespace core
