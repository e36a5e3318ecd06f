#pragma once

// The folder browser without a window: it runs the folder loads, searches and album fetches of
// the chosen server on the job runner and keeps core::Library's rules. Panes draw what its
// signals say; every intent that would conflict with a pending load is ignored until it ends.

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/browse/entries.h"
#include "core/browse/library.h"
#include "core/devices/device_handle.h"
#include "core/devices/relocation.h"
#include "core/jobs/job_runner.h"
#include "core/report/failures.h"

namespace core {

// How a folder load ended.
enum class LoadEnd { Loaded, Failed, Cancelled };

// Most child containers of an album read as its discs: a box set has a dozen or two; a folder
// holding more is a shelf of albums, not one album's discs.
inline constexpr std::size_t MAX_DISC_FOLDERS = 32;

// How far an album's reading has come while more is to be read: entries read so far, and how
// many in all when the server said (no total while disc folders are read).
using AlbumProgress = std::function<void(std::size_t read, std::optional<std::size_t> total)>;

// The playable tracks of an album and of its child containers (disc folders, one level down,
// the first MAX_DISC_FOLDERS of them), in album order: disc, then track. At most
// MAX_BROWSE_ENTRIES in all. Throws upnp::Error as browse does, and whatever progress throws.
EntryVector album_tracks(const std::string& content_url, const std::string& album_id,
                         const AlbumProgress& progress = {});
// Tracks gathered folder by folder (the album's own, then each disc folder's) in album order:
// by disc and track when every track names its disc, else folder by folder in track order.
EntryVector in_album_order(std::vector<EntryVector> folders);

class Browser : public QObject {
    Q_OBJECT

  public:
    explicit Browser(JobRunner& jobs, QObject* parent = nullptr);

    const Library& library() const { return library_; }
    // The chosen server's handle; copies read the current choice (album and cover jobs).
    const DeviceHandle& server() const { return library_.server(); }
    // What the folder shown holds and how it is shown, as Library keeps it.
    const RowEntries& entries() const { return library_.entries(); }
    const EntryList& current_entries() const { return library_.current_entries(); }
    const Trail& breadcrumbs() const { return library_.breadcrumbs(); }
    ViewMode media_view() const { return library_.media_view(); }
    ViewMode album_view_preference() const { return library_.album_view_preference(); }
    bool album_view_available() const { return library_.album_view_available(); }
    double album_list_yview() const { return library_.album_list_yview(); }
    // A folder load, search or crumb is pending.
    bool loading() const { return load_.has_value(); }
    // An album is being read for the queue.
    bool fetching_album() const { return !album_fetches_.empty(); }
    bool can_search() const { return library_.can_search(); }
    // The view on screen: what the last load or view choice showed.
    ViewMode shown_view() const { return shown_view_; }
    // The folder shown is one album: its playable tracks all name the same album.
    bool folder_is_one_album() const;
    // The folder's playable tracks in album order, from the one at row on; empty while a load
    // is pending, when the folder is not one album or the row is no playable track.
    EntryVector album_from(std::size_t row) const;
    // The containers of the folder shown, for the cover grid.
    AlbumList albums() const;

    // How a server that stopped answering is found again (tests give their own search).
    void set_relocate(Relocate relocate) { relocate_ = std::move(relocate); }

  public Q_SLOTS:
    // What a discovery found: the chosen server, when it is among them at another place, is
    // used there; when it is not among them, server_replaced tells it is gone.
    void servers_found(const std::vector<upnp::UPnPDevice>& servers);
    // The server's root: its crumb replaces the trail; its search capabilities are read after.
    void choose_server(const upnp::UPnPDevice& server);
    // A container opened from the list; list_fraction is how far down the list was scrolled.
    void open_container(const upnp::MediaEntry& folder, double list_fraction);
    // An album opened from the cover grid.
    void open_album(const upnp::MediaEntry& album);
    // A crumb pressed: the trail is cut after it and its folder reloaded.
    void open_crumb(int position);
    // The crumb above the folder shown.
    void up();
    // A search for text from the server's root; nothing for a blank text or a server that
    // cannot search.
    void search(const QString& text);
    // Loads object_id under the trail as it stands (the last crumb names it).
    void load_folder(const std::string& object_id);
    // Esc: abandons the pending load; the folder, trail, view and server shown before stay.
    void cancel();
    // The List or Covers button, in an album folder.
    void choose_view(core::ViewMode mode);
    // Reads an album's playable tracks, with those of its disc folders, in album order, for
    // the queue. Status tells how far it has come while the album takes more than one answer.
    void fetch_album(const upnp::MediaEntry& album);
    // The same for several albums, one after the other: album_fetched comes for each, in this
    // order. The first that fails ends it.
    void fetch_albums(const EntryVector& albums);
    // Esc: every album being read is abandoned; none of them is fetched.
    void cancel_album_fetch();
    // "Play album from here": album_from(row), and when the folder shown is one disc folder of
    // an album (its parent holds disc folders of the same album), the later discs too. The
    // tracks come as album_from_fetched; nothing comes for a row album_from gives nothing for.
    void fetch_album_from(std::size_t row);
    // Replaces the trail without loading (a bench or a test that opens a folder by its id).
    void set_trail(const Trail& trail);

