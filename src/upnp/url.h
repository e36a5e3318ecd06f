#pragma once

#include <optional>
#include <string>

namespace upnp {

// RFC 3986 resolution of path against base_url; "" for an empty reference.
// Throws upnp::Error when either cannot be parsed as a URL.
std::string make_absolute(const std::string& base_url, const std::string& path);
// The same, taking the text over where it is already absolute.
std::string make_absolute(const std::string& base_url, std::string&& path);

// The host of a URL as the resolver will see it: without user information, port, brackets and
// a trailing dot, in small letters; nullopt when the URL has no authority or cannot be parsed.
std::optional<std::string> url_host(const std::string& url);

} // namespace upnp
