#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "upnp/constants.h"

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

    // Control URL of a service type, or nullptr when the device does not offer it.
    const std::string* service_url(std::string_view service_type) const;
    bool has_service(std::string_view service_type) const { return service_url(service_type); }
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

// Usable local IPv4 addresses: the host name's addresses and the address of the route to the
// Internet, without loopback, link-local and 0.0.0.0, deduplicated, sorted as texts.
std::vector<std::string> get_local_ipv4_addresses();
// The filtering and ordering step of get_local_ipv4_addresses, on given candidate texts.
std::vector<std::string> usable_ipv4_addresses(const std::vector<std::string>& candidates);

// Header map of one SSDP answer: lower-cased names, trimmed values, later lines win.
std::map<std::string, std::string> parse_ssdp_response(std::string_view data);

// One search from local_ip; answers with a location, in order of arrival. Throws upnp::Error
// on a socket failure.
std::vector<SSDPResponse> ssdp_search_on_interface(const std::string& local_ip,
                                                   double timeout = 3.0);

struct SSDPDiscovery {
    std::vector<std::string> interfaces;
    std::vector<SSDPResponse> responses; // one per distinct location, first seen wins
};
SSDPDiscovery discover_ssdp();
// discover_ssdp over a given interface list (the searching and deduplication steps).
SSDPDiscovery discover_ssdp_on(const std::vector<std::string>& interfaces, double timeout = 3.0);

// Devices of one description document, root first then embedded ones in pre-order;
// empty when the document cannot be fetched or parsed.
std::vector<UPnPDevice> parse_device_description(const std::string& location);
// The same for a document already in hand (bytes, encoding from its declaration).
std::vector<UPnPDevice> parse_device_description_document(const std::string& location,
                                                          std::string_view document);

// Servers and renderers from kept answers, in order, keyed by (friendly name, location).
DiscoveryResult classify_devices(const SSDPDiscovery& found);
DiscoveryResult discover_upnp_devices();

// Embedded devices nested deeper than this end the run with an error instead of
// exhausting the stack.
inline constexpr int MAX_DEVICE_NESTING = 64;

} // namespace upnp
