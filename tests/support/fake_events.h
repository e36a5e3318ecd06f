#pragma once

// The event side of a fake renderer, on raw sockets (cpp-httplib knows no SUBSCRIBE): a GENA
// publisher that records every request's bytes exactly and answers from a script, and a client
// that sends any bytes to the tests' event server from a chosen loopback address.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake {

class FakePublisher {
  public:
    explicit FakePublisher(std::string bind_address = "127.0.0.1");
    ~FakePublisher();
    FakePublisher(const FakePublisher&) = delete;
    FakePublisher& operator=(const FakePublisher&) = delete;

    // "http://127.0.0.1:PORT/evt".
    std::string event_url() const;
    // Every answer from now on: a whole response, head and body ("HTTP/1.1 200 OK\r\n...").
    void set_answer(std::string response);
    // Each request's head as received, "\r\n\r\n" included, in order.
    std::vector<std::string> requests() const;

  private:
    void serve();
    void answer_connection(int fd);

    int listen_fd_ = -1;
    int port_ = 0;
    std::string address_;
    mutable std::mutex mutex_;
    std::string answer_;
    std::vector<std::string> requests_;
    bool stopping_ = false;
    std::thread thread_;
};

// Sends `bytes` to address:port from source_address, then reads the answer until the server
// closes the connection or `wait` passes. Returns what came back; "" when the server closed the
// connection without a byte (or refused it).
std::string send_raw(const std::string& address, int port, const std::string& bytes,
                     const std::string& source_address = "127.0.0.1",
                     std::chrono::milliseconds wait = std::chrono::seconds(5));

// A client that keeps one connection open and sends requests on it one after another, each
// answered before the next ("Connection: keep-alive" requests); opens a fresh connection when
// the server closed the last one. For floods.
class KeepAliveClient {
  public:
    KeepAliveClient(std::string address, int port);
    ~KeepAliveClient();
    KeepAliveClient(const KeepAliveClient&) = delete;
    KeepAliveClient& operator=(const KeepAliveClient&) = delete;
    // The answer's status code, 0 when none came.
    int send(const std::string& request);

  private:
    std::string address_;
    int port_;
    int fd_ = -1;
};

// The status code of an HTTP answer's first line; 0 when there is none.
int status_of(const std::string& answer);

} // namespace fake
