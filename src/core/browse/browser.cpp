/*
 * Runs folder loads, searches and album reads against the chosen server: the requests are made in
 * jobs on worker threads, and their answers are posted back to the Browser's thread, where the
 * library is changed and the signals go out. A folder load passes through load, start_load and
 * run_folder_load, whose posts end in page, loaded or load_failed. load_ holds the pending load,
 * and a post whose token differs from its token is dropped. Album fetches work the same way
 * through the ids in album_fetches_, independently of folder loads. Worker code works on copies
 * made when the job starts and leaves library_, load_ and album_fetches_ to the posted calls.
 */
#include "core/browse/browser.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <utility>

#include "core/browse/folder_rows.h"
#include "core/browse/sorting.h"
#include "upnp/content_directory.h"
#include "upnp/media_values.h"
#include "upnp/protocol.h"
#include "upnp/renderer_control.h"

namespace core {

namespace {

// A free function has no tr(), so the context is spelled out: it is the one that Browser's own
// tr() texts are filed under.
std::string no_content_directory(const upnp::UPnPDevice& device) {
    return QCoreApplication::translate("core::Browser",
                                       "The server '%1' offers no ContentDirectory service")
        .arg(QString::fromStdString(device.friendly_name))
        .toStdString();
}

std::string failure_text(const upnp::UPnPDevice& device, const std::exception& e) {
    // Qualified because this overload hides the one in namespace core: the bare name would find
    // only this function, which takes a device and not a name.
    return core::failure_text(device.friendly_name, e);
}

// On a worker: the server's record at its new place, or null when it is not found elsewhere.
DevicePtr moved_server(const upnp::UPnPDevice& device, const Relocate& relocate) {
    return find_moved(device, relocate, "Looking for a server that moved", upnp::CONTENT_SERVICE);
}

} // namespace

Browser::Browser(JobRunner& jobs, QObject* parent) : QObject(parent), jobs_(jobs) {
    // Queued connections copy their arguments through Qt's meta-type system, which has to know
    // both types before such a signal is delivered.
    qRegisterMetaType<core::Failure>();
    qRegisterMetaType<core::LoadEnd>();
}

void Browser::choose_server(const upnp::UPnPDevice& server) {
    // The record is copied into a shared, constant object. Jobs that still hold the previous
    // server's record keep it alive and unchanged.
    library_.choose_server(std::make_shared<const upnp::UPnPDevice>(server));
    // A first answer from what the library knows now. The load below also reads the server's
    // search capabilities, and the signal comes again with the result.
    Q_EMIT search_available(library_.can_search());
    load(library_.listing(), true);
}

void Browser::open_container(const upnp::MediaEntry& folder, double list_fraction) {
    if (load_ || !folder.is_container())
        return; // the trail already names the folder being loaded
    library_.open_container(folder, list_fraction);
    load(library_.listing());
}

void Browser::open_album(const upnp::MediaEntry& album) {
    library_.open_album(album);
    load(library_.listing());
}

void Browser::open_crumb(int position) {
    if (load_)
        return; // the bar still shows the trail before the pending load
    // False means the trail was not cut, so there is no other folder to load.
    if (!library_.cut_trail(position))
        return;
    load(library_.listing());
}

// With three crumbs the folder shown is at position 2 and its parent at 1, so open_crumb(1) is
// called. With a single crumb, the root, nothing happens.
void Browser::up() {
    const auto& trail = library_.breadcrumbs();
    if (trail.size() >= 2)
        open_crumb(static_cast<int>(trail.size()) - 2);
}

void Browser::search(const QString& text) {
    if (load_)
        return; // the trail already names the folder being loaded
    if (!library_.open_search(text.toStdString()))
        return;
    load(library_.listing());
}

// Leaves the library's trail alone and does not read search capabilities. A caller that wants
// crumbs to match calls set_trail first, since loaded reports whatever trail the library then
// holds.
void Browser::load_folder(const std::string& object_id) {
    load({object_id, {}});
}

void Browser::set_trail(const Trail& trail) {
    library_.set_trail(trail);
}

void Browser::choose_view(ViewMode mode) {
    // A pending load blocks the choice because load_failed and cancel hand shown_view_ back to the
    // library as the view to return to. It must stay what it was when the load began.
    if (load_ || !library_.choose_view(mode))
        return;
    show_view(mode);
}

void Browser::show_view(ViewMode mode) {
    // Set before the signal, so a slot that asks shown_view() gets the view it is being told
    // about.
    shown_view_ = mode;
    Q_EMIT view_changed(mode, library_.offers_covers());
}

// The old cancel flag is raised before its pointer is overwritten, as nothing here could reach the
// old job afterwards. The new token then makes the old job's currency check fail at its next
// answer, and its posts no longer match load_.
RequestKind::Token Browser::start_load() {
    const bool replacing = load_.has_value();
    if (replacing) {
        // A newer load replaces the pending one: its answers are dropped, its waits abandoned.
        load_->cancel->store(true);
    } else {
        load_.emplace();
    }
    load_->token = folder_request_.start();
    load_->cancel = make_cancel_flag();
    // A replaced load never emits load_ended, because its posts are dropped. Announcing only the
    // first of a chain keeps each load_started paired with one load_ended.
    if (!replacing)
        Q_EMIT load_started();
    Q_EMIT status(tr("Loading..."));
    return load_->token;
}

void Browser::load(const Listing& listing, bool read_search_capabilities) {
    const DevicePtr device = library_.server().load();
    if (!device)
        return;
    const auto token = start_load();
    // A pointer, null when the server lacks the service. device holds the record for as long as
    // the pointer is used here, and the job gets its own copy of the string.
    const std::string* url = device->service_url(upnp::CONTENT_SERVICE);
    if (!url) {
        // The failure is posted with its token like one from a worker, so it too is dropped if
        // another load has started or the user has cancelled by the time it arrives.
        JobRunner::post(
            this, [this, token, text = QString::fromStdString(no_content_directory(*device))] {
                load_failed(token, text);
            });
        return;
    }
    FolderJob job{token,           *url,   listing,  read_search_capabilities,
                  folder_request_, device, relocate_};
    jobs_.run(
        JobRunner::Lane::Network, [this, job = std::move(job)] { run_folder_load(job); },
        load_->cancel);
}

// Listing errors derived from std::exception are caught here and become a load_failed post. That
// includes the "replaced" error list_folder throws for a stale load: its post carries the old
// token, so the user never sees it.
void Browser::run_folder_load(const FolderJob& job) {
    FolderRows rows;
    try {
        list_folder(job, [&](const EntryVector& all, std::size_t first_new) {
            FolderRows::Snapshot snapshot = rows.add(all, first_new);
            // The lambda is mutable so that the snapshot's row list and row map can be moved on to
            // page instead of being copied.
            JobRunner::post(
                this, [this, token = job.token, snapshot = std::move(snapshot)]() mutable {
                    page(token, std::move(snapshot.rows), std::move(snapshot.old_to_new));
                });
        });
        // Read here, after the listing and before it is reported, rather than in a job of its
        // own: the root shows first, and the field is settled when it has loaded.
        if (job.read_search_capabilities)
            read_search_capabilities(job.url);
        JobRunner::post(this, [this, token = job.token, all = rows.rows()] { loaded(token, all); });
    } catch (const std::exception& e) {
        JobRunner::post(this, [this, token = job.token,
                               text = QString::fromStdString(failure_text(*job.device, e))] {
            load_failed(token, text);
        });
    }
}

void Browser::list_folder(const FolderJob& job, const upnp::BrowsePage& on_page) {
    bool answered = false;
    // Wraps on_page with two duties: stopping a stale load and noting that an answer came.
    // Throwing is how the listing is broken off between two answers, so no further request is made
    // for a folder nobody waits for.
    const upnp::BrowsePage current_page = [&](const EntryVector& all, std::size_t first_new) {
        if (!job.kind.is_current(job.token))
            throw upnp::Error("replaced");
        // Set before the rows are handed on. Once any answer has come the listing is not started
        // again elsewhere, because the caller's FolderRows already holds those entries and a
        // second run would add them twice.
        answered = true;
        on_page(all, first_new);
    };
    // The address is a parameter so that the same listing, browse or search, can be run again at
    // another place.
    const auto list = [&](const std::string& content_url) {
        const Listing& listing = job.listing;
        if (listing.is_search())
            upnp::search(content_url, listing.object_id, listing.criteria, current_page);
        else
            upnp::browse(content_url, listing.object_id, current_page);
    };
    try {
        list(job.url);
    } catch (const upnp::Error& e) {
        // A server that restarted elsewhere is looked for by its UDN and asked again there,
        // before any of the folder came.
        const DevicePtr moved = e.connection_failure() != upnp::ConnectionFailure::None &&
                                        !answered && job.kind.is_current(job.token) &&
                                        !jobs_.stopping()
                                    ? moved_server(*job.device, job.relocate)
                                    : nullptr;
        // Rethrows the original error, so the user reads why the known address failed. This is
        // also the way out for errors that are no connection failure, for stale loads and when the
        // runner is stopping.
        if (!moved)
            throw;
        // Posted before the second listing begins, so the news of the move is on its way ahead of
        // the rows that come from the new place.
        JobRunner::post(this, [this, device = job.device, moved] { server_moved(device, moved); });
        list(*moved->service_url(upnp::CONTENT_SERVICE));
    }
}

void Browser::server_moved(const DevicePtr& before, const DevicePtr& now) {
    // Compares the records themselves, not their contents. If another server was chosen, or the
    // move was already handled, while the post was on its way, the handle holds a different record
    // and nothing is replaced.
    if (library_.server().load() != before)
        return;
    library_.server_moved(before, now);
    Q_EMIT server_replaced(now);
}

void Browser::servers_found(const std::vector<upnp::UPnPDevice>& servers) {
    const DevicePtr chosen = library_.server().load();
    if (!chosen)
        return;
    // There are three outcomes: not found tells listeners the server is gone, though the library
    // keeps it; found with a new record switches to it; found without one means the place is
    // unchanged, and nothing is emitted.
    const Rediscovery seen = rediscover(servers, *chosen);
    if (!seen.found)
        Q_EMIT server_replaced(nullptr);
    else if (seen.moved)
        server_moved(chosen, seen.moved);
}

void Browser::page(RequestKind::Token token, std::shared_ptr<const EntryVector> rows,
                   std::vector<int> old_to_new) {
    if (!load_ || load_->token != token)
        return;
    // The library takes the rows before any signal, so slots that read entries() see the same list
    // as the one they are passed.
    library_.show_rows(rows);
    if (!load_->rows_replaced) {
        // The first answer replaces the previous folder's rows.
        load_->rows_replaced = true;
        Q_EMIT rows_replaced(std::move(rows));
        return;
    }
    // old_to_new lets a view keep its selection and scroll position: with {1, 3} the row that was
    // 0 is now 1, and the row that was 1 is now 3.
    Q_EMIT rows_grown(std::move(rows), std::move(old_to_new));
}

void Browser::loaded(RequestKind::Token token, std::shared_ptr<const EntryVector> rows) {
    if (!load_ || load_->token != token)
        return;
    // Cleared before the signals, so a slot they call sees loading() as false and its own intents,
    // such as opening a folder, are not ignored.
    load_.reset();
    // The folder shown before is freed on a worker: tens of thousands of entries take a while.
    jobs_.run(JobRunner::Lane::Decode, [before = library_.folder_loaded(rows)] { (void)before; });
    // The complete list goes out whatever pages came before, so a listing that delivered no page
    // still takes the old folder's rows off the screen.
    Q_EMIT rows_replaced(rows);
    Q_EMIT trail_changed(library_.breadcrumbs());
    show_view(library_.media_view());
    Q_EMIT status(tr("%1 item(s)").arg(library_.current_entries().size()));
    // Comes last: whoever waits for the end finds the rows, trail, view and status already up to
    // date.
    Q_EMIT load_ended(LoadEnd::Loaded);
}

void Browser::load_failed(RequestKind::Token token, const QString& text) {
    if (!load_ || load_->token != token)
        return;
    // Copied out because the reset destroys it. Without a page from the new folder the list still
    // shows the old rows, and there is nothing to put back.
    const bool rows_replaced = load_->rows_replaced;
    load_.reset();
    // A failed load changes nothing of the browser: the rows of the folder shown come back.
    library_.load_failed(shown_view_);
    // The local bool hides the signal of the same name, hence this->.
    if (rows_replaced)
        Q_EMIT this->rows_replaced(library_.current_entries().shared());
    Q_EMIT failed({FailureKind::FolderLoadFailed, tr("MediaServer error"), text});
    Q_EMIT status(tr("Error"));
    Q_EMIT load_ended(LoadEnd::Failed);
}

void Browser::cancel() {
    if (!load_)
        return;
    // Three things stop the load: the flag ends the job's waits, drop() makes its currency check
    // fail at the next answer, and the empty load_ discards what it has already posted. No failed
    // signal is emitted, since the user asked for this.
    load_->cancel->store(true);
    folder_request_.drop();
    const bool rows_replaced = load_->rows_replaced;
    load_.reset();
    library_.load_cancelled(shown_view_);
    if (rows_replaced)
        Q_EMIT this->rows_replaced(library_.current_entries().shared());
    Q_EMIT search_available(library_.can_search()); // the server shown before may come back
    Q_EMIT load_ended(LoadEnd::Cancelled);
}

// Catches its own errors, because it runs inside run_folder_load's try block: one that escaped
// would report a folder already listed as a failed load.
void Browser::read_search_capabilities(const std::string& content_url) {
    std::vector<std::string> capabilities;
    try {
        capabilities = upnp::search_capabilities(content_url);
    } catch (const std::exception& e) {
        if (upnp::cancel_requested())
            return; // the load was abandoned: what the server can do is not known
        // A server that cannot tell is one without search; nothing for the user to act on.
        JobRunner::post(this, [text = std::string(e.what())] {
            log_failure("Reading search capabilities", text);
        });
    }
    // Also reached after a failure, then with an empty list. The address goes along to tell the
    // library which server the answer is about.
    JobRunner::post(this, [this, content_url, capabilities = std::move(capabilities)] {
        library_.search_capabilities_read(content_url, capabilities);
        Q_EMIT search_available(library_.can_search());
    });
}

// Comparing each playable row with the one before it is enough, as equality carries along the
// chain. Rows that cannot be played are skipped, so a cover image does not matter, but one track
// without an album name makes the answer false.
bool Browser::folder_is_one_album() const {
    const std::string* album = nullptr;
    for (const upnp::MediaEntry& entry : library_.current_entries()) {
        if (!playable(entry))
            continue;
        if (entry.album.empty() || (album && *album != entry.album))
            return false;
        album = &entry.album;
    }
    // Still null when no row was playable: an empty folder, or one of folders only, is no album.
    return album != nullptr;
}

EntryVector Browser::album_from(std::size_t row) const {
    const EntryList& rows = library_.current_entries();
    // Until the folder has fully loaded its album is not known.
    if (load_ || !folder_is_one_album() || row >= rows.size() || !playable(rows[row]))
        return {};
    EntryVector tracks;
    std::size_t selected = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!playable(rows[r]))
            continue;
        // row counts all rows, while selected counts playable ones. In a folder with a subfolder,
        // t1 and t2, row 2 is t2 and selected becomes 1.
        if (r == row)
            selected = tracks.size();
        tracks.push_back(rows[r]);
    }
    // order lists indices into tracks in playing order. With order {1, 0} and selected 1 the
    // result is tracks 1 and 0; with selected 0 it is track 0 alone.
    const std::vector<std::size_t> order = album_track_order(tracks);
    EntryVector from_here;
    const auto start = std::find(order.begin(), order.end(), selected);
    for (auto i = start; i != order.end(); ++i)
        from_here.push_back(tracks[*i]);
    return from_here;
}

