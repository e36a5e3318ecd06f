#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "upnp/constants.h"
#include "upnp/http.h"

// Finding devices: the SSDP search on each of this machine's interfaces, and the bounds of one
// discovery run.

namespace upnp {

struct SSDPResponse {
    std::string location;
    std::string st;
    std::string usn;
    std::string server;
    std::string remote_ip;
    std::string interface;
};

// The 94-byte search datagram.
std::string ssdp_search_request();
// The same datagram searching for search_target ("ssdp:all", a UDN, a device type).
std::string ssdp_search_request(std::string_view search_target);

// Usable local IPv4 addresses: the host name's addresses, the address of the route to the
// Internet and those of multicast_interface_addresses, without loopback, link-local and 0.0.0.0,
// deduplicated, sorted as texts.
std::vector<std::string> get_local_ipv4_addresses();
// The filtering and ordering step of get_local_ipv4_addresses, on given candidate texts.
std::vector<std::string> usable_ipv4_addresses(const std::vector<std::string>& candidates);

// One IPv4 address of one of this machine's interfaces, with the interface's IFF_* flags.
struct InterfaceAddress {
    std::string name;
    std::string address;
    unsigned int flags = 0;
};
// This machine's IPv4 interface addresses (getifaddrs); empty when they cannot be listed.
std::vector<InterfaceAddress> system_interface_addresses();
// The addresses of the interfaces a search can go out on: up, multicast-capable, not loopback,
// in the order given. They join the host name's addresses and the route's in
// get_local_ipv4_addresses, so a machine whose host name resolves to 127.0.1.1 and whose
// default route is a VPN or absent still searches its LAN.
std::vector<std::string>
multicast_interface_addresses(const std::vector<InterfaceAddress>& interfaces);

// Header map of one SSDP answer: lower-cased names, trimmed values, later lines win.
std::map<std::string, std::string> parse_ssdp_response(std::string_view data);

// Bounds of one discovery run: every answer and description comes from any device on the LAN.
//
// Under "ssdp:all" a device answers once per device and service it has (a handful each), so a
// few hundred answers per interface is far more than a real network sends.
inline constexpr std::size_t MAX_SSDP_ANSWERS = 512;
// Distinct description URLs one run keeps: a large home has a few dozen UPnP root devices.
inline constexpr std::size_t MAX_LOCATIONS = 128;
// Distinct description URLs kept from one sender: a host runs a few root devices at most
// (a NAS with two media servers, a PC with a renderer and a server); a host that floods made-up
// LOCATIONs must not crowd out the other devices.
inline constexpr std::size_t MAX_LOCATIONS_PER_SENDER = 16;
// Descriptions fetched at once: enough that a few devices that never answer cannot hold the
// others back for the whole fetch window, few enough to stay light on a small machine.
inline constexpr int DESCRIPTION_FETCHES_AT_ONCE = 8;
// Time for all description fetches, counted from the end of the listening: a device that
// answered SSDP a moment ago serves its description in milliseconds.
inline constexpr double DESCRIPTION_FETCH_WINDOW = 4.0;
// Each wait for data of one description fetch during discovery. Shorter than http_get's 5 s,
// so that a silent device frees its fetch slot for the next one within the window.
inline constexpr double DESCRIPTION_IDLE_TIMEOUT = 2.0;

struct DiscoveryLimits {
    double listen_seconds = 3.0;
    double fetch_window = DESCRIPTION_FETCH_WINDOW;
    std::size_t max_answers = MAX_SSDP_ANSWERS;
    std::size_t max_locations = MAX_LOCATIONS;
    std::size_t max_locations_per_sender = MAX_LOCATIONS_PER_SENDER;
    int fetches_at_once = DESCRIPTION_FETCHES_AT_ONCE;
    RequestLimits description{DESCRIPTION_IDLE_TIMEOUT, HTTP_GET_DEADLINE, MAX_DESCRIPTION_BYTES,
                              "description document"};
    // The ST of the search.
    std::string search_target = "ssdp:all";
};

// One search from local_ip; answers with a location, in order of arrival, repeats included
// while fewer than max_answers are kept; a new location is kept while its sender has fewer than
// max_locations_per_sender. Throws upnp::Error on a socket failure.
std::vector<SSDPResponse> ssdp_search_on_interface(const std::string& local_ip,
                                                   double timeout = 3.0);
std::vector<SSDPResponse> ssdp_search_on_interface(const std::string& local_ip,
                                                   const DiscoveryLimits& limits);

struct SSDPDiscovery {
    std::vector<std::string> interfaces;
    std::vector<SSDPResponse> responses; // one per distinct location, first seen wins
};
SSDPDiscovery discover_ssdp();
// discover_ssdp over a given interface list (the searching and deduplication steps); at most
// limits.max_locations distinct locations are kept.
SSDPDiscovery discover_ssdp_on(const std::vector<std::string>& interfaces, double timeout = 3.0);
SSDPDiscovery discover_ssdp_on(const std::vector<std::string>& interfaces,
                               const DiscoveryLimits& limits);

} // namespace upnp
