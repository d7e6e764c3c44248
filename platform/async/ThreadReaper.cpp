#include "platform/async/ThreadReaper.h"

#include <utility>

namespace platform::async {

ThreadReaper::~ThreadReaper() { stopAndJoinAll(); }

void ThreadReaper::start(std::function<void()> body, std::stop_source stop) {
  std::lock_guard lock(mutex_);
  joinFinishedLocked();
  auto& entry = entries_.emplace_back();
  entry.stop = std::move(stop);
  try {
    entry.thread = std::thread([this, &entry, body = std::move(body)]() mutable {
      body();
      body = nullptr;
      std::lock_guard lock(mutex_);
      entry.finished = true;
      ended_.notify_all();
    });
  } catch (...) {
    // Without a thread the entry would never finish, and joinAll would wait forever.
    entries_.pop_back();
    throw;
  }
  // A stopAndJoinAll waiting now must see the new thread and stop it too.
  ended_.notify_all();
}

void ThreadReaper::joinAll() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] {
    for (const auto& entry : entries_) {
      if (!entry.finished) return false;
    }
    return true;
  });
  joinFinishedLocked();
}

void ThreadReaper::stopAndJoinAll() {
  std::unique_lock lock(mutex_);
  // Threads may start further threads while they wind down: those are
  // asked to stop as well, on every wake until all have ended.
  ended_.wait(lock, [this] {
    bool allFinished = true;
    for (auto& entry : entries_) {
      if (entry.finished) continue;
      entry.stop.request_stop();
      allFinished = false;
    }
    return allFinished;
  });
  joinFinishedLocked();
}

std::size_t ThreadReaper::unjoinedCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void ThreadReaper::joinFinishedLocked() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->finished) {
      it->thread.join();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace platform::async
