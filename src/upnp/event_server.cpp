#include "upnp/event_server.h"

#include "upnp/error.h"
#include "upnp/event_delivery.h"
#include "upnp/log.h"
#include "upnp/text.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <utility>

namespace upnp {

namespace {

// How often the serving loop looks at its deadlines and at a request to stop.
constexpr int SERVE_TICK_MS = 100;

std::optional<in_addr> ipv4_of(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address;
}

// Bodies of the refusals are empty: the status says it all, and nothing is spent on them.
MHD_Result answer(MHD_Connection* connection, unsigned status) {
    MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (!response)
        return MHD_NO;
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "NOTIFY");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

std::string_view header(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? trim_space(value) : std::string_view();
}

// A request while its headers are checked and its body arrives.
struct Request {
    std::string sid;
    std::uint32_t seq = 0;
    std::string body;
    detail::EventDelivery::Peer peer = 0;
    detail::EventDelivery::Admission admission = detail::EventDelivery::Admission::Refused;
};

} // namespace

struct EventServer::State {
    State(Callback on_event, const EventServerLimits& limits)
        : limits(limits), delivery(std::move(on_event), limits) {}

    EventServerLimits limits;
    detail::EventDelivery delivery;
    std::string address;
    int port = 0;
    MHD_Daemon* daemon = nullptr;

    // Only the serving thread touches these (MHD calls back on the thread that runs it).
    struct Open {
        int fd;
        std::chrono::steady_clock::time_point deadline;
        bool cut = false;
    };
    std::map<MHD_Connection*, Open> open;

    std::atomic<bool> stop_serving{false};
    int wake_fd = -1; // written to stop: the serving loop then returns at once
    std::thread server;

    unsigned check_headers(MHD_Connection* connection, const char* method, Request& request);
    MHD_Result handle(MHD_Connection* connection, const char* method, const char* data,
                      std::size_t* size, void** context);
    unsigned accept_event(Request& request);
    void serve();
    void cut_overdue_connections();
};

namespace {

in_addr_t peer_of(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr || info->client_addr->sa_family != AF_INET)
        return INADDR_NONE;
    return reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr.s_addr;
}

extern "C" MHD_Result on_accept(void* user, const sockaddr* address, socklen_t length) {
    if (!address || length < static_cast<socklen_t>(sizeof(sockaddr_in)) ||
        address->sa_family != AF_INET)
        return MHD_NO;
    return static_cast<EventServer::State*>(user)->delivery.peer_allowed(
               reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr)
               ? MHD_YES
               : MHD_NO;
}

extern "C" MHD_Result on_request(void* user, MHD_Connection* connection, const char*,
                                 const char* method, const char*, const char* data,
                                 std::size_t* size, void** context) {
    try {
        return static_cast<EventServer::State*>(user)->handle(connection, method, data, size,
                                                              context);
    } catch (...) { // nothing may unwind through the server's C frames
        return MHD_NO;
    }
}

extern "C" void on_completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    delete static_cast<Request*>(*context);
    *context = nullptr;
}

extern "C" void on_connection(void* user, MHD_Connection* connection, void**,
                              MHD_ConnectionNotificationCode code) {
    auto* state = static_cast<EventServer::State*>(user);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        state->open.erase(connection);
        return;
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info)
        return;
    try {
        state->open[connection] = {info->connect_fd, std::chrono::steady_clock::now() +
                                                         state->limits.max_connection_time};
    } catch (...) {
        (void)::shutdown(info->connect_fd, SHUT_RDWR); // not watched, so not kept
    }
}

} // namespace

// 0 when the request may go on; else the status that refuses it. The UPnP Device Architecture
// wants 400 for a missing NT or NTS and 412 for a wrong one or a SID not held.
unsigned EventServer::State::check_headers(MHD_Connection* connection, const char* method,
                                           Request& request) {
    if (std::strcmp(method, "NOTIFY") != 0)
        return MHD_HTTP_METHOD_NOT_ALLOWED;
    const std::string_view nt = header(connection, "NT");
    const std::string_view nts = header(connection, "NTS");
    if (nt.empty() || nts.empty())
        return MHD_HTTP_BAD_REQUEST;
    const auto seq = read_integer(header(connection, "SEQ"));
    if (!seq || *seq < 0 || *seq > UINT32_MAX)
        return MHD_HTTP_BAD_REQUEST;
    request.seq = static_cast<std::uint32_t>(*seq);
    request.sid = std::string(header(connection, "SID"));
    request.peer = peer_of(connection);
    request.admission = delivery.admit(request.sid, request.peer, request.seq);
    if (nt != "upnp:event" || nts != "upnp:propchange" ||
        request.admission == detail::EventDelivery::Admission::Refused)
        return MHD_HTTP_PRECONDITION_FAILED;
    const std::string_view length = header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length.empty()) {
        const auto announced = read_integer(length);
        if (!announced || *announced < 0 ||
            static_cast<std::uint64_t>(*announced) > limits.max_body_bytes)
            return MHD_HTTP_CONTENT_TOO_LARGE;
        request.body.reserve(static_cast<std::size_t>(*announced));
    }
    return 0;
}

MHD_Result EventServer::State::handle(MHD_Connection* connection, const char* method,
                                      const char* data, std::size_t* size, void** context) {
    auto* request = static_cast<Request*>(*context);
    if (!request) { // the headers are in; the body, if any, comes in later calls
        auto fresh = std::make_unique<Request>();
        if (const unsigned refusal = check_headers(connection, method, *fresh))
            return answer(connection, refusal);
        *context = fresh.release();
        return MHD_YES;
    }
    if (*size > 0) {
        // A chunked body announces no length: it is cut off here, and the connection with it.
        if (*size > limits.max_body_bytes - request->body.size())
            return MHD_NO;
        request->body.append(data, *size);
        *size = 0;
        return MHD_YES;
    }
    return answer(connection, accept_event(*request));
}

