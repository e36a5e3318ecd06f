#pragma once

// HTTP client handles kept between exchanges, so that the next request to the same device goes
// over the connection the last one left open (HTTP/1.1 keep-alive) instead of a new one. A
// renderer is polled with two requests every second; a new connection for each of them cost
// about as much CPU again as the exchange itself, on both ends.
//
// A handle is only ever in one thread's hands: it leaves the pool when a thread takes it and
// comes back when that thread is done with it. libcurl keeps a handle's live connections across
// a reset of its options, and checks a kept connection before it reuses it; a request sent on
// a kept connection that the device closed meanwhile is sent again on a new one.

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace upnp::detail {

// Idle handles kept at most, over all devices: about one for each request that runs at once
// (a poll, a folder load, a few covers). Each holds at most MAX_CONNECTIONS_PER_HANDLE sockets.
inline constexpr std::size_t MAX_IDLE_HANDLES = 8;
inline constexpr long MAX_CONNECTIONS_PER_HANDLE = 2;
// A handle left idle this long is closed the next time the pool is used: its device has most
// likely closed the connection by then, and the socket is not worth holding.
inline constexpr int IDLE_HANDLE_SECONDS = 60;

// One handle for exchanges with an origin ("http://host:port"): an idle one that talked to it
// before, else a new one. Unless keep() is called, the handle is closed at the end of the scope
// with its connections; after keep() it goes back to the pool with its options reset.
class PooledHandle {
  public:
    explicit PooledHandle(std::string origin); // throws upnp::Error when curl has no handle
    ~PooledHandle();
    PooledHandle(const PooledHandle&) = delete;
    PooledHandle& operator=(const PooledHandle&) = delete;

    CURL* get() const { return handle_; }
    // The exchange ended as HTTP allows: the connection may serve the next request.
    void keep() { keep_ = true; }

  private:
    std::string origin_;
    CURL* handle_ = nullptr;
    bool keep_ = false;
};

// Idle handles in the pool now (for tests).
std::size_t idle_handles();
// Closes every idle handle and its connections (for tests).
void close_idle_handles();

} // namespace upnp::detail
