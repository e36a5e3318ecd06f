/*
 * Finds UPnP devices by sending an SSDP search from the machine's IPv4 addresses and collecting
 * the answers. discover_ssdp gathers the usable addresses, and discover_ssdp_on searches them one
 * after another and merges the answers by location. For each address, ssdp_search_on_interface
 * sends one request through a SearchSocket, then passes each datagram it receives to SearchAnswers
 * until the listening window closes or a cancel is requested. SearchAnswers parses the headers and
 * keeps answers within the given limits. An address that fails throws an Error from its own
 * search, which the merging step swallows so that the others still count.
 */
#include "upnp/ssdp.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "upnp/cancel.h"
#include "upnp/error.h"
#include "upnp/text.h"
#include "upnp/xml.h"

namespace upnp {

std::string ssdp_search_request() {
    return ssdp_search_request("ssdp:all");
}

std::string ssdp_search_request(std::string_view search_target) {
    // The request ends with an empty line, as HTTP-style headers must. MX: 2 lets a device delay
    // its answer by up to two seconds, so a listening window shorter than that can miss devices.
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
    // A copy would close the same descriptor a second time, by when the number may belong to
    // another file.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

[[noreturn]] void socket_error(const std::string& what, const std::string& local_ip) {
    throw Error("SSDP search on " + local_ip + " failed: " + what + ": " + std::strerror(errno));
}

std::optional<in_addr> parse_ipv4(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address;
}

// Any fixed public address serves: connecting a UDP socket only asks the kernel for the
// interface of its route and sends nothing.
constexpr const char* ROUTE_PROBE_ADDRESS = "8.8.8.8";

// The IPv4 addresses the machine's own name resolves to. This is one source among several, so a
// failure gives an empty list and no error.
std::vector<std::string> host_name_addresses() {
    std::vector<std::string> out;
    char name[256] = {};
    // One byte less than the array is offered, so the name stays zero-terminated even when it is
    // cut off.
    if (gethostname(name, sizeof name - 1) != 0)
        return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing each address once per type.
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

// The local address the kernel would use for outgoing traffic, or an empty list when there is no
// route or a call fails.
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
    // Once connected, the socket has a local address chosen from the route, and getsockname reads
    // it back.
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
        // The lead byte tells how long the sequence should be; a stray continuation byte counts as
        // 1 and then fails the check. For the bytes C3 28, the pair is tried and rejected, C3
        // alone is skipped, and 28 is kept as "(". Skipping just one byte on failure is what saves
        // the valid text after it.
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
        const std::optional<in_addr> address = parse_ipv4(text);
        if (!address)
            continue;
        const std::uint32_t host = ntohl(address->s_addr);
        const bool loopback = (host >> 24) == 127;
        const bool link_local = (host >> 16) == 0xA9FE;
        if (loopback || link_local || host == 0)
            continue;
        kept.insert(text);
    }
    return {kept.begin(), kept.end()};
}

// Lists each IPv4 address with the name and flags of its interface, so an interface with two
// addresses appears twice. Nothing is filtered by flags here; multicast_interface_addresses does
// that. If the system call fails the list is empty.
std::vector<InterfaceAddress> system_interface_addresses() {
    std::vector<InterfaceAddress> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null pointer here, which must be ruled out before
        // its family is read.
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
        // The interface must be up, able to multicast and not loopback, since the search goes to a
        // multicast group.
        if ((flags & IFF_UP) && (flags & IFF_MULTICAST) && !(flags & IFF_LOOPBACK))
            addresses.push_back(interface.address);
    }
    return addresses;
}

// Joins three sources because each can miss an address: the host name may resolve only to
// loopback, and the route shows a single interface. They overlap freely, as usable_ipv4_addresses
// removes duplicates.
std::vector<std::string> get_local_ipv4_addresses() {
    std::vector<std::string> candidates = host_name_addresses();
    for (auto& a : route_address())
        candidates.push_back(std::move(a));
    for (auto& a : multicast_interface_addresses(system_interface_addresses()))
        candidates.push_back(std::move(a));
    return usable_ipv4_addresses(candidates);
}

