/*
 * Decides whether a URL's host or a socket address belongs to this machine, for judging URLs that
 * devices supply. The URL checks work on the host's text and resolve no names, while the sockaddr
 * checks take an address already in binary form. The this-machine checks pass IPv4, also when
 * carried inside IPv6, to ipv4_here and compare other IPv6 addresses as text with the interface
 * list. That list is the only state kept between calls, and a mutex guards it.
 */
#include "upnp/address_policy.h"

#include "upnp/url.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

namespace upnp {

namespace {

// This machine's interface addresses (IPv4 and IPv6, as texts), read again at most every few
// seconds: an interface may come up while the program runs, and a browse checks many URLs.
std::set<std::string> own_addresses() {
    using clock = std::chrono::steady_clock;
    constexpr auto fresh_for = std::chrono::seconds(5);
    static std::mutex mutex;
    static std::set<std::string> cached;
    static clock::time_point read_at;
    static bool read = false;
    // Held through the refresh and the copy made by return, so no thread reads the set while
    // another refills it.
    const std::lock_guard<std::mutex> lock(mutex);
    if (read && clock::now() - read_at < fresh_for)
        return cached;
    cached.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs* i = list; i; i = i->ifa_next) {
            // An interface without an address has a null ifa_addr.
            if (!i->ifa_addr)
                continue;
            char text[INET6_ADDRSTRLEN] = {};
            if (i->ifa_addr->sa_family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr,
                          text, sizeof text);
            else if (i->ifa_addr->sa_family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr,
                          text, sizeof text);
            // Other address families leave the text empty and are skipped.
            if (text[0])
                cached.insert(text);
        }
        freeifaddrs(list);
    }
    read = true;
    read_at = clock::now();
    return cached;
}

bool ipv4_here(in_addr address) {
    const std::uint32_t host = ntohl(address.s_addr);
    if ((host >> 24) == 127 || host == 0)
        return true;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return own_addresses().count(text) > 0;
}

} // namespace

bool points_at_this_machine(const std::string& url) {
    const auto host = url_host(url);
    if (!host || host->empty())
        return false;
    if (*host == "localhost" || host->ends_with(".localhost"))
        return true;
    // Percent-encoded host names serve no real device and could hide any address.
    if (host->find('%') != std::string::npos)
        return true;
    // inet_aton reads every form the resolver takes for an IPv4 address: "127.1", "0x7f000001",
    // "2130706433" and "0177.0.0.1" all mean loopback.
    in_addr v4{};
    if (inet_aton(host->c_str(), &v4) != 0)
        return ipv4_here(v4);
    in6_addr v6{};
    if (inet_pton(AF_INET6, host->c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6) || IN6_IS_ADDR_V4COMPAT(&v6)) {
            std::memcpy(&v4.s_addr, v6.s6_addr + 12, 4);
            return ipv4_here(v4);
        }
        // Written back by inet_ntop, as the interface list was, so that different spellings
        // compare equal: "FE80:0::1" becomes "fe80::1".
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &v6, text, sizeof text);
        return own_addresses().count(text) > 0;
    }
    return false;
}

bool points_at_loopback(const std::string& url) {
    const auto host = url_host(url);
    if (!host || host->empty())
        return false;
    if (*host == "localhost" || host->ends_with(".localhost"))
        return true;
    in_addr v4{};
    // A '%' counts against loopback here, unlike in points_at_this_machine, because a true answer
    // for source_url widens what device_url_allowed permits.
    if (host->find('%') == std::string::npos && inet_aton(host->c_str(), &v4) != 0)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host->c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return v6.s6_addr[12] == 127;
    }
    return false;
}

bool device_url_allowed(const std::string& url, const std::string& source_url) {
    if (url.empty())
        return true;
    const auto host = url_host(url);
    // The device's own host, as nearly every URL a device sends names: it was allowed already.
    if (host && host == url_host(source_url))
        return true;
    return points_at_loopback(source_url) || !points_at_this_machine(url);
}

bool address_is_loopback(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family != AF_INET6)
        return false;
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

bool address_is_this_machine(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return ipv4_here(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    if (address->sa_family != AF_INET6)
        return false;
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    // Tested before the list, since the unspecified address is not one an interface carries and
    // loopback must count even when the list is empty.
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6))
        return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        in_addr v4{};
        std::memcpy(&v4.s_addr, v6.s6_addr + 12, 4);
        return ipv4_here(v4);
    }
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return own_addresses().count(text) > 0;
}

} // namespace upnp
