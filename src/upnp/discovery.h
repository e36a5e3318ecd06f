#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "upnp/constants.h"
#include "upnp/protocol.h"
#include "upnp/ssdp.h"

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

struct DiscoveryResult {
    std::vector<std::string> interfaces;
    std::vector<UPnPDevice> servers;
    std::vector<UPnPDevice> renderers;
};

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
