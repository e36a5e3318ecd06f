#include "upnp/media_values.h"

#include <cstdio>
#include <optional>

#include "upnp/text.h"

namespace upnp {

namespace {

struct Seconds {
    std::int64_t whole; // signed
    bool fraction;      // a non-zero fraction follows, with the same sign as the field
    bool negative;
};

// Digits with at most one decimal point, digits optional on either side of it.
std::optional<Seconds> read_seconds(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const auto point = s.find('.');
    std::string_view whole = s.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    for (char c : fraction)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::int64_t value = 0;
    if (!whole.empty()) {
        auto parsed = read_integer(whole);
        if (!parsed || whole[0] == '+' || whole[0] == '-')
            return std::nullopt;
        value = *parsed;
    }
    const bool nonzero_fraction = fraction.find_first_not_of('0') != std::string_view::npos;
    return Seconds{negative ? -value : value, nonzero_fraction, negative};
}

// The seconds of a time text; nullopt when it cannot be read.
std::optional<std::int64_t> read_time(std::string_view value) {
    if (value.empty() || value == "NOT_IMPLEMENTED")
        return std::nullopt;
    // Only the first three colon-separated fields count; later ones are ignored.
    const auto c1 = value.find(':');
    if (c1 == std::string_view::npos)
        return std::nullopt;
    const auto c2 = value.find(':', c1 + 1);
    if (c2 == std::string_view::npos)
        return std::nullopt;
    const auto c3 = value.find(':', c2 + 1);
    const std::string_view fields[3] = {
        value.substr(0, c1), value.substr(c1 + 1, c2 - c1 - 1),
        value.substr(c2 + 1, c3 == std::string_view::npos ? std::string_view::npos : c3 - c2 - 1)};
    const auto hours = read_integer(trim_space(fields[0]));
    const auto minutes = read_integer(trim_space(fields[1]));
    const auto seconds = read_seconds(trim_space(fields[2]));
    if (!hours || !minutes || !seconds)
        return std::nullopt;
    // A minus before the hours makes the whole time negative, "-0:00:10" included: read field by
    // field, its hours would be 0 and the time 10 s.
    const bool negative_hours = trim_space(fields[0]).starts_with("-");
    std::int64_t h = 0, m = 0, whole = 0;
    if (__builtin_mul_overflow(*hours, 3600, &h) || __builtin_mul_overflow(*minutes, 60, &m) ||
        __builtin_add_overflow(h, m, &whole) ||
        __builtin_add_overflow(whole, seconds->whole, &whole))
        return std::nullopt;
    if (negative_hours && *hours == 0)
        return -read_time(value.substr(value.find('-') + 1)).value_or(0);
    // Truncation toward zero of whole + fraction, where the fraction carries the field's sign.
    std::int64_t total = whole;
    if (seconds->fraction) {
        if (whole > 0 && seconds->negative)
            total = whole - 1;
        else if (whole < 0 && !seconds->negative)
            total = whole + 1;
    }
    return total;
}

} // namespace

std::int64_t time_to_seconds(std::string_view value) {
    const auto seconds = read_time(value);
    // Past a week no track or position is real: a renderer's garbage, read as not known.
    if (!seconds || *seconds > MAX_TIME_SECONDS || *seconds < -MAX_TIME_SECONDS)
        return 0;
    return *seconds;
}

bool is_honest_time(std::string_view value) {
    const auto seconds = read_time(value);
    return !seconds || (*seconds >= 0 && *seconds <= MAX_TIME_SECONDS);
}

std::string seconds_to_time(std::int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds % 3600 / 60;
    const std::int64_t secs = seconds % 60;
    char buffer[48];
    if (hours != 0)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(secs));
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(minutes),
                      static_cast<long long>(secs));
    return buffer;
}

std::int64_t numeric_track_number(std::string_view value) {
    if (value.empty())
        return NO_TRACK_NUMBER;
    const auto number = read_integer(trim_space(value.substr(0, value.find('/'))));
    return number ? *number : NO_TRACK_NUMBER;
}

} // namespace upnp
