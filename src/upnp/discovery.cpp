#include "upnp/discovery.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "upnp/error.h"
#include "upnp/protocol.h"
#include "upnp/text.h"
#include "upnp/xml.h"

namespace upnp {

const std::string* UPnPDevice::service_url(std::string_view service_type) const {
    for (const auto& [type, url] : services)
        if (type == service_type)
            return &url;
    return nullptr;
}

std::string ssdp_search_request() {
    return std::string("M-SEARCH * HTTP/1.1\r\n") + "HOST: " + SSDP_ADDR + ":" +
           std::to_string(SSDP_PORT) + "\r\n" + "MAN: \"ssdp:discover\"\r\n" + "MX: 2\r\n" +
           "ST: ssdp:all\r\n" + "\r\n";
}

namespace {

// Closes the socket on every way out of a search.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

[[noreturn]] void socket_error(const std::string& what, const std::string& local_ip) {
    throw Error("SSDP search on " + local_ip + " failed: " + what + ": " + std::strerror(errno));
}

bool parse_ipv4(const std::string& text, in_addr& out) {
    return inet_pton(AF_INET, text.c_str(), &out) == 1;
}

// Any fixed public address serves: connecting a UDP socket only asks the kernel for the
// interface of its route and sends nothing.
constexpr const char* ROUTE_PROBE_ADDRESS = "8.8.8.8";

std::vector<std::string> host_name_addresses() {
    std::vector<std::string> out;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0)
        return out;
    for (addrinfo* a = list; a; a = a->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
            out.emplace_back(text);
    }
    freeaddrinfo(list);
    return out;
}

std::vector<std::string> route_address() {
    Socket s(::socket(AF_INET, SOCK_DGRAM, 0));
    if (s.get() < 0)
        return {};
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(80);
    inet_pton(AF_INET, ROUTE_PROBE_ADDRESS, &target.sin_addr);
    if (::connect(s.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
        return {};
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(s.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        return {};
    return {text};
}

// Text of the datagram with every byte sequence that is not UTF-8 dropped.
std::string drop_invalid_utf8(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    std::size_t i = 0;
    while (i < data.size()) {
        const auto c = static_cast<unsigned char>(data[i]);
        const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + len <= data.size() && is_valid_utf8(data.substr(i, len))) {
            out.append(data.substr(i, len));
            i += len;
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

std::vector<std::string> usable_ipv4_addresses(const std::vector<std::string>& candidates) {
    std::set<std::string> kept; // std::set orders texts character by character
    for (const auto& text : candidates) {
        in_addr address{};
        if (!parse_ipv4(text, address))
            continue;
        const std::uint32_t host = ntohl(address.s_addr);
        const bool loopback = (host >> 24) == 127;
        const bool link_local = (host >> 16) == 0xA9FE;
        if (loopback || link_local || host == 0)
            continue;
        kept.insert(text);
    }
    return {kept.begin(), kept.end()};
}

std::vector<std::string> get_local_ipv4_addresses() {
    std::vector<std::string> candidates = host_name_addresses();
    for (auto& a : route_address())
        candidates.push_back(std::move(a));
    return usable_ipv4_addresses(candidates);
}

std::map<std::string, std::string> parse_ssdp_response(std::string_view data) {
    std::map<std::string, std::string> headers;
    const std::string text = drop_invalid_utf8(data);
    std::string_view rest = text;
    bool status_line = true;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (std::exchange(status_line, false))
            continue;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name(trim_space(line.substr(0, colon)));
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        headers[name] = std::string(trim_space(line.substr(colon + 1)));
    }
    return headers;
}

std::vector<SSDPResponse> ssdp_search_on_interface(const std::string& local_ip, double timeout) {
    in_addr local{};
    if (!parse_ipv4(local_ip, local))
        throw Error("SSDP search: '" + local_ip + "' is not an IPv4 address");
    Socket s(::socket(AF_INET, SOCK_DGRAM, 0));
    if (s.get() < 0)
        socket_error("cannot create a socket", local_ip);
    const int on = 1;
    if (setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        socket_error("cannot set address reuse", local_ip);
    if (setsockopt(s.get(), IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0)
        socket_error("cannot choose the multicast interface", local_ip);
    const unsigned char ttl = 2;
    if (setsockopt(s.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
        socket_error("cannot set the multicast time-to-live", local_ip);
    sockaddr_in bind_address{};
    bind_address.sin_family = AF_INET;
    bind_address.sin_addr = local;
    bind_address.sin_port = 0;
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&bind_address), sizeof bind_address) != 0)
        socket_error("cannot bind", local_ip);
    timeval wait{0, 400000};
    if (setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
        socket_error("cannot set the receive timeout", local_ip);

    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(SSDP_PORT);
    inet_pton(AF_INET, SSDP_ADDR, &group.sin_addr);
    const std::string request = ssdp_search_request();
    if (::sendto(s.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&group),
                 sizeof group) != static_cast<ssize_t>(request.size()))
        socket_error("cannot send the search", local_ip);

    using clock = std::chrono::steady_clock;
    const auto deadline =
        clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeout));
    std::vector<SSDPResponse> responses;
    std::vector<char> buffer(65535);
    while (clock::now() < deadline && !cancel_requested()) {
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t n = ::recvfrom(s.get(), buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&sender), &length);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            socket_error("cannot receive", local_ip);
        }
        auto headers = parse_ssdp_response(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        const auto location = headers.find("location");
        if (location == headers.end() || location->second.empty())
            continue;
        char sender_text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sender.sin_addr, sender_text, sizeof sender_text);
        SSDPResponse response;
        response.location = location->second;
        response.st = headers.count("st") ? headers["st"] : "";
        response.usn = headers.count("usn") ? headers["usn"] : "";
        response.server = headers.count("server") ? headers["server"] : "";
        response.remote_ip = sender_text;
        response.interface = local_ip;
        responses.push_back(std::move(response));
    }
    return responses;
}

SSDPDiscovery discover_ssdp_on(const std::vector<std::string>& interfaces, double timeout) {
    SSDPDiscovery found;
    found.interfaces = interfaces;
    std::set<std::string> seen;
    for (const auto& local_ip : interfaces) {
        std::vector<SSDPResponse> answers;
        try {
            answers = ssdp_search_on_interface(local_ip, timeout);
        } catch (const Error&) {
            continue; // an interface that cannot be searched is skipped silently
        }
        for (auto& answer : answers)
            if (seen.insert(answer.location).second)
                found.responses.push_back(std::move(answer));
    }
    return found;
}

SSDPDiscovery discover_ssdp() { return discover_ssdp_on(get_local_ipv4_addresses()); }

namespace {

void parse_device(const Element& device, const std::string& location,
                  std::vector<UPnPDevice>& out, int depth) {
    if (depth > MAX_DEVICE_NESTING)
        throw Error("The device description at " + location + " nests devices more than " +
                    std::to_string(MAX_DEVICE_NESTING) + " levels deep");
    UPnPDevice record;
    const auto children = device.children();
    for (const Element& child : children) {
        if (local_name(child.tag()) != "serviceList")
            continue;
        for (const Element& service : child.children()) {
            std::string type = child_text(service, "serviceType");
            std::string control = child_text(service, "controlURL");
            if (type.empty() || control.empty())
                continue;
            std::string url = make_absolute(location, control);
            auto existing = std::find_if(record.services.begin(), record.services.end(),
                                         [&](const auto& entry) { return entry.first == type; });
            if (existing != record.services.end())
                existing->second = std::move(url);
            else
                record.services.emplace_back(std::move(type), std::move(url));
        }
    }
    record.device_type = child_text(device, "deviceType");
    record.friendly_name = child_text(device, "friendlyName");
    record.manufacturer = child_text(device, "manufacturer");
    record.model_name = child_text(device, "modelName");
    record.location = location;
    out.push_back(std::move(record));
    for (const Element& child : children) {
        if (local_name(child.tag()) != "deviceList")
            continue;
        for (const Element& embedded : child.children())
            if (local_name(embedded.tag()) == "device")
                parse_device(embedded, location, out, depth + 1);
    }
}

} // namespace

std::vector<UPnPDevice> parse_device_description_document(const std::string& location,
                                                          std::string_view document) {
    std::optional<XmlDocument> parsed;
    try {
        parsed = XmlDocument::parse(document, nullptr);
    } catch (const Error&) {
        return {}; // a description that cannot be read contributes no devices
    }
    // Nodes are stored in document order, so the first "device" node is the first element.
    const auto& nodes = parsed->nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (local_name(nodes[i].tag) == "device") {
            std::vector<UPnPDevice> devices;
            parse_device(Element(&*parsed, static_cast<std::int32_t>(i)), location, devices, 1);
            return devices;
        }
    }
    return {};
}

std::vector<UPnPDevice> parse_device_description(const std::string& location) {
    std::string document;
    try {
        document = http_get(location);
    } catch (const Error&) {
        return {};
    }
    return parse_device_description_document(location, document);
}

DiscoveryResult classify_devices(const SSDPDiscovery& found) {
    DiscoveryResult result;
    result.interfaces = found.interfaces;
    auto put = [](std::vector<UPnPDevice>& list, UPnPDevice device) {
        auto same = std::find_if(list.begin(), list.end(), [&](const UPnPDevice& d) {
            return d.friendly_name == device.friendly_name && d.location == device.location;
        });
        if (same != list.end())
            *same = std::move(device);
        else
            list.push_back(std::move(device));
    };
    for (const auto& answer : found.responses) {
        for (auto& device : parse_device_description(answer.location)) {
            if (device.device_type == MEDIA_SERVER_TYPE && device.has_service(CONTENT_SERVICE))
                put(result.servers, std::move(device));
            else if (device.device_type == MEDIA_RENDERER_TYPE && device.has_service(AVT_SERVICE) &&
                     device.has_service(RC_SERVICE))
                put(result.renderers, std::move(device));
        }
    }
    return result;
}

DiscoveryResult discover_upnp_devices() { return classify_devices(discover_ssdp()); }

} // namespace upnp
