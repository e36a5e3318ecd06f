#include "upnp/discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "upnp/error.h"
#include "upnp/log.h"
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

const std::string* UPnPDevice::description_url(std::string_view service_type) const {
    for (const auto& [type, url] : descriptions)
        if (type == service_type)
            return url.empty() ? nullptr : &url;
    return nullptr;
}

std::string ssdp_search_request() {
    return ssdp_search_request("ssdp:all");
}

std::string ssdp_search_request(std::string_view search_target) {
    return std::string("M-SEARCH * HTTP/1.1\r\n") + "HOST: " + SSDP_ADDR + ":" +
           std::to_string(SSDP_PORT) + "\r\n" + "MAN: \"ssdp:discover\"\r\n" + "MX: 2\r\n" +
           "ST: " + std::string(search_target) + "\r\n" + "\r\n";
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

std::vector<InterfaceAddress> system_interface_addresses() {
    std::vector<InterfaceAddress> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            continue;
        found.push_back({entry->ifa_name ? entry->ifa_name : "", text, entry->ifa_flags});
    }
    ::freeifaddrs(list);
    return found;
}

std::vector<std::string>
multicast_interface_addresses(const std::vector<InterfaceAddress>& interfaces) {
    std::vector<std::string> addresses;
    for (const InterfaceAddress& interface : interfaces) {
        const unsigned int flags = interface.flags;
        if ((flags & IFF_UP) && (flags & IFF_MULTICAST) && !(flags & IFF_LOOPBACK))
            addresses.push_back(interface.address);
    }
    return addresses;
}

std::vector<std::string> get_local_ipv4_addresses() {
    std::vector<std::string> candidates = host_name_addresses();
    for (auto& a : route_address())
        candidates.push_back(std::move(a));
    for (auto& a : multicast_interface_addresses(system_interface_addresses()))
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
    DiscoveryLimits limits;
    limits.listen_seconds = timeout;
    return ssdp_search_on_interface(local_ip, limits);
}

namespace {

// A receive waits at most this long before the search looks at its window and its cancel flag.
constexpr std::chrono::microseconds LONGEST_WAIT{400'000};

struct Datagram {
    std::string_view bytes; // valid until the next receive
    std::string sender;     // the sender's IPv4 address
};

in_addr ipv4_of(const std::string& local_ip) {
    in_addr local{};
    if (!parse_ipv4(local_ip, local))
        throw Error("SSDP search: '" + local_ip + "' is not an IPv4 address");
    return local;
}

// A UDP socket bound to one interface's address that sends a search to the SSDP group and hears
// the answers. Every failure throws an Error that names the interface.
class SearchSocket {
  public:
    explicit SearchSocket(const std::string& local_ip);
    void send(const std::string& request);
    // The next receive waits at most this long.
    void wait_at_most(std::chrono::microseconds wait);
    // The next datagram; nullopt when the wait ended, or a signal broke in, first.
    std::optional<Datagram> receive();

  private:
    void set_receive_timeout(std::chrono::microseconds wait);

    std::string local_ip_;
    in_addr local_;
    Socket socket_;
    std::chrono::microseconds wait_ = LONGEST_WAIT;
    std::vector<char> buffer_ = std::vector<char>(65535);
};

SearchSocket::SearchSocket(const std::string& local_ip)
    : local_ip_(local_ip), local_(ipv4_of(local_ip)), socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    const int s = socket_.get();
    if (s < 0)
        socket_error("cannot create a socket", local_ip_);
    const int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        socket_error("cannot set address reuse", local_ip_);
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &local_, sizeof local_) != 0)
        socket_error("cannot choose the multicast interface", local_ip_);
    const unsigned char ttl = 2;
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
        socket_error("cannot set the multicast time-to-live", local_ip_);
    sockaddr_in bind_address{};
    bind_address.sin_family = AF_INET;
    bind_address.sin_addr = local_;
    bind_address.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&bind_address), sizeof bind_address) != 0)
        socket_error("cannot bind", local_ip_);
    set_receive_timeout(wait_);
}

