#include "core/browse/entries.h"

#include <stdexcept>
#include <string>

namespace core {

bool parse_row_id(std::string_view id, std::size_t count, std::size_t& position) {
    if (id.empty() || id.size() > 18 || (id.size() > 1 && id[0] == '0'))
        return false;
    std::size_t value = 0;
    for (char c : id) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value >= count)
        return false;
    position = value;
    return true;
}

const upnp::MediaEntry* RowEntries::find(std::string_view row_id) const {
    std::size_t position = 0;
    if (!entries_ || !parse_row_id(row_id, entries_->size(), position))
        return nullptr;
    return &(*entries_)[position];
}

const upnp::MediaEntry& RowEntries::at(std::string_view row_id) const {
    if (const auto* entry = find(row_id))
        return *entry;
    throw std::out_of_range("no list row " + std::string(row_id));
}

} // namespace core
