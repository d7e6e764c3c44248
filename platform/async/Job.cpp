#include "platform/async/Job.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace platform::async {
namespace {

// Every job thread that has not been joined yet. A finished thread stays
// here until the next spawn or join reaps it.
class Registry {
 public:
  void spawn(std::stop_source stop, std::function<void(std::stop_token)> body) {
    std::lock_guard lock(mutex_);
    reapFinishedLocked();
    auto& entry = entries_.emplace_back();
    entry.stop = stop;
    try {
      entry.thread = std::thread([this, &entry, stop, body = std::move(body)]() mutable {
        body(stop.get_token());
        body = nullptr;  // release captures before the job counts as ended
        std::lock_guard lock(mutex_);
        entry.finished = true;
        ended_.notify_all();
      });
    } catch (...) {
      // No thread could be made: forget the entry, or joining would wait for it forever.
      entries_.pop_back();
      throw;
    }
  }

  void joinAll(bool requestStop) {
    std::unique_lock lock(mutex_);
    // Jobs may start further jobs while they wind down; wait for all, and
    // stop those too.
    ended_.wait(lock, [&] {
      bool allFinished = true;
      for (auto& entry : entries_) {
        if (entry.finished) continue;
        if (requestStop) entry.stop.request_stop();
        allFinished = false;
      }
      return allFinished;
    });
    reapFinishedLocked();
  }

  ~Registry() { joinAll(true); }

 private:
  struct Entry {
    std::thread thread;
    std::stop_source stop;
    bool finished = false;
  };

  void reapFinishedLocked() {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->finished) {
        it->thread.join();
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ended_;
  std::list<Entry> entries_;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void detail::spawn(std::stop_source stop, std::function<void(std::stop_token)> body) {
  registry().spawn(std::move(stop), std::move(body));
}

void stopAndJoinAllJobs() { registry().joinAll(true); }
void waitForAllJobs() { registry().joinAll(false); }

}  // namespace platform::async
