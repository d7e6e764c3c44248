/*
 * Gives each connection its own thread and number, and can end open connections by port. The
 * number lives in a thread-local variable, so code running on the connection's thread can ask for
 * it through current().
 */
#include "standins/velkor/detail/ConnectionThreads.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <exception>
#include <filesystem>
#include <string>

namespace standin::detail {
namespace {

thread_local std::uint64_t currentConnection = 0;

// The port of a socket's own or peer address, or -1.
int socketPort(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  int rc = peer ? getpeername(fd, raw, &length) : getsockname(fd, raw, &length);
  if (rc != 0) return -1;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return -1;
}

}  // namespace

void ConnectionThreads::enqueue(std::function<void()> serveConnection) {
  // fetch_add returns the old count, so the first connection gets 1 and 0 stays free for other
  // threads.
  std::uint64_t number = accepted_.fetch_add(1) + 1;
  threads_.start([serveConnection = std::move(serveConnection), number] {
    currentConnection = number;
    serveConnection();
  });
}

void ConnectionThreads::shutdown() { threads_.joinAll(); }

std::uint64_t ConnectionThreads::current() { return currentConnection; }

void shutDownOpenConnections(int port) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    // A listening socket has the same local port but no peer, so it is left alone. shutdown ends
    // the traffic without closing the descriptor.
    if (socketPort(fd, false) == port && socketPort(fd, true) > 0) ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace standin::detail
