/*
 * Answers SSDP searches on one interface from a background thread. The constructor opens the
 * sockets, joins the multicast group and starts the thread last; the thread then waits on the
 * socket and on an eventfd, records each search, wakes the waiting tests and sends the configured
 * replies back to the searcher. The record is shared under a mutex, while the answers and
 * descriptors are set before the thread starts and stay unchanged until it is joined. A separate
 * helper adds addresses to the test network's interface, when the environment says the process
 * runs inside it.
 */
#include "fake_devices.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fake {

namespace {
constexpr const char* kSsdpGroup = "239.255.255.250";
constexpr std::uint16_t kSsdpPort = 1900;

// The extra headers go in just before the closing blank line, so a non-empty value must end its
// lines with a line break of its own; an empty one leaves the head well formed.
std::string answer_datagram(const SsdpResponder::Answer& a) {
    return "HTTP/1.1 200 OK\r\n"
           "CACHE-CONTROL: max-age=1800\r\n"
           "EXT:\r\n"
           "LOCATION: " +
           a.location +
           "\r\n"
           "SERVER: Linux/6 UPnP/1.0 Fake/1.0\r\n"
           "ST: " +
           a.st + "\r\nUSN: " + a.usn + "\r\n" + a.extra_headers + "\r\n";
}
} // namespace

// The mutex guards received alone. It and the condition variable are mutable so that the const
// waiting and reading methods can lock them.
struct SsdpResponder::Impl {
    int fd = -1;
    int wake_fd = -1; // readable once the responder stops, so the loop ends at once
    std::vector<Answer> answers;
    mutable std::mutex mutex;
    mutable std::condition_variable received_cv;
    std::vector<std::string> received;
    std::thread thread;
    int reply_fd = -1; // bound to the reply_from address, when one is given

    void run() {
        // Larger than any UDP payload over IPv4, so no datagram is cut short.
        std::vector<char> buf(65536);
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
            // The timeout only bounds how long a missed wake-up could delay the destructor.
            const int n = ::poll(fds, 2, 100);
            if (n < 0 && errno != EINTR) {
                return;
            }
            // Checked before the socket, so a stop wins over searches still queued. An interrupted
            // poll leaves both revents at zero and falls through to the next round.
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
            if (n <= 0 || (fds[0].revents & POLLIN) == 0) {
                continue;
            }
            sockaddr_in from{};
            socklen_t from_len = sizeof from;
            const auto got = ::recvfrom(fd, buf.data(), buf.size(), 0,
                                        reinterpret_cast<sockaddr*>(&from), &from_len);
            if (got <= 0) {
                continue;
            }
            std::string datagram(buf.data(), static_cast<std::size_t>(got));
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (datagram.rfind("M-SEARCH", 0) != 0) {
                continue; // announcements and our own kind
            }
            {
                // Recorded before any reply goes out, so a client that holds a reply can count on
                // its search being in received(). The lock is released before the waiters are
                // woken and the replies sent.
                std::lock_guard lock(mutex);
                received.push_back(datagram);
            }
            received_cv.notify_all();
            // One datagram for each configured answer, whatever target the search named: the ST it
            // asked for is not looked at.
            for (const auto& a : answers) {
                const std::string reply = answer_datagram(a);
                ::sendto(reply_fd >= 0 ? reply_fd : fd, reply.data(), reply.size(), 0,
                         reinterpret_cast<sockaddr*>(&from), from_len);
            }
        }
    }
};

SsdpResponder::SsdpResponder(std::string bind_address, std::vector<Answer> answers,
                             std::string reply_from)
    : impl_(std::make_unique<Impl>()) {
    impl_->answers = std::move(answers);
    const auto fail = [this](const std::string& what) {
        // The reason is read before the closes below, which may change errno. A constructor that
        // throws does not run its class's destructor, so fd and wake_fd are closed here.
        const std::string reason = what + ": " + std::strerror(errno);
        if (impl_->fd >= 0) {
            ::close(impl_->fd);
        }
        if (impl_->wake_fd >= 0) {
            ::close(impl_->wake_fd);
        }
        throw std::runtime_error("ssdp responder: " + reason);
    };

    in_addr interface_addr{};
    if (::inet_pton(AF_INET, bind_address.c_str(), &interface_addr) != 1) {
        // Malformed text makes inet_pton return 0 without setting errno, so a value is set for the
        // message that fail builds.
        errno = EINVAL;
        fail("bad address " + bind_address);
    }
    impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wake_fd < 0) {
        fail("eventfd");
    }
    impl_->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (impl_->fd < 0) {
        fail("socket");
    }
    // Several responders, and the client under test, share port 1900 in one namespace.
    const int one = 1;
    ::setsockopt(impl_->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(impl_->fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    // Only searches that arrive on our own interface: on Linux a socket bound to the wildcard
    // address otherwise gets the group's traffic from every interface that joined it.
    const int zero = 0;
    ::setsockopt(impl_->fd, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kSsdpPort);
    // On Linux a socket bound to a unicast address would not receive datagrams sent to the group.
    // The interface is chosen by the membership below instead.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(impl_->fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        fail("bind to port 1900");
    }
    ip_mreq membership{};
    ::inet_pton(AF_INET, kSsdpGroup, &membership.imr_multiaddr);
    membership.imr_interface = interface_addr;
    if (::setsockopt(impl_->fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) !=
        0) {
        fail("join " + std::string(kSsdpGroup) + " on " + bind_address);
    }
    if (!reply_from.empty()) {
        impl_->reply_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so these replies leave from a port the kernel picks and not from 1900.
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (impl_->reply_fd < 0 ||
            ::inet_pton(AF_INET, reply_from.c_str(), &source.sin_addr) != 1 ||
            ::bind(impl_->reply_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            fail("bind the reply address " + reply_from);
        }
    }
    // The thread holds a plain pointer to the Impl, which therefore has to outlive it; the
    // destructor's join sees to that.
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

// The write makes wake_fd readable and ends the poll at once. Descriptors are closed only after
// the join, since the loop may still be using them.
SsdpResponder::~SsdpResponder() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(impl_->wake_fd, &one, sizeof one);
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
    ::close(impl_->fd);
    ::close(impl_->wake_fd);
    if (impl_->reply_fd >= 0) {
        ::close(impl_->reply_fd);
    }
}

bool add_lab_address(const std::string& address) {
    const char* inside = std::getenv("TOVALIS_NETNS");
    if (inside == nullptr || std::string(inside) != "1") {
        return false; // never touch the machine's own interfaces
    }
    // Adding an address that is already there fails, so the second half then looks for it on the
    // interface, and a repeated call still returns true. The space before and the slash after the
    // address keep a longer one that contains it from matching.
    const std::string command = "ip addr add " + address +
                                "/24 dev v0 2>/dev/null || ip addr show dev v0 | grep -q ' " +
                                address + "/'";
    return std::system(command.c_str()) == 0;
}

std::vector<std::string> SsdpResponder::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

bool SsdpResponder::wait_for_search(std::chrono::milliseconds timeout) const {
    return wait_for_searches(1, timeout);
}

// Counts the searches since the responder started, not since this call: if enough have already
// come it returns at once. False means the time ran out first.
bool SsdpResponder::wait_for_searches(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->received_cv.wait_for(lock, timeout,
                                       [&] { return impl_->received.size() >= count; });
}

} // namespace fake
