#include "core/browse/sorting.h"

#include <QString>

#include <algorithm>
#include <numeric>

#include "upnp/media_values.h"

namespace core {

std::string lower_text(const std::string& text) {
    // Most titles are plain ASCII, whose Unicode lower case is the ASCII one: only the others
    // take the round trip through UTF-16, which costs more than the rest of a folder's sort.
    std::string lower(text);
    for (char& c : lower) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                .toLower()
                .toStdString();
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

MediaSortKey media_entry_sort_key(const upnp::MediaEntry& entry) {
    if (entry.is_container())
        return {0, 0, lower_text(entry.title)};
    return {1, upnp::numeric_track_number(entry.track_number), lower_text(entry.title)};
}

AlbumTrackKey album_track_sort_key(const upnp::MediaEntry& entry) {
    return {upnp::numeric_track_number(entry.disc_number),
            upnp::numeric_track_number(entry.track_number), lower_text(entry.title)};
}

namespace {

// Stable order by a key computed once per entry, so a folder of tens of thousands of entries
// lower-cases each title once rather than at every comparison.
template <class KeyFn>
std::vector<std::size_t> order_by_key(const EntryVector& entries, KeyFn key_of) {
    using Key = decltype(key_of(std::size_t{0}));
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (entries.size() < 2)
        return order;
    std::vector<Key> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.push_back(key_of(i));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

void apply_order(EntryVector& entries, const std::vector<std::size_t>& order) {
    EntryVector sorted;
    sorted.reserve(entries.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

} // namespace

void sort_folder_entries(EntryVector& entries) {
    if (entries.size() < 2)
        return;
    apply_order(entries, order_by_key(entries, [&](std::size_t i) {
                    return media_entry_sort_key(entries[i]);
                }));
}

void sort_album_tracks(EntryVector& tracks) {
    if (tracks.size() < 2)
        return;
    apply_order(tracks, album_track_order(tracks));
}

std::vector<std::size_t> album_track_order(const EntryVector& tracks) {
    const auto plain_key = [&](std::size_t i) { return album_track_sort_key(tracks[i]); };
    const bool any_disc = std::any_of(tracks.begin(), tracks.end(), [](const upnp::MediaEntry& t) {
        return upnp::numeric_track_number(t.disc_number) != upnp::NO_TRACK_NUMBER;
    });
    if (any_disc || tracks.size() < 2)
        return order_by_key(tracks, plain_key);
    // No disc numbers at all. MiniDLNA, for one, never sends them, but lists a multi-disc album
    // disc after disc, each in track order: 1 2 3 1 2. Sorting by track number alone would
    // interleave the discs, so runs of rising track numbers that each hold at least two tracks
    // and all start at the same number count as discs, in the server's order.
    std::vector<std::size_t> run_of(tracks.size(), 0);
    std::vector<std::size_t> run_lengths = {1};
    const std::int64_t first_number = upnp::numeric_track_number(tracks[0].track_number);
    bool runs_look_like_discs = true;
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        const std::int64_t number = upnp::numeric_track_number(tracks[i].track_number);
        if (number <= upnp::numeric_track_number(tracks[i - 1].track_number)) {
            run_lengths.push_back(0);
            runs_look_like_discs = runs_look_like_discs && number == first_number;
        }
        run_of[i] = run_lengths.size() - 1;
        ++run_lengths.back();
    }
    runs_look_like_discs = runs_look_like_discs && first_number != upnp::NO_TRACK_NUMBER &&
                           run_lengths.size() >= 2 &&
                           std::all_of(run_lengths.begin(), run_lengths.end(),
                                       [](std::size_t length) { return length >= 2; });
    if (!runs_look_like_discs)
        return order_by_key(tracks, plain_key);
    return order_by_key(tracks, [&](std::size_t i) {
        auto key = album_track_sort_key(tracks[i]);
        std::get<0>(key) = static_cast<std::int64_t>(run_of[i]);
        return key;
    });
}

} // namespace core
