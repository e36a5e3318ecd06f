#include "core/devices/relocation.h"

namespace core {

std::optional<upnp::UPnPDevice> relocate_by_udn(const upnp::UPnPDevice& device) {
    return upnp::relocate_device(device);
}

bool same_device(const upnp::UPnPDevice& a, const upnp::UPnPDevice& b) {
    if (!a.udn.empty() && !b.udn.empty())
        return a.udn == b.udn;
    return a.location == b.location;
}

std::string host_and_port(const std::string& url) {
    const auto scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const auto end = url.find('/', start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace core
