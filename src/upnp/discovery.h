#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "upnp/constants.h"
#include "upnp/protocol.h"

namespace upnp {

// An ordered map from service type to control URL: entries keep the position at which
// their key first appeared.
using ServiceMap = std::vector<std::pair<std::string, std::string>>;

// One device element of a description document. Never changed once built.
struct UPnPDevice {
    std::string device_type;
    std::string friendly_name;
    std::string manufacturer;
    std::string model_name;
    std::string location;
    ServiceMap services;
    // The device's UDN ("uuid:..."), the same across restarts and address changes; "" when the
    // description gave none.
    std::string udn{};
    // Service type to absolute SCPDURL (its service description), for the services in
    // `services` whose description names one.
    ServiceMap descriptions{};

    // Control URL of a service type, or nullptr when the device does not offer it.
    const std::string* service_url(std::string_view service_type) const;
    bool has_service(std::string_view service_type) const { return service_url(service_type); }
    // SCPD URL of a service type, or nullptr when not known.
    const std::string* description_url(std::string_view service_type) const;
};

struct SSDPResponse {
    std::string location;
    std::string st;
    std::string usn;
    std::string server;
    std::string remote_ip;
    std::string interface;
};

struct DiscoveryResult {
    std::vector<std::string> interfaces;
    std::vector<UPnPDevice> servers;
    std::vector<UPnPDevice> renderers;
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

// Devices of one description document, root first then embedded ones in pre-order;
// empty when the document cannot be fetched or parsed.
std::vector<UPnPDevice> parse_device_description(const std::string& location);
// The same for a document already in hand (bytes, encoding from its declaration).
std::vector<UPnPDevice> parse_device_description_document(const std::string& location,
                                                          std::string_view document);

// Servers and renderers from kept answers, in order, keyed by (friendly name, location).
// Descriptions are fetched limits.fetches_at_once at a time, all within limits.fetch_window
// seconds; one that has not arrived by then contributes no devices, like one that failed.
DiscoveryResult classify_devices(const SSDPDiscovery& found, const DiscoveryLimits& limits = {});
DiscoveryResult discover_upnp_devices();
DiscoveryResult discover_upnp_devices(const DiscoveryLimits& limits);

// A device that moved (restarted on other ports, got another address): a search for its UDN
// alone (ST "uuid:...") on the interfaces, and the record of that UDN read from the description
// at the location it answers with. nullopt when it does not answer, its description cannot be
// read or names no device of that UDN, or the record has no UDN a search can carry.
std::optional<UPnPDevice> relocate_device(const UPnPDevice& device,
                                          const std::vector<std::string>& interfaces,
                                          const DiscoveryLimits& limits = {});
// The same on get_local_ipv4_addresses.
std::optional<UPnPDevice> relocate_device(const UPnPDevice& device);

// Embedded devices nested deeper than this end the run with an error instead of
// exhausting the stack.
inline constexpr int MAX_DEVICE_NESTING = 64;

} // namespace upnp
