// A sleep that a stop ends early, for operations in tests that must block
// until they are stopped (or run their course when nobody stops them).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace testing_support {

// Sleeps for `duration` or until a stop is requested. Returns false when stopped.
inline bool sleepFor(std::chrono::nanoseconds duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace testing_support