// Maps lower-case header names to trimmed values, so lookups must use lower-case names. The first
// line is skipped whatever it says, lines without a colon are ignored, and a repeated header keeps
// its last value.
std::map<std::string, std::string> parse_ssdp_response(std::string_view data) {
    std::map<std::string, std::string> headers;
    const std::string text = drop_invalid_utf8(data);
    // The views below point into text, which therefore has to outlive the loop.
    std::string_view rest = text;
    bool status_line = true;
    while (!rest.empty()) {
        // Lines are cut at the line feed alone; a last line without one is still read.
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (std::exchange(status_line, false))
            continue;
        // The split is at the first colon, so "ST: upnp:rootdevice" gives "st" with the value
        // "upnp:rootdevice".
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

// Runs while SearchSocket initialises its members, so a bad address is reported before a socket is
// created.
in_addr ipv4_of(const std::string& local_ip) {
    const std::optional<in_addr> local = parse_ipv4(local_ip);
    if (!local)
        throw Error("SSDP search: '" + local_ip + "' is not an IPv4 address");
    return *local;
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
    // Declared before socket_ because members are initialised in this order. It serves both as the
    // multicast interface and as the address to bind to.
    in_addr local_;
    Socket socket_;
    // Mirrors the timeout currently set on the socket; wait_at_most relies on the two agreeing.
    std::chrono::microseconds wait_ = LONGEST_WAIT;
    // Large enough for the biggest UDP datagram over IPv4, so no answer is cut off. A Datagram's
    // bytes point in here, which is why the next receive invalidates them.
    std::vector<char> buffer_ = std::vector<char>(65535);
};

// If a step fails and throws, socket_ is already constructed and its destructor closes the
// descriptor.
SearchSocket::SearchSocket(const std::string& local_ip)
    : local_ip_(local_ip), local_(ipv4_of(local_ip)), socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    const int s = socket_.get();
    if (s < 0)
        socket_error("cannot create a socket", local_ip_);
    const int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        socket_error("cannot set address reuse", local_ip_);
    // Without this the kernel would pick the outgoing interface for the group by its routes, and
    // every search could leave by the same one.
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &local_, sizeof local_) != 0)
        socket_error("cannot choose the multicast interface", local_ip_);
    const unsigned char ttl = 2;
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
        socket_error("cannot set the multicast time-to-live", local_ip_);
    sockaddr_in bind_address{};
    bind_address.sin_family = AF_INET;
    bind_address.sin_addr = local_;
    // Port 0 lets the kernel choose a free port. Devices answer to the port the search came from,
    // so the SSDP port itself is not needed.
    bind_address.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&bind_address), sizeof bind_address) != 0)
        socket_error("cannot bind", local_ip_);
    set_receive_timeout(wait_);
}

void SearchSocket::set_receive_timeout(std::chrono::microseconds wait) {
    // Zero would mean no timeout at all.
    const auto us = std::max<std::chrono::microseconds::rep>(wait.count(), 1);
    // The microsecond part must stay below one million, so 1,500,000 becomes 1 s and 500,000 µs,
    // and the usual 400,000 becomes 0 s and 400,000 µs.
    timeval tv{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
    if (setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        socket_error("cannot set the receive timeout", local_ip_);
}

void SearchSocket::wait_at_most(std::chrono::microseconds wait) {
    // Most rounds of a search ask for the same wait, and those need no system call.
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
    // The request has to leave as one whole datagram, so a short count is treated as a failure
    // too.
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
        // A timeout or a signal is an ordinary end of waiting: the search loop then checks its
        // deadline and cancel flag. Any other error ends the search on this interface.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return std::nullopt;
        socket_error("cannot receive", local_ip_);
    }
    char sender_text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender.sin_addr, sender_text, sizeof sender_text);
    // An empty datagram gives an empty view, which SearchAnswers drops for want of a location.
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

    // Held by reference, so the limits must outlive this object.
    const DiscoveryLimits& limits_;
    std::string local_ip_;
    // May hold one location several times, since a device can answer once for each of its search
    // targets.
    std::vector<SSDPResponse> responses_;
    std::unordered_set<std::string> locations_;
    // Counts the distinct locations credited to each sender; a location belongs to the sender that
    // named it first.
    std::unordered_map<std::string, std::size_t> locations_of_sender_;
};

// Keeps a datagram only if it has a non-empty location that admits lets in. The other headers are
// optional and become empty texts. The sender is taken from the socket and not from the headers.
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

// Decides and records in one step, so it must be called once per answer. A new location has to fit
// both its sender's share and the total; with a share of 2, a sender's third new location is
// refused while repeats of its first two still pass. New locations are not held to max_answers, so
// a flood of repeats cannot crowd out a device not yet seen.
bool SearchAnswers::admits(const std::string& location, const std::string& sender) {
    if (locations_.count(location))
        return responses_.size() < limits_.max_answers; // past that a repeat adds nothing needed
    // A sender seen for the first time starts at zero here.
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
    // The socket is already bound, so answers that arrive before the first receive wait in its
    // queue.
    socket.send(ssdp_search_request(limits.search_target));
    using clock = std::chrono::steady_clock;
    // The steady clock keeps the window's length right even if the system time is changed
    // meanwhile.
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(limits.listen_seconds));
    SearchAnswers answers(limits, local_ip);
    // A cancel ends the loop without an error, and what was heard so far is returned. Because one
    // wait lasts at most 0.4 s, a cancel takes effect within about that time.
    for (auto now = clock::now(); now < deadline && !cancel_requested(); now = clock::now()) {
        // The last wait ends with the window, not up to 0.4 s after it.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        // With less than a microsecond left the wait rounds to zero, which set_receive_timeout
        // raises to one microsecond.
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

// Searches run one after another, so the time taken grows with the number of interfaces. The
// interfaces field lists all that were asked for, including those whose search failed.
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
        // The first answer for a location wins, across interfaces and within one, so a device
        // heard on two interfaces keeps the first interface that heard it. The size check comes
        // first so that a full set takes in no more locations.
        for (auto& answer : answers)
            if (seen.size() < limits.max_locations && seen.insert(answer.location).second)
                found.responses.push_back(std::move(answer));
    }
    return found;
}

SSDPDiscovery discover_ssdp() {
    return discover_ssdp_on(get_local_ipv4_addresses());
}

} // namespace upnp
