/*
 * Runs posted functions one at a time on whichever thread calls runUntil() or drain(), both
 * through runOne(). One mutex guards the queue and the owner, but it is released around the
 * caller's code, so a posted function or `done()` may itself call post() or isCurrent().
 */
#include "platform/async/RunLoop.h"

namespace platform::async {

RunLoop::RunLoop() : owner_(std::this_thread::get_id()) {}

void RunLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  wake_.notify_all();
}

bool RunLoop::isCurrent() const {
  std::lock_guard lock(mutex_);
  return owner_ == std::this_thread::get_id();
}

bool RunLoop::runOne(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until) {
  // The predicate is tested before the deadline, so a queued function still runs when `until` has
  // passed, as in drain().
  if (!wake_.wait_until(lock, until, [&] { return !queue_.empty(); })) return false;
  auto fn = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  fn();
  lock.lock();
  return true;
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  owner_ = std::this_thread::get_id();
  for (;;) {
    lock.unlock();
    const bool finished = done();
    lock.lock();
    if (finished) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    runOne(lock, until);
  }
}

void RunLoop::drain() {
  std::unique_lock lock(mutex_);
  owner_ = std::this_thread::get_id();
  while (!queue_.empty()) runOne(lock, std::chrono::steady_clock::now());
}

}  // namespace platform::async
