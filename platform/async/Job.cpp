#include "platform/async/Job.h"

#include <condition_variable>
#include <mutex>

#include "platform/async/ThreadReaper.h"

namespace platform::async {
namespace {

// Every job thread that has not been joined yet; the process joins them all
// at static destruction at the latest.
ThreadReaper& jobThreads() {
  static ThreadReaper instance;
  return instance;
}

}  // namespace

void detail::spawn(std::stop_source stop, std::function<void(std::stop_token)> body) {
  auto token = stop.get_token();
  jobThreads().start([body = std::move(body), token] { body(token); }, std::move(stop));
}

bool sleepFor(std::chrono::nanoseconds duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

void joinAllJobs() { jobThreads().stopAndJoinAll(); }
void waitForAllJobs() { jobThreads().joinAll(); }

}  // namespace platform::async