void SearchSocket::set_receive_timeout(std::chrono::microseconds wait) {
    // Zero would mean no timeout at all.
    const auto us = std::max<std::chrono::microseconds::rep>(wait.count(), 1);
    timeval tv{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
    if (setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        socket_error("cannot set the receive timeout", local_ip_);
}

void SearchSocket::wait_at_most(std::chrono::microseconds wait) {
    if (wait == wait_)
        return;
    wait_ = wait;
    set_receive_timeout(wait);
}

void SearchSocket::send(const std::string& request) {
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(SSDP_PORT);
    inet_pton(AF_INET, SSDP_ADDR, &group.sin_addr);
    if (::sendto(socket_.get(), request.data(), request.size(), 0,
                 reinterpret_cast<sockaddr*>(&group),
                 sizeof group) != static_cast<ssize_t>(request.size()))
        socket_error("cannot send the search", local_ip_);
}

std::optional<Datagram> SearchSocket::receive() {
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t n = ::recvfrom(socket_.get(), buffer_.data(), buffer_.size(), 0,
                                 reinterpret_cast<sockaddr*>(&sender), &length);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return std::nullopt;
        socket_error("cannot receive", local_ip_);
    }
    char sender_text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender.sin_addr, sender_text, sizeof sender_text);
    return Datagram{std::string_view(buffer_.data(), static_cast<std::size_t>(n)), sender_text};
}

// The answers one search keeps, in order of arrival, within the bounds that
// ssdp_search_on_interface states.
class SearchAnswers {
  public:
    SearchAnswers(const DiscoveryLimits& limits, std::string local_ip)
        : limits_(limits), local_ip_(std::move(local_ip)) {}
    void add(const Datagram& datagram);
    std::vector<SSDPResponse> take() { return std::move(responses_); }

  private:
    bool admits(const std::string& location, const std::string& sender);

    const DiscoveryLimits& limits_;
    std::string local_ip_;
    std::vector<SSDPResponse> responses_;
    std::unordered_set<std::string> locations_;
    std::unordered_map<std::string, std::size_t> locations_of_sender_;
};

void SearchAnswers::add(const Datagram& datagram) {
    auto headers = parse_ssdp_response(datagram.bytes);
    const auto location = headers.find("location");
    if (location == headers.end() || location->second.empty() ||
        !admits(location->second, datagram.sender))
        return;
    SSDPResponse response;
    response.location = location->second;
    response.st = headers.count("st") ? headers["st"] : "";
    response.usn = headers.count("usn") ? headers["usn"] : "";
    response.server = headers.count("server") ? headers["server"] : "";
    response.remote_ip = datagram.sender;
    response.interface = local_ip_;
    responses_.push_back(std::move(response));
}

bool SearchAnswers::admits(const std::string& location, const std::string& sender) {
    if (locations_.count(location))
        return responses_.size() < limits_.max_answers; // past that a repeat adds nothing needed
    std::size_t& from_sender = locations_of_sender_[sender];
    if (from_sender >= limits_.max_locations_per_sender ||
        locations_.size() >= limits_.max_locations)
        return false;
    ++from_sender;
    locations_.insert(location);
    return true;
}

} // namespace

std::vector<SSDPResponse> ssdp_search_on_interface(const std::string& local_ip,
                                                   const DiscoveryLimits& limits) {
    SearchSocket socket(local_ip);
    socket.send(ssdp_search_request(limits.search_target));
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(limits.listen_seconds));
    SearchAnswers answers(limits, local_ip);
    for (auto now = clock::now(); now < deadline && !cancel_requested(); now = clock::now()) {
        // The last wait ends with the window, not up to 0.4 s after it.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        socket.wait_at_most(std::min(left, LONGEST_WAIT));
        if (const std::optional<Datagram> datagram = socket.receive())
            answers.add(*datagram);
    }
    return answers.take();
}

SSDPDiscovery discover_ssdp_on(const std::vector<std::string>& interfaces, double timeout) {
    DiscoveryLimits limits;
    limits.listen_seconds = timeout;
    return discover_ssdp_on(interfaces, limits);
}

SSDPDiscovery discover_ssdp_on(const std::vector<std::string>& interfaces,
                               const DiscoveryLimits& limits) {
    SSDPDiscovery found;
    found.interfaces = interfaces;
    std::unordered_set<std::string> seen;
    for (const auto& local_ip : interfaces) {
        std::vector<SSDPResponse> answers;
        try {
            answers = ssdp_search_on_interface(local_ip, limits);
        } catch (const Error&) {
            continue; // an interface that cannot be searched is skipped silently
        }
        for (auto& answer : answers)
            if (seen.size() < limits.max_locations && seen.insert(answer.location).second)
                found.responses.push_back(std::move(answer));
    }
    return found;
}