  Q_SIGNALS:
    void load_started();
    // The list's rows: a new folder's first answer, or the rows shown before coming back.
    void rows_replaced(std::shared_ptr<const core::EntryVector> rows);
    // A later answer of the folder being loaded; old_to_new maps each row to its new place.
    void rows_grown(std::shared_ptr<const core::EntryVector> rows, std::vector<int> old_to_new);
    void load_ended(core::LoadEnd end);
    // After each successful load.
    void trail_changed(const core::Trail& trail);
    // After each successful load and each view choice: what to show, and whether the List and
    // Covers buttons apply (an album folder, but not a search's results).
    void view_changed(core::ViewMode mode, bool album_folder);
    void search_available(bool available);
    // An album's tracks (perhaps none) in album order.
    void album_fetched(const upnp::MediaEntry& album, const core::EntryVector& tracks);
    // The tracks "Play album from here" plays, the chosen one first.
    void album_from_fetched(const core::EntryVector& tracks);
    void failed(const core::Failure& failure);
    void status(const QString& text);
    // The chosen server was found at another place and is used there from now on; or a
    // discovery no longer found it (device: null; what is shown stays).
    void server_replaced(core::DevicePtr device);

  private:
    struct FolderLoad {
        RequestKind::Token token = 0;
        CancelFlag cancel;
        bool rows_replaced = false; // an answer of the new folder is in the list
    };
    // What a folder load's job works from, copied when it starts.
    struct FolderJob {
        RequestKind::Token token = 0;
        std::string url; // the server's ContentDirectory
        Listing listing;
        bool read_search_capabilities = false;
        RequestKind kind;
        DevicePtr device;
        Relocate relocate;
    };
    void load(const Listing& listing, bool read_search_capabilities = false);
    // The pending load gives way to a new one, whose token is returned.
    RequestKind::Token start_load();
    // On a worker: the whole load, its pages, end or failure posted back.
    void run_folder_load(const FolderJob& job);
    // On a worker: the listing's entries, answer by answer to on_page while the load is
    // current; a server that restarted elsewhere is asked again at its new place.
    void list_folder(const FolderJob& job, const upnp::BrowsePage& on_page);
    void page(RequestKind::Token token, std::shared_ptr<const EntryVector> rows,
              std::vector<int> old_to_new);
    void loaded(RequestKind::Token token, std::shared_ptr<const EntryVector> rows);
    void load_failed(RequestKind::Token token, const QString& text);
    // On a worker: reads the search capabilities of the server at content_url and posts them.
    void read_search_capabilities(const std::string& content_url);
    void show_view(ViewMode mode);
    void server_moved(const DevicePtr& before, const DevicePtr& now);
    // One run of fetch_albums: the albums left to read, the one being read first.
    struct AlbumFetch {
        std::uint64_t id = 0;
        EntryVector albums;
        CancelFlag cancel;
    };
    AlbumFetch* album_fetch(std::uint64_t id);
    void album_progress(std::uint64_t id, std::size_t read, std::optional<std::size_t> total);
    void album_read(std::uint64_t id, const EntryVector& tracks);
    void album_failed(std::uint64_t id, const QString& text);

    JobRunner& jobs_;
    Library library_;
    RequestKind folder_request_; // a newer load or Esc drops the older
    std::optional<FolderLoad> load_;
    ViewMode shown_view_ = LIST_VIEW;
    Relocate relocate_ = relocate_by_udn;
    std::vector<AlbumFetch> album_fetches_; // in the order they started
    std::uint64_t last_album_fetch_ = 0;
};

} // namespace core

Q_DECLARE_METATYPE(core::LoadEnd)
