/*
 * Compares device records and turns a fresh search into a replacement record, or null when the one
 * in hand still serves. same_device settles identity for rediscover, which goes through a list
 * already found, while find_moved runs the search it is given and turns an exception from it into
 * a logged null.
 */
#include "core/devices/relocation.h"

#include <memory>
#include <utility>

#include "core/report/failures.h"

namespace core {

std::optional<upnp::UPnPDevice> relocate_by_udn(const upnp::UPnPDevice& device) {
    return upnp::relocate_device(device);
}

bool same_device(const upnp::UPnPDevice& a, const upnp::UPnPDevice& b) {
    if (!a.udn.empty() && !b.udn.empty())
        return a.udn == b.udn;
    // Reached when either record lacks a UDN, so such a device is recognised only while its
    // description URL stays the same.
    return a.location == b.location;
}

std::string host_and_port(const std::string& url) {
    const auto scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const auto end = url.find('/', start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

DevicePtr find_moved(const upnp::UPnPDevice& device, const Relocate& relocate, const char* doing,
                     std::string_view service) {
    if (!relocate)
        return nullptr;
    try {
        std::optional<upnp::UPnPDevice> found = relocate(device);
        if (!found || found->location == device.location ||
            (!service.empty() && !found->service_url(service)))
            return nullptr;
        return std::make_shared<const upnp::UPnPDevice>(std::move(*found));
    } catch (const std::exception& e) {
        log_failure(doing, e.what());
        return nullptr;
    }
}

Rediscovery rediscover(const std::vector<upnp::UPnPDevice>& devices,
                       const upnp::UPnPDevice& chosen) {
    for (const upnp::UPnPDevice& found : devices) {
        if (!same_device(found, chosen))
            continue;
        if (found.location != chosen.location || found.services != chosen.services)
            return {true, std::make_shared<const upnp::UPnPDevice>(found)};
        return {true, nullptr};
    }
    return {};
}

} // namespace core