SSDPDiscovery discover_ssdp() {
    return discover_ssdp_on(get_local_ipv4_addresses());
}

namespace {

// The services of one device element: control URLs and, where known, SCPD URLs, by type in the
// order of first mention; a later entry of a type replaces the earlier one's URLs.
struct Services {
    ServiceMap controls;
    ServiceMap descriptions;
};

// The SCPD is fetched only to learn which optional actions a service has: one that cannot be
// fetched safely is left unknown, the service still usable.
std::string scpd_url(const Element& service, const std::string& location) {
    std::string scpd = child_text(service, "SCPDURL");
    if (scpd.empty() || bound_reference(scpd))
        return scpd;
    try {
        scpd = make_absolute(location, scpd);
    } catch (const Error&) {
        scpd.clear();
    }
    if (!device_url_allowed(scpd, location))
        scpd.clear();
    return scpd;
}

Services read_services(const std::vector<Element>& device_children, const std::string& location) {
    Services services;
    // Position of each service type in services.controls: a linear scan per entry would make a
    // description with a million services take minutes.
    std::unordered_map<std::string, std::size_t> position;
    for (const Element& child : device_children) {
        if (local_name(child.tag()) != "serviceList")
            continue;
        for (const Element& service : child.children()) {
            std::string type = child_text(service, "serviceType");
            std::string control = child_text(service, "controlURL");
            if (type.empty() || control.empty() || bound_reference(type) ||
                bound_reference(control))
                continue;
            std::string url = make_absolute(location, control);
            if (!device_url_allowed(url, location)) {
                log_line(LogArea::Discovery, LogLevel::Warning, [&] {
                    return "The description at " + location +
                           " names a control URL on this machine (" + url + ") for " + type +
                           "; that service was left out";
                });
                continue;
            }
            std::string scpd = scpd_url(service, location);
            const auto [at, added] = position.try_emplace(type, services.controls.size());
            if (added) {
                services.controls.emplace_back(type, std::move(url));
                services.descriptions.emplace_back(std::move(type), std::move(scpd));
            } else {
                services.controls[at->second].second = std::move(url);
                services.descriptions[at->second].second = std::move(scpd);
            }
        }
    }
    return services;
}

// The device and its embedded devices, in pre-order.
std::vector<UPnPDevice> parse_device(const Element& device, const std::string& location,
                                     int depth) {
    if (depth > MAX_DEVICE_NESTING)
        throw Error("The device description at " + location + " nests devices more than " +
                    std::to_string(MAX_DEVICE_NESTING) + " levels deep");
    const auto children = device.children();
    Services services = read_services(children, location);
    UPnPDevice record;
    record.services = std::move(services.controls);
    record.descriptions = std::move(services.descriptions);
    record.device_type = device_text(child_text(device, "deviceType"), MAX_VALUE_BYTES);
    record.friendly_name = device_text(child_text(device, "friendlyName"), MAX_NAME_BYTES);
    record.manufacturer = device_text(child_text(device, "manufacturer"), MAX_NAME_BYTES);
    record.model_name = device_text(child_text(device, "modelName"), MAX_NAME_BYTES);
    record.udn = trim_space(child_text(device, "UDN"));
    if (bound_reference(record.udn) || record.udn.size() > MAX_VALUE_BYTES)
        record.udn.clear();
    record.location = location;
    std::vector<UPnPDevice> devices;
    devices.push_back(std::move(record));
    for (const Element& child : children) {
        if (local_name(child.tag()) != "deviceList")
            continue;
        for (const Element& embedded : child.children()) {
            if (local_name(embedded.tag()) != "device")
                continue;
            std::vector<UPnPDevice> nested = parse_device(embedded, location, depth + 1);
            std::move(nested.begin(), nested.end(), std::back_inserter(devices));
        }
    }
    return devices;
}

} // namespace

namespace {

// True when the document is in a character set other than UTF-8: a byte-order mark of UTF-16,
// or an XML declaration that names another encoding.
bool declares_other_encoding(std::string_view document) {
    if (document.starts_with("\xFE\xFF") || document.starts_with("\xFF\xFE"))
        return true;
    if (document.starts_with("\xEF\xBB\xBF"))
        document.remove_prefix(3);
    if (!document.starts_with("<?xml"))
        return false;
    const std::string_view declaration = document.substr(0, document.find("?>"));
    const auto at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return false;
    const auto quote = declaration.find_first_of("\"'", at);
    if (quote == std::string_view::npos)
        return false;
    const auto end = declaration.find(declaration[quote], quote + 1);
    std::string name(
        declaration.substr(quote + 1, end == std::string_view::npos ? 0 : end - quote - 1));
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name != "utf-8" && name != "utf8";
}

} // namespace

