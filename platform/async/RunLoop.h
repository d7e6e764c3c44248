// A headless main thread: a queue of functions run by whichever thread calls
// runUntil() or drain(). That thread becomes the main thread while it runs
// the loop. Waiting, it sleeps until a post or the time-out wakes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/async/MainThread.h"

namespace platform::async {

class RunLoop final : public MainThread {
 public:
  // The constructing thread is the main thread until another one runs the loop.
  RunLoop();

  void post(std::function<void()> fn) override;
  [[nodiscard]] bool isCurrent() const override;

  // Runs posted functions until `done()` holds (checked after each one) or
  // the time-out passes. Returns whether `done()` held.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Runs what is queued now, without waiting.
  void drain();

 private:
  bool runOne(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::thread::id owner_;
};

}  // namespace platform::async
