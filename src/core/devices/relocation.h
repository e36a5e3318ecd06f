#pragma once

// Finding a device again after it moved (restarted on other ports, got another address), and
// telling two records of one device apart from two devices.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/devices/device_handle.h"

#include "upnp/discovery.h"

namespace core {

// How a device that moved (restarted on other ports, got another address) is found again: its
// record at the new place, or nothing. Controllers search for its UDN; tests give their own.
using Relocate = std::function<std::optional<upnp::UPnPDevice>(const upnp::UPnPDevice&)>;
// Searches for the device's UDN on every usable interface (upnp::relocate_device).
std::optional<upnp::UPnPDevice> relocate_by_udn(const upnp::UPnPDevice& device);
// The same device in two records: by UDN where both have one, else by description location.
bool same_device(const upnp::UPnPDevice& a, const upnp::UPnPDevice& b);
// "10.0.0.5:1581" of "http://10.0.0.5:1581/description.xml": where a device is, as texts say it.
std::string host_and_port(const std::string& url);

// On a worker: the device's record at a new place, or null when it is not found, has not moved,
// or no longer offers `service` (when one is named). A failed search is logged as `doing`.
DevicePtr find_moved(const upnp::UPnPDevice& device, const Relocate& relocate, const char* doing,
                     std::string_view service = {});

// What a discovery tells of the chosen device: it is among the devices found (moved: its new
// record where its place or services changed, else null), or it is gone.
struct Rediscovery {
    bool found = false;
    DevicePtr moved;
};
Rediscovery rediscover(const std::vector<upnp::UPnPDevice>& devices,
                       const upnp::UPnPDevice& chosen);

} // namespace core
