/*
 * Resolves a reference found in a device's document against a base URL, and extracts the host from
 * a URL. Resolution first looks for a reference that is already absolute and hands it back
 * untouched; otherwise reference and base are each split into parts, combined, and joined into
 * text again. Splitting fails with an Error on badly placed brackets, which resolution passes on
 * to its caller and host extraction turns into nullopt. The functions share no state.
 */
#include "upnp/url.h"

#include "upnp/error.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace upnp {

// RFC 3986 reference resolution (section 5.2), written out rather than delegated to a URL
// library, because libraries normalise (percent-encoding, default ports, case) and the result
// must keep the device's own text.

namespace {

// The optionals keep an absent part apart from an empty one: "/a?" has an empty query, "/a" has
// none. Both resolution and recomposition depend on that difference.
struct UriParts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// The casts to unsigned char are needed because the cctype functions are undefined for negative
// char values, which bytes from 0x80 up can be.
bool valid_scheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])))
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// Splits as RFC 3986 appendix B does; throws when the authority's brackets do not pair.
UriParts split_uri(std::string_view text, std::string_view role) {
    UriParts parts;
    std::string_view rest = text;
    const auto colon = rest.find(':');
    // A colon counts as the scheme's end only before any '/', '?' or '#', so "a/b:c" stays a path.
    if (colon != std::string_view::npos && rest.find_first_of("/?#") > colon &&
        valid_scheme(rest.substr(0, colon))) {
        parts.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        // Brackets are checked only after the last '@', so those in user information do not
        // matter. The stored authority still includes user information and port.
        const auto at = authority.rfind('@');
        std::string_view hostport =
            at == std::string_view::npos ? authority : authority.substr(at + 1);
        const auto open = hostport.find('[');
        const auto close = hostport.find(']');
        if ((open == std::string_view::npos) != (close == std::string_view::npos) ||
            (open != std::string_view::npos && (open != 0 || close < open)))
            throw Error("Cannot parse the " + std::string(role) + " '" + std::string(text) +
                        "' as a URL: malformed host");
        parts.authority = std::string(authority);
        rest.remove_prefix(end);
    }
    const auto mark = std::min(rest.find_first_of("?#"), rest.size());
    parts.path = std::string(rest.substr(0, mark));
    rest.remove_prefix(mark);
    if (rest.starts_with("?")) {
        const auto hash = std::min(rest.find('#'), rest.size());
        // hash counts the leading '?', hence the -1: for "?a=1#x" it is 4 and the query is the 3
        // bytes "a=1".
        parts.query = std::string(rest.substr(1, hash - 1));
        rest.remove_prefix(hash);
    }
    if (rest.starts_with("#"))
        parts.fragment = std::string(rest.substr(1));
    return parts;
}

// Moves whole segments from input to output, and ".." takes the last one back: "/desc/../a.png"
// puts out "/desc", erases it, then puts out "/a.png". A ".." with nothing left to erase is
// dropped.
std::string remove_dot_segments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const auto last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search skips a leading slash, which travels with its segment; finding that slash
            // would give length 0 and the loop would never end.
            const auto next = input.find('/', input.starts_with("/") ? 1 : 0);
            const auto len = next == std::string_view::npos ? input.size() : next;
            output.append(input.substr(0, len));
            input.remove_prefix(len);
        }
    }
    return output;
}

// The reference replaces what follows the base path's last slash: "/dms/desc.xml" and "icon.png"
// give "/dms/icon.png".
std::string merge_paths(const UriParts& base, const std::string& reference_path) {
    if (base.authority && base.path.empty())
        return "/" + reference_path;
    const auto slash = base.path.rfind('/');
    if (slash == std::string::npos)
        return reference_path;
    return base.path.substr(0, slash + 1) + reference_path;
}

std::string recompose(const UriParts& t) {
    std::string out;
    if (t.scheme)
        out += *t.scheme + ":";
    if (t.authority)
        out += "//" + *t.authority;
    out += t.path;
    if (t.query)
        out += "?" + *t.query;
    if (t.fragment)
        out += "#" + *t.fragment;
    return out;
}

// An absolute URL (what nearly every server sends) needs no splitting, unless brackets make
// its host worth checking.
bool plainly_absolute(const std::string& path) {
    const auto colon = path.find(':');
    return colon != std::string::npos && path.find_first_of("/?#") > colon &&
           valid_scheme(std::string_view(path).substr(0, colon)) &&
           path.find_first_of("[]") == std::string::npos;
}

} // namespace

std::string make_absolute(const std::string& base_url, std::string&& path) {
    // as_const selects the const overload; without it this overload could call itself.
    return plainly_absolute(path) ? std::move(path) : make_absolute(base_url, std::as_const(path));
}

std::string make_absolute(const std::string& base_url, const std::string& path) {
    if (path.empty())
        return {};
    if (plainly_absolute(path))
        return path;
    const UriParts r = split_uri(path, "reference");
    if (r.scheme)
        return path; // an absolute URL stays exactly as the device wrote it
    // The base is parsed only once it is needed, so a malformed one does no harm to an absolute
    // reference.
    const UriParts base = split_uri(base_url, "base");
    UriParts t;
    if (r.authority) {
        t.authority = r.authority;
        t.path = remove_dot_segments(r.path);
        t.query = r.query;
    } else {
        if (r.path.empty()) {
            t.path = base.path;
            // "?id=2" replaces the base's query, while "#x" or "" keeps it.
            t.query = r.query ? r.query : base.query;
        } else {
            t.path =
                remove_dot_segments(r.path.starts_with("/") ? r.path : merge_paths(base, r.path));
            t.query = r.query;
        }
        t.authority = base.authority;
    }
    t.scheme = base.scheme;
    t.fragment = r.fragment;
    return recompose(t);
}

std::optional<std::string> url_host(const std::string& url) {
    UriParts parts;
    try {
        parts = split_uri(url, "URL");
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!parts.authority)
        return std::nullopt;
    std::string_view host = *parts.authority;
    if (const auto at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    if (host.starts_with("[")) {
        // split_uri has already ensured that a closing bracket follows, so find cannot fail here.
        host = host.substr(1, host.find(']') - 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    std::string out(host);
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace upnp