EntryVector in_album_order(std::vector<EntryVector> folders) {
    EntryVector all;
    // One track without a usable disc number turns this off for the whole album. It starts true,
    // and with no tracks at all the final sort simply gets an empty list.
    bool discs_named = true;
    for (EntryVector& folder : folders) {
        sort_album_tracks(folder);
        for (upnp::MediaEntry& track : folder) {
            discs_named = discs_named &&
                          upnp::numeric_track_number(track.disc_number) != upnp::NO_TRACK_NUMBER;
            all.push_back(std::move(track));
        }
    }
    // Sorting across folders needs a disc number on every track. If the second folder's tracks
    // named none, its track 1 could not be placed against track 1 of the first, so the folders
    // stay one after the other.
    if (discs_named)
        sort_album_tracks(all);
    return all;
}

EntryVector album_tracks(const std::string& content_url, const std::string& album_id,
                         const AlbumProgress& progress) {
    // The first element is for tracks lying directly in the album, and each disc folder read
    // appends its own. in_album_order falls back on this order.
    std::vector<EntryVector> folders(1);
    std::vector<std::string> discs;
    std::size_t count = 0;
    // Told only while more is to come: an album that takes one answer needs no count.
    const auto album_progress = [&](const upnp::BrowseProgress& p) {
        // A total of 0 is passed on as no total, so the status shows only the number read.
        if (progress && p.more)
            progress(p.read, p.total > 0 ? std::optional(p.total) : std::nullopt);
    };
    for (auto& child : upnp::browse(content_url, album_id, upnp::MAX_BROWSE_ENTRIES,
                                    upnp::BrowseProgressed(album_progress))) {
        if (playable(child)) {
            folders.front().push_back(std::move(child));
            ++count;
        } else if (child.is_container() && discs.size() < MAX_DISC_FOLDERS) {
            // Ids are only collected here and read once the album's own listing is complete. A
            // 33rd child container is passed over, as the limit is 32.
            discs.push_back(child.object_id);
        }
    }
    for (const std::string& disc : discs) {
        // The entry limit is shared by the whole album: after 30 tracks the next disc may bring at
        // most the limit minus 30. Stopping here also keeps that subtraction above zero.
        if (count >= upnp::MAX_BROWSE_ENTRIES)
            break;
        EntryVector& tracks = folders.emplace_back();
        // A disc's entries count on from the tracks before it; the album's total is not known.
        const auto disc_progress = [&](const upnp::BrowseProgress& p) {
            if (progress && p.more)
                progress(count + p.read, std::nullopt);
        };
        try {
            for (auto& child : upnp::browse(content_url, disc, upnp::MAX_BROWSE_ENTRIES - count,
                                            upnp::BrowseProgressed(disc_progress)))
                if (playable(child))
                    tracks.push_back(std::move(child));
        } catch (const std::exception& e) {
            // Cancelling makes progress throw, and that lands in this handler too. Without the
            // rethrow it would pass for an unreadable disc, and the next disc would be requested.
            if (upnp::cancel_requested())
                throw; // abandoned: the other discs are not read either
            // One unreadable folder (a booklet's, a bonus one) leaves the discs that read.
            log_failure("Reading a disc folder", e.what());
            // Emptied, the folder adds 0 to count, so the next disc may still use the whole
            // remainder.
            tracks.clear();
        }
        count += tracks.size();
    }
    return in_album_order(std::move(folders));
}

