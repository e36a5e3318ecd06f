/*
 * Plays both ends of raw HTTP exchanges over IPv4 sockets. The publisher opens its listening
 * socket in the constructor and serves it from one thread, which cuts incoming bytes into request
 * heads, records them and replies with the scripted answer; a mutex guards the script, the record
 * and the stop flag, which the test's thread shares. The client side connects from a chosen source
 * address, sends the bytes as given and reads until an answer is complete or a deadline passes.
 * Both ways of sending use the same connect, send and read helpers, and report a missing answer as
 * empty text or status 0.
 */
#include "fake_events.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace fake {

namespace {

// Takes numeric IPv4 text; a host name throws. Port 0 leaves the choice of port to the kernel when
// the result is bound.
sockaddr_in address_of(const std::string& address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + address);
    return a;
}

// Returns a connected descriptor that the caller must close, or -1. Binding before connecting
// fixes the source address the peer sees.
int connected_socket(const std::string& address, int port, const std::string& source) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = address_of(source, 0);
    const sockaddr_in to = address_of(address, port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // One call may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed connection into an error return; otherwise SIGPIPE could end the whole test
        // process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// True once `text` holds a whole answer: its head and as many body bytes as it announces.
bool complete_answer(const std::string& text) {
    const auto head_end = text.find("\r\n\r\n");
    if (head_end == std::string::npos)
        return false;
    std::string head = text.substr(0, head_end);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The head was lowered so that the header matches in any case, and the leading line break
    // keeps it from matching inside another header's name. The pattern is 17 characters long,
    // which is where the number starts. With the head ending at 40 and a length of 5, the answer
    // is whole at 40 + 4 + 5 = 49 bytes. No such header counts as an empty body.
    const auto length_at = head.find("\r\ncontent-length:");
    const std::size_t length =
        length_at == std::string::npos ? 0 : std::stoul(head.substr(length_at + 17));
    return text.size() >= head_end + 4 + length;
}

// Reads until a whole answer, the peer's close, or the deadline.
std::string read_answer(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string received;
    char buffer[4096];
    while (!complete_answer(received)) {
        // Worked out again on each round, so a peer that sends a byte now and then cannot stretch
        // the wait past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    // May be a partial answer or empty; callers that need a whole one check again with
    // complete_answer.
    return received;
}

} // namespace

FakePublisher::FakePublisher(std::string bind_address) : address_(std::move(bind_address)) {
    answer_ = "HTTP/1.1 200 OK\r\nSID: uuid:fake-1\r\nTIMEOUT: Second-1800\r\n"
              "Content-Length: 0\r\n\r\n";
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = address_of(address_, 0);
    socklen_t length = sizeof a;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        throw std::runtime_error("the fake publisher cannot listen");
    // The bind asked for port 0, so the real port is known only from what getsockname wrote back
    // into the address.
    port_ = ntohs(a.sin_port);
    // Started last, when the descriptor, the port and the first answer are in place for serve to
    // use. Clients can already connect by then, since the socket is listening.
    thread_ = std::thread([this] { serve(); });
}

// The thread must be joined before its listening socket is closed. The join waits for a connection
// being served to close or fall silent, as the flag is read only between connections.
FakePublisher::~FakePublisher() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    thread_.join();
    ::close(listen_fd_);
}

std::string FakePublisher::event_url() const {
    return "http://" + address_ + ":" + std::to_string(port_) + "/evt";
}

void FakePublisher::set_answer(std::string response) {
    const std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(response);
}

// Hands out a copy made under the lock, so the caller can walk it while the thread records more.
std::vector<std::string> FakePublisher::requests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// One connection at a time, each served until its client closes it or stays silent a while:
// the exchanges under test come one after another.
void FakePublisher::serve() {
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        pollfd ready{listen_fd_, POLLIN, 0};
        // The 50 ms limit is what lets an idle thread come back and see the stop flag.
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            answer_connection(fd);
            ::close(fd);
        }
    }
}

// Bytes gather in pending across reads, so a head split over two packets is found whole and two
// heads in one packet are answered in turn. A blank line ends a request: whatever follows it
// counts as the start of the next one.
void FakePublisher::answer_connection(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 200) <= 0)
            return; // silent: the client keeps it for later, another may be waiting
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (auto end = pending.find("\r\n\r\n"); end != std::string::npos;
             end = pending.find("\r\n\r\n")) {
            // The answer is copied in the same locked step that records the request, then sent
            // with the lock released, so a slow client does not block set_answer or requests.
            std::string answer;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(pending.substr(0, end + 4));
                answer = answer_;
            }
            pending.erase(0, end + 4);
            if (!send_all(fd, answer))
                return;
        }
    }
}

std::string send_raw(const std::string& address, int port, const std::string& bytes,
                     const std::string& source_address, std::chrono::milliseconds wait) {
    // Fixed before connecting and shared by both reads below, so the second read gets only the
    // time that is left.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const int fd = connected_socket(address, port, source_address);
    if (fd < 0)
        return {};
    std::string answer = send_all(fd, bytes) ? read_answer(fd, deadline) : std::string();
    if (answer.empty()) // the server may have answered before the whole request was sent
        answer = read_answer(fd, deadline);
    ::close(fd);
    return answer;
}

KeepAliveClient::KeepAliveClient(std::string address, int port)
    : address_(std::move(address)), port_(port) {}

KeepAliveClient::~KeepAliveClient() {
    if (fd_ >= 0)
        ::close(fd_);
}

// A kept connection may have been closed by the server since the last request, which shows only
// when it is used. That case gets a second attempt on a fresh connection.
int KeepAliveClient::send(const std::string& request) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool reused = fd_ >= 0;
        if (!reused)
            fd_ = connected_socket(address_, port_, "127.0.0.1");
        if (fd_ < 0)
            return 0;
        const std::string answer =
            send_all(fd_, request)
                ? read_answer(fd_, std::chrono::steady_clock::now() + std::chrono::seconds(5))
                : std::string();
        // After a partial answer the connection cannot be kept: late bytes would be read as the
        // start of the next answer.
        if (!complete_answer(answer) || answer.find("Connection: close") != std::string::npos) {
            ::close(fd_);
            fd_ = -1;
        }
        // Retries only when a reused connection brought no byte at all. A fresh connection that
        // stays empty gives 0 at once.
        if (!answer.empty() || !reused)
            return status_of(answer);
    }
    return 0;
}

int status_of(const std::string& answer) {
    // In "HTTP/1.1 200 OK" the code sits at positions 9 to 11, so 12 characters are the least that
    // can hold it. Text there that is not a number also gives 0.
    if (!answer.starts_with("HTTP/1.") || answer.size() < 12)
        return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

} // namespace fake
