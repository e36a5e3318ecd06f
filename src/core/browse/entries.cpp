/*
 * Turns a row id's text back into a bounds-checked position in the shared entries; both lookups go
 * through parse_row_id and differ in answering a bad id with nullptr or an exception.
 */
#include "core/browse/entries.h"

#include <stdexcept>
#include <string>

namespace core {

std::optional<std::size_t> parse_row_id(std::string_view id, std::size_t count) {
    // Eighteen digits stay below 10^18, so the sum below cannot overflow a 64-bit size_t; "0"
    // passes, "07" does not.
    if (id.empty() || id.size() > 18 || (id.size() > 1 && id[0] == '0'))
        return std::nullopt;
    std::size_t value = 0;
    for (char c : id) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value >= count)
        return std::nullopt;
    return value;
}

const upnp::MediaEntry* RowEntries::find(std::string_view row_id) const {
    if (!entries_)
        return nullptr;
    const auto position = parse_row_id(row_id, entries_->size());
    return position ? &(*entries_)[*position] : nullptr;
}

const upnp::MediaEntry& RowEntries::at(std::string_view row_id) const {
    if (const auto* entry = find(row_id))
        return *entry;
    throw std::out_of_range("no list row " + std::string(row_id));
}

} // namespace core