namespace {

// When folder (whose playable rows are shown) is one disc folder of an album under parent: the
// album's tracks from chosen on, every disc read. Empty when parent is no such album.
EntryVector disc_set_from(const std::string& url, const std::string& parent,
                          const std::string& folder, const EntryVector& shown,
                          const upnp::MediaEntry& chosen) {
    const std::string& album = chosen.album;
    std::vector<EntryVector> folders(1);
    std::vector<std::string> discs;
    bool shown_is_a_disc = false;
    for (auto& child : upnp::browse(url, parent)) {
        if (playable(child)) {
            if (child.album != album)
                return {}; // the parent holds other albums' tracks: no disc set
            folders.front().push_back(std::move(child));
        } else if (child.is_container()) {
            shown_is_a_disc = shown_is_a_disc || child.object_id == folder;
            discs.push_back(child.object_id);
        }
    }
    // The parent must list the shown folder itself and at least one other container. With a single
    // container there is no other disc to add, and the caller keeps to the folder's own tracks.
    if (!shown_is_a_disc || discs.size() < 2 || discs.size() > MAX_DISC_FOLDERS)
        return {};
    std::size_t count = folders.front().size();
    for (const std::string& disc : discs) {
        EntryVector& tracks = folders.emplace_back();
        // The shown rows save a request. They are put in at the folder's own place among its
        // siblings, so the folder-by-folder order still holds when tracks name no disc.
        if (disc == folder) {
            tracks = shown;
        } else {
            for (auto& child : upnp::browse(url, disc, upnp::MAX_BROWSE_ENTRIES - count))
                if (playable(child))
                    tracks.push_back(std::move(child));
        }
        // A sibling of another album: the parent is a shelf of albums, not one album's discs.
        for (const upnp::MediaEntry& track : tracks)
            if (track.album != album)
                return {};
        count += tracks.size();
    }
    EntryVector all = in_album_order(std::move(folders));
    // The tracks have been reordered, so the chosen one is looked up by what it is and not by an
    // index. Both its id and its resource must match.
    const auto from = std::find_if(all.begin(), all.end(), [&](const upnp::MediaEntry& t) {
        return t.object_id == chosen.object_id && t.resource == chosen.resource;
    });
    if (from == all.end())
        return {};
    return EntryVector(from, all.end());
}

} // namespace

