// Threads that end on their own and are waited for at the end: each body runs
// on a thread of its own; a thread that has finished is joined when the next
// one starts (so finished threads never pile up), and joinAll() waits for the
// rest. The job registry and the stand-in service's connection threads use it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace platform::async {

class ThreadReaper {
 public:
  ThreadReaper() = default;
  // Requests stop of every thread and joins them all, as stopAndJoinAll().
  ~ThreadReaper();
  ThreadReaper(const ThreadReaper&) = delete;
  ThreadReaper& operator=(const ThreadReaper&) = delete;

  // Runs `body` on a new thread. `stop` is the stop source that
  // stopAndJoinAll() and the destructor signal (none by default). What `body` captures is
  // released before the thread counts as finished. `body` must not throw.
  // Throws std::system_error when no thread can be made; nothing is kept then.
  void start(std::function<void()> body, std::stop_source stop = std::stop_source(std::nostopstate));

  // Waits until every thread has finished, also those that threads start
  // while winding down, and joins them. Never call it from one of the threads.
  void joinAll();
  void stopAndJoinAll();

  // Threads started and not joined yet (finished or not).
  [[nodiscard]] std::size_t unjoinedCount() const;

 private:
  struct Entry {
    std::thread thread;
    std::stop_source stop;
    bool finished = false;
  };

  void joinFinishedLocked();

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::list<Entry> entries_;
};

}  // namespace platform::async