std::vector<UPnPDevice> parse_device_description_document(const std::string& location,
                                                          std::string_view document) {
    // One stray byte or control character in a name costs that name a U+FFFD, not the device.
    std::string text = declares_other_encoding(document) || is_clean_xml_bytes(document)
                           ? std::string(document)
                           : repair_xml_bytes(document);
    neutralise_forbidden_references(text);
    std::optional<XmlDocument> parsed;
    try {
        parsed = XmlDocument::parse(text, nullptr);
    } catch (const Error& e) {
        log_line(LogArea::Discovery, LogLevel::Warning, [&] {
            return "The description at " + location + " could not be read: " + e.what();
        });
        return {}; // a description that cannot be read contributes no devices
    }
    // Nodes are stored in document order, so the first "device" node is the first element.
    const auto& nodes = parsed->nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (local_name(nodes[i].tag) == "device") {
            return parse_device(Element(&*parsed, static_cast<std::int32_t>(i)), location, 1);
        }
    }
    return {};
}

namespace {

std::vector<UPnPDevice> read_description(const std::string& location, const RequestLimits& limits) {
    std::string document;
    try {
        document = http_get(location, limits);
    } catch (const Error& e) {
        log_line(LogArea::Discovery, LogLevel::Warning, [&] {
            return "The description at " + location + " could not be fetched: " + e.what();
        });
        return {};
    }
    return parse_device_description_document(location, document);
}

// The host and port of a URL, as written; what decides whether a fetch will be answered.
std::string_view authority_of(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    return url.substr(0, url.find_first_of("/?#"));
}

// Fetch order: the first location of every host and port before the second of any, then, among
// those, each sender's first before its second, then order of arrival. A device whose locations
// never serve, or a sender that floods made-up ones, thus cannot keep the other devices waiting
// behind it for the whole fetch window. The results are still read in order of arrival.
std::vector<std::size_t> fetch_order(const std::vector<SSDPResponse>& responses) {
    std::unordered_map<std::string_view, std::size_t> per_authority;
    std::unordered_map<std::string_view, std::size_t> per_sender;
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> keyed;
    keyed.reserve(responses.size());
    for (std::size_t i = 0; i < responses.size(); ++i)
        keyed.emplace_back(per_authority[authority_of(responses[i].location)]++,
                           per_sender[responses[i].remote_ip]++, i);
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> order;
    order.reserve(keyed.size());
    for (const auto& key : keyed)
        order.push_back(std::get<2>(key));
    return order;
}

struct Fetched {
    std::vector<UPnPDevice> devices;
    std::exception_ptr failure; // an error reading a parsed description ends the run, in order
};

// An answer from elsewhere on the LAN must not make Tovalis fetch from this machine: a
// description on loopback must come from loopback, one on this machine from here.
bool names_this_machine_from_elsewhere(const SSDPResponse& response) {
    const std::string sender = "http://" + response.remote_ip + "/";
    return !response.remote_ip.empty() &&
           ((points_at_loopback(response.location) && !points_at_loopback(sender)) ||
            (points_at_this_machine(response.location) && !points_at_this_machine(sender)));
}

// One answer's description, fetched within the `left` seconds of the fetch window.
Fetched fetch_description(const SSDPResponse& response, const DiscoveryLimits& limits,
                          double left) {
    Fetched fetched;
    if (left <= 0.001) {
        log_line(LogArea::Discovery, LogLevel::Warning, [&] {
            return "The description at " + response.location +
                   " was not fetched: the fetch window had ended";
        });
        return fetched;
    }
    RequestLimits bounded = limits.description;
    bounded.total_timeout = std::min(bounded.total_timeout, left);
    bounded.idle_timeout = std::min(bounded.idle_timeout, left);
    if (names_this_machine_from_elsewhere(response)) {
        log_line(LogArea::Discovery, LogLevel::Warning, [&] {
            return "The SSDP answer from " + response.remote_ip +
                   " names a description on this machine (" + response.location +
                   "); it was not fetched";
        });
        return fetched;
    }
    try {
        fetched.devices = read_description(response.location, bounded);
    } catch (...) {
        fetched.failure = std::current_exception();
    }
    return fetched;
}

// Runs work on `count` threads, the calling one among them, and joins them.
template <typename Work> void run_on_threads(std::size_t count, const Work& work) {
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads only make the run slower; the calling thread still works
        }
    }
    work();
    for (auto& t : threads)
        t.join();
}