void Browser::fetch_album_from(std::size_t row) {
    // Computed before the job starts, from the rows on screen. It checks the row and the folder,
    // and it is also the answer given whenever no larger set is found.
    EntryVector here = album_from(row);
    if (here.empty())
        return;
    const Trail& trail = library_.breadcrumbs();
    DevicePtr device = library_.server().load();
    const std::string* url = device ? device->service_url(upnp::CONTENT_SERVICE) : nullptr;
    // Search results have no parent folder to look in, a lone crumb has nothing above it, and
    // without an address nothing can be asked. In these cases the folder's own tracks are the
    // answer at once.
    if (library_.search() || trail.size() < 2 || !url) {
        Q_EMIT album_from_fetched(here);
        return;
    }
    // The folder's own rows stand for it; its siblings are read on a job.
    EntryVector shown;
    for (const upnp::MediaEntry& entry : library_.current_entries())
        if (playable(entry))
            shown.push_back(entry);
    // With the crumbs root, album and disc 1, parent is the album and folder is disc 1.
    jobs_.run(JobRunner::Lane::Network, [this, url = *url, parent = trail[trail.size() - 2].first,
                                         folder = trail.back().first, here = std::move(here),
                                         shown = std::move(shown)] {
        // Starts as the folder's own tracks and is replaced only by a set that is not empty, so
        // one answer is posted whether the parent fits, does not fit or cannot be read.
        EntryVector tracks = here;
        try {
            if (EntryVector discs = disc_set_from(url, parent, folder, shown, here.front());
                !discs.empty())
                tracks = std::move(discs);
        } catch (const std::exception& e) {
            // The folder alone still plays.
            log_failure("Reading the other discs of an album", e.what());
        }
        JobRunner::post(this,
                        [this, tracks = std::move(tracks)] { Q_EMIT album_from_fetched(tracks); });
    });
}

