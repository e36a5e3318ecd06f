#pragma once

// Finding a device again after it moved (restarted on other ports, got another address), and
// telling two records of one device apart from two devices.

#include <functional>
#include <optional>
#include <string>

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

} // namespace core
