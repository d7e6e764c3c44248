// A real HTTP or HTTPS server on 127.0.0.1 for the URL session's tests. It
// records every request it reads and the connection it came on, and lets a
// handler hold its reply back until the test releases it (or the server
// shuts down), which is how a stalled service is played.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform::http::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {
    server_->set_keep_alive_max_count(1000);
    server_->set_tcp_nodelay(true);
    // Each connection is one task of the server's queue; its end is counted,
    // so that a test can wait for the server to have closed a connection.
    server_->new_task_queue = [this] { return new CountingQueue(*this); };
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mutex_);
      peers_.insert(request.remote_addr + ":" + std::to_string(request.remote_port));
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }

  // Registers a handler for METHOD and path pattern that records the request
  // (with its body) before it runs. Call before start().
  void on(const std::string& method, const std::string& pattern, httplib::Server::Handler handler) {
    auto recording = [this, handler = std::move(handler)](const httplib::Request& request,
                                                          httplib::Response& response) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.method, request.path, request.headers, request.body});
      }
      handler(request, response);
    };
    if (method == "GET") {
      server_->Get(pattern, recording);
    } else if (method == "POST") {
      server_->Post(pattern, recording);
    } else if (method == "PUT") {
      server_->Put(pattern, recording);
    } else if (method == "PATCH") {
      server_->Patch(pattern, recording);
    } else if (method == "DELETE") {
      server_->Delete(pattern, recording);
    } else {
      throw std::invalid_argument(method);
    }
  }

  ~LoopbackServer() {
    release();
    server_->stop();
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // How long the server keeps an idle connection open (whole seconds).
  void closeIdleConnectionsAfter(std::chrono::seconds idle) {
    server_->set_keep_alive_timeout(static_cast<time_t>(idle.count()));
  }

  void start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
      throw std::runtime_error("cannot bind the loopback server");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The port is bound already; the server answers once it runs.
    for (int waited = 0; !server_->is_running(); ++waited) {
      if (waited == 10000) throw std::runtime_error("the loopback server does not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int port() const { return port_; }

  // "http://127.0.0.1:PORT" + path (or https:// for a TLS server).
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Distinct client connections (remote address and port) seen so far.
  std::size_t connectionCount() const {
    std::lock_guard lock(mutex_);
    return peers_.size();
  }

  // Waits until the server has closed `count` connections (at most `limit`).
  bool waitUntilClosed(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return heldChanged_.wait_for(lock, limit, [&] { return closed_ >= count; });
  }

  // Blocks the calling handler until release() or the server's end, or at
  // most `limit`, so that a failing test still ends.
  void holdReply(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    ++held_;
    heldChanged_.notify_all();
    heldChanged_.wait_for(lock, limit, [this] { return released_; });
  }

  // Waits until `count` handlers are holding their replies.
  bool waitUntilHeld(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return heldChanged_.wait_for(lock, limit, [&] { return held_ >= count; });
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    heldChanged_.notify_all();
  }

 private:
  // The server's own thread pool, counting the connections it has ended.
  class CountingQueue final : public httplib::TaskQueue {
   public:
    explicit CountingQueue(LoopbackServer& owner) : owner_(owner), pool_(CPPHTTPLIB_THREAD_POOL_COUNT) {}
    void enqueue(std::function<void()> fn) override {
      pool_.enqueue([this, fn = std::move(fn)] {
        fn();
        std::lock_guard lock(owner_.mutex_);
        ++owner_.closed_;
        owner_.heldChanged_.notify_all();
      });
    }
    void shutdown() override { pool_.shutdown(); }

   private:
    LoopbackServer& owner_;
    httplib::ThreadPool pool_;
  };

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable heldChanged_;
  std::size_t closed_ = 0;
  std::vector<RecordedRequest> requests_;
  std::set<std::string> peers_;
  int held_ = 0;
  bool released_ = false;
};

// A bare TCP server on 127.0.0.1 for what httplib hides or will not send:
// it serves one connection, captures the request head and body exactly as
// they arrived and answers with the given bytes, then closes.
class RawServer {
 public:
  explicit RawServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot start the raw server");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serveOne(); });
  }

  ~RawServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The bytes received before the reply went out.
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serveOne() {
    int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) {
      return;
    }
    timeval limit{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string bytes;
    char buffer[4096];
    for (;;) {
      auto end = bytes.find("\r\n\r\n");
      if (end != std::string::npos && bytes.size() >= end + 4 + contentLength(bytes.substr(0, end))) {
        break;
      }
      ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) {
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      received_ = bytes;
    }
    ::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    ::shutdown(connection, SHUT_RDWR);
    ::close(connection);
  }

  static std::size_t contentLength(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
  }

  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string received_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
inline int closedLoopbackPort() {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot probe a loopback port");
  }
  ::close(socket);
  return ntohs(address.sin_port);
}

}  // namespace platform::http::testing