AlbumList Browser::albums() const {
    const EntryList& rows = library_.current_entries();
    std::vector<int> albums;
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row].is_container())
            albums.push_back(static_cast<int>(row));
    // The numbers are row positions, so the list they were counted in goes with them. They stay
    // right after another folder is shown: for a track followed by two folders they are 1 and 2.
    return {rows.shared(), std::move(albums)};
}

void Browser::fetch_album(const upnp::MediaEntry& album) {
    fetch_albums({album});
}

void Browser::fetch_albums(const EntryVector& albums) {
    DevicePtr device = library_.server().load();
    if (!device || albums.empty())
        return;
    Q_EMIT status(tr("Loading album: %1").arg(QString::fromStdString(albums.front().title)));
    // Jobs name their fetch by id, because positions in album_fetches_ shift when an earlier fetch
    // ends. Ids count up and are not reused after a cancel, so a late post cannot hit a newer
    // fetch.
    const std::uint64_t id = ++last_album_fetch_;
    const CancelFlag cancel = make_cancel_flag();
    // Entered before the job starts, so that its first post finds the fetch.
    album_fetches_.push_back({id, albums, cancel});
    // The job keeps the server chosen now, whatever is chosen while it runs.
    jobs_.run(
        JobRunner::Lane::Network,
        [this, id, cancel, device = std::move(device), albums] {
            const auto progress = [&](std::size_t read, std::optional<std::size_t> total) {
                if (cancel->load())
                    throw upnp::Error("cancelled"); // between answers: no request more
                JobRunner::post(this, [this, id, read, total] { album_progress(id, read, total); });
            };
            for (const upnp::MediaEntry& album : albums) {
                try {
                    // Looked up inside the try block, so a server without the service is reported
                    // through album_failed like any other error.
                    const std::string* url = device->service_url(upnp::CONTENT_SERVICE);
                    if (!url)
                        throw upnp::Error(no_content_directory(*device));
                    EntryVector tracks = album_tracks(*url, album.object_id, progress);
                    JobRunner::post(
                        this, [this, id, tracks = std::move(tracks)] { album_read(id, tracks); });
                } catch (const std::exception& e) {
                    // After a cancel nothing is reported: cancel_album_fetch has already removed
                    // the fetch and told the user.
                    if (!cancel->load())
                        JobRunner::post(
                            this,
                            [this, id, text = QString::fromStdString(failure_text(*device, e))] {
                                album_failed(id, text);
                            });
                    // Ends the run for the albums that remain, matching album_failed, which
                    // removes the whole fetch.
                    return;
                }
            }
        },
        cancel);
}

