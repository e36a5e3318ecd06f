#pragma once

#include <string>

struct sockaddr;

namespace upnp {

// True when the URL's host is this machine: loopback (127.0.0.0/8, ::1, "localhost" and names
// under it), the unspecified address, or an address of one of this machine's interfaces. Host
// names other than those are not resolved.
bool points_at_this_machine(const std::string& url);
// True when the URL's host is a loopback address (127.0.0.0/8, ::1, "localhost").
bool points_at_loopback(const std::string& url);
// Whether a URL that a device supplied (a control URL in its description, album art in its
// DIDL-Lite) may be requested: a device elsewhere on the LAN must not make Tovalis talk to
// services on the user's own machine (points_at_this_machine), while a device that is itself
// served from loopback (source_url) may name any address. Callers that fetch a device's URL (art
// loaders) call it with the URL of the device's control point or description as source_url.
bool device_url_allowed(const std::string& url, const std::string& source_url);

// The same questions for the address a connection is about to reach, once a name has been
// resolved: a loopback address (IPv4 or IPv6, mapped IPv4 included), and an address of this
// machine (loopback, unspecified, or one of its interfaces).
bool address_is_loopback(const sockaddr* address);
bool address_is_this_machine(const sockaddr* address);

} // namespace upnp