// All descriptions, fetched by a few threads at once; each fetch is cut at the window's end, so
// every thread has ended, and been joined, by then.
std::vector<Fetched> fetch_descriptions(const std::vector<SSDPResponse>& responses,
                                        const DiscoveryLimits& limits) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(limits.fetch_window));
    std::vector<Fetched> fetched(responses.size());
    const std::vector<std::size_t> order = fetch_order(responses);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t n = next++; n < order.size(); n = next++) {
            const double left = std::chrono::duration<double>(deadline - clock::now()).count();
            fetched[order[n]] = fetch_description(responses[order[n]], limits, left);
        }
    };
    run_on_threads(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(1, limits.fetches_at_once)),
                              responses.size()),
        work);
    return fetched;
}

} // namespace

std::vector<UPnPDevice> parse_device_description(const std::string& location) {
    return read_description(location, DESCRIPTION_LIMITS);
}

std::optional<UPnPDevice> relocate_device(const UPnPDevice& device,
                                          const std::vector<std::string>& interfaces,
                                          const DiscoveryLimits& limits) {
    const std::string& udn = device.udn;
    // The UDN comes from a device and goes into a header line of the search: only a token of
    // visible ASCII may.
    const bool searchable =
        udn.starts_with("uuid:") && udn.size() > 5 &&
        std::all_of(udn.begin(), udn.end(), [](char c) { return c > ' ' && c < 0x7F; });
    if (!searchable)
        return std::nullopt;
    DiscoveryLimits targeted = limits;
    targeted.search_target = udn;
    const SSDPDiscovery found = discover_ssdp_on(interfaces, targeted);
    for (const SSDPResponse& response : found.responses) {
        // Devices that ignore the ST answer anyway, as for ssdp:all: only the UDN's own count.
        const bool names_udn =
            response.st == udn || response.usn == udn || response.usn.starts_with(udn + "::");
        if (!names_udn)
            continue;
        if (names_this_machine_from_elsewhere(response))
            continue;
        for (UPnPDevice& record : read_description(response.location, limits.description))
            if (record.udn == udn)
                return std::move(record);
    }
    return std::nullopt;
}

std::optional<UPnPDevice> relocate_device(const UPnPDevice& device) {
    return relocate_device(device, get_local_ipv4_addresses());
}

DiscoveryResult classify_devices(const SSDPDiscovery& found, const DiscoveryLimits& limits) {
    DiscoveryResult result;
    result.interfaces = found.interfaces;
    using Key = std::pair<std::string, std::string>;
    std::map<Key, std::size_t> server_at, renderer_at;
    auto put = [](std::vector<UPnPDevice>& list, std::map<Key, std::size_t>& at,
                  UPnPDevice device) {
        const auto [slot, added] =
            at.try_emplace(Key(device.friendly_name, device.location), list.size());
        if (added)
            list.push_back(std::move(device));
        else
            list[slot->second] = std::move(device);
    };
    std::vector<Fetched> fetched = fetch_descriptions(found.responses, limits);
    for (auto& description : fetched) {
        if (description.failure)
            std::rethrow_exception(description.failure);
        for (auto& device : description.devices) {
            if (device.device_type == MEDIA_SERVER_TYPE && device.has_service(CONTENT_SERVICE))
                put(result.servers, server_at, std::move(device));
            else if (device.device_type == MEDIA_RENDERER_TYPE && device.has_service(AVT_SERVICE) &&
                     device.has_service(RC_SERVICE))
                put(result.renderers, renderer_at, std::move(device));
            else
                log_line(LogArea::Discovery, LogLevel::Debug, [&] {
                    return "The device '" + device.friendly_name + "' (" + device.device_type +
                           ") at " + device.location +
                           " is no media server or renderer Tovalis can use; skipped";
                });
        }
    }
    return result;
}

DiscoveryResult discover_upnp_devices() {
    return discover_upnp_devices(DiscoveryLimits{});
}

DiscoveryResult discover_upnp_devices(const DiscoveryLimits& limits) {
    return classify_devices(discover_ssdp_on(get_local_ipv4_addresses(), limits), limits);
}

} // namespace upnp