// The pointer is good only until album_fetches_ next grows or shrinks. Callers use it at once and
// do not keep it.
Browser::AlbumFetch* Browser::album_fetch(std::uint64_t id) {
    const auto found = std::find_if(album_fetches_.begin(), album_fetches_.end(),
                                    [id](const AlbumFetch& fetch) { return fetch.id == id; });
    return found == album_fetches_.end() ? nullptr : &*found;
}

void Browser::album_progress(std::uint64_t id, std::size_t read, std::optional<std::size_t> total) {
    const AlbumFetch* fetch = album_fetch(id);
    if (!fetch)
        return; // cancelled since
    // Grouped in every locale: the C locale would write 2000 where people read 2,000.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString title = QString::fromStdString(fetch->albums.front().title);
    const QString done = locale.toString(static_cast<qulonglong>(read));
    // One multi-argument arg(): a "%1" in the title is no placeholder.
    Q_EMIT status(total ? tr("Adding %1: %2 of %3")
                              .arg(title, done, locale.toString(static_cast<qulonglong>(*total)))
                        : tr("Adding %1: %2").arg(title, done));
}

void Browser::album_read(std::uint64_t id, const EntryVector& tracks) {
    AlbumFetch* fetch = album_fetch(id);
    if (!fetch)
        return;
    // Copied because the next line removes it from the list. The job posts one result per album in
    // list order, so the first album left is the one these tracks belong to.
    const upnp::MediaEntry album = fetch->albums.front();
    fetch->albums.erase(fetch->albums.begin());
    // The pointer's distance from the start of the vector is its position: 2 for the third fetch.
    // The list is updated before the signal, so after the last album a slot finds this fetch gone.
    if (fetch->albums.empty())
        album_fetches_.erase(album_fetches_.begin() + (fetch - album_fetches_.data()));
    Q_EMIT album_fetched(album, tracks);
}

void Browser::album_failed(std::uint64_t id, const QString& text) {
    AlbumFetch* fetch = album_fetch(id);
    if (!fetch)
        return;
    // The first album left is the one that failed. It is copied for the message, and those behind
    // it go with the fetch, so one failure gives one message.
    const upnp::MediaEntry album = fetch->albums.front();
    album_fetches_.erase(album_fetches_.begin() + (fetch - album_fetches_.data()));
    Q_EMIT failed({FailureKind::AlbumFetchFailed, tr("MediaServer error"),
                   tr("Could not add album '%1' to the queue:\n%2")
                       .arg(QString::fromStdString(album.title), text)});
    Q_EMIT status(tr("Error adding album to queue"));
}

void Browser::cancel_album_fetch() {
    // Whatever the jobs post from now on finds no fetch and is dropped.
    for (const AlbumFetch& fetch : std::exchange(album_fetches_, {})) {
        fetch.cancel->store(true);
        Q_EMIT status(
            tr("Adding %1 cancelled").arg(QString::fromStdString(fetch.albums.front().title)));
    }
}

} // namespace core