// A body that is not a readable property set changes nothing and is answered 400; an event
// that finds the queue full is dropped, but the renderer did nothing wrong.
unsigned EventServer::State::accept_event(Request& request) {
    Event event{std::move(request.sid), request.seq, {}};
    try {
        event.changes = read_property_set(request.body);
    } catch (const Error& e) {
        log_line(LogArea::Renderer, LogLevel::Warning, [&] {
            return "An event for " + device_text(event.sid, MAX_VALUE_BYTES) +
                   " was refused: " + e.what();
        });
        return MHD_HTTP_BAD_REQUEST;
    }
    delivery.accept(std::move(event), request.peer, request.admission);
    return MHD_HTTP_OK;
}

void EventServer::State::serve() {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
    const int epoll_fd = info ? info->epoll_fd : -1;
    while (!stop_serving.load(std::memory_order_acquire)) {
        // The server has work left over (a connection with more to read than its buffer took)
        // when it asks to be run again at once: the epoll descriptor would not say so.
        MHD_UNSIGNED_LONG_LONG wait_ms = SERVE_TICK_MS;
        if (MHD_get_timeout(daemon, &wait_ms) != MHD_YES || wait_ms > SERVE_TICK_MS)
            wait_ms = SERVE_TICK_MS;
        pollfd ready[2] = {{wake_fd, POLLIN, 0}, {epoll_fd, POLLIN, 0}};
        (void)::poll(ready, epoll_fd >= 0 ? 2 : 1, static_cast<int>(wait_ms));
        MHD_run(daemon);
        cut_overdue_connections();
    }
    // On this thread, as every other call into the daemon: it closes every connection now, and
    // the listening socket.
    MHD_stop_daemon(daemon);
    daemon = nullptr;
}

// The server's own idle timeout lets a client that sends a byte now and then hold a connection
// for good; this bounds each connection's whole life. A socket shut down here is one the server
// still holds (it is forgotten before it is closed), and the server then closes it itself.
void EventServer::State::cut_overdue_connections() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [connection, watched] : open)
        if (!watched.cut && now >= watched.deadline) {
            (void)::shutdown(watched.fd, SHUT_RDWR);
            watched.cut = true;
        }
}

namespace {

// The listening socket, made here rather than by the server so that it is bound to one address
// and its port is known.
int listening_socket(const std::string& address, int& port) {
    const auto ip = ipv4_of(address);
    if (!ip || ip->s_addr == htonl(INADDR_ANY))
        throw Error("Cannot listen for renderer events on '" +
                    device_text(address, MAX_VALUE_BYTES) + "': not one IPv4 address");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr = *ip;
    socklen_t length = sizeof bound;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        const std::string reason = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        throw Error("Cannot listen for renderer events on " + address + ": " + reason);
    }
    port = ntohs(bound.sin_port);
    return fd;
}

} // namespace

EventServer::EventServer(const std::string& address, Callback on_event, EventServerLimits limits)
    : state_(std::make_unique<State>(std::move(on_event), limits)) {
    State& state = *state_;
    state.address = address;
    const int fd = listening_socket(address, state.port);
    state.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state.wake_fd < 0) {
        ::close(fd);
        throw Error("Cannot listen for renderer events on " + address + ": no wake-up descriptor");
    }
    const auto idle_seconds = static_cast<unsigned>(
        std::max<long long>(1, (limits.max_connection_time.count() + 999) / 1000));
    state.daemon = MHD_start_daemon(
        MHD_USE_EPOLL, 0, on_accept, &state, on_request, &state, MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_CONNECTION_LIMIT, limits.max_connections, MHD_OPTION_CONNECTION_TIMEOUT,
        idle_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.max_connection_memory,
        MHD_OPTION_NOTIFY_COMPLETED, on_completed, &state, MHD_OPTION_NOTIFY_CONNECTION,
        on_connection, &state, MHD_OPTION_END);
    if (!state.daemon) {
        ::close(fd);
        ::close(state.wake_fd);
        throw Error("Cannot listen for renderer events on " + address +
                    ": the HTTP server did not start");
    }
    state.server = std::thread([&state] { state.serve(); });
}

EventServer::~EventServer() {
    stop();
}

int EventServer::port() const {
    return state_->port;
}

std::string EventServer::callback_url() const {
    return "http://" + state_->address + ":" + std::to_string(state_->port) + "/event";
}

namespace {

detail::EventDelivery::Peer peer_address_of(const std::string& text) {
    const auto peer = ipv4_of(text);
    if (!peer)
        throw Error("Cannot take events from '" + device_text(text, MAX_VALUE_BYTES) +
                    "': not an IPv4 address");
    return peer->s_addr;
}

} // namespace

void EventServer::expect_subscription(const std::string& peer_address) {
    state_->delivery.expect(peer_address_of(peer_address));
}

void EventServer::add_subscription(const std::string& sid, const std::string& peer_address) {
    state_->delivery.add(sid, peer_address_of(peer_address));
}

void EventServer::remove_subscription(const std::string& sid) {
    state_->delivery.remove(sid);
}

std::uint64_t EventServer::dropped_events() const {
    return state_->delivery.dropped();
}

void EventServer::stop() {
    State& state = *state_;
    state.stop_serving.store(true, std::memory_order_release);
    if (state.server.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(state.wake_fd, &one, sizeof one);
        state.server.join();
        ::close(state.wake_fd);
    }
    state.delivery.stop();
}

} // namespace upnp
