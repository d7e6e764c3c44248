// The server's task queue: every accepted connection runs on a thread of its
// own, so that a slow or delayed request never holds up another, and gets the
// next number of the count it is given (1 for the first).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <httplib.h>

#include "platform/async/ThreadReaper.h"

namespace standin::detail {

class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::atomic<std::uint64_t>& accepted) : accepted_(accepted) {}

  void enqueue(std::function<void()> serveConnection) override;
  // Waits for every connection's thread to end.
  void shutdown() override;

  // The number of the connection the calling thread serves (0 off them).
  [[nodiscard]] static std::uint64_t current();

 private:
  std::atomic<std::uint64_t>& accepted_;
  platform::async::ThreadReaper threads_;
};

// Ends the connections to local `port` that are still open: the server would
// keep idle ones for their keep-alive time before their threads end.
void shutDownOpenConnections(int port);

}  // namespace standin::detail
