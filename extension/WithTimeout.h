// Races an operation against a timer: the first to finish decides.
#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "platform/http/URLError.h"

namespace velkor {

// Runs `operation(stop)` on a thread of its own and waits at most `seconds`
// (converted to whole nanoseconds). The operation's value or error is passed
// on when it finishes first. When the limit passes first, a stop is requested
// on the operation's token, the operation is awaited (its wind-down adds to
// the limit), and URLError::timedOut is thrown whatever it ended with. A stop
// requested on `outer` is passed on to the operation.
template <class T>
T withTimeout(double seconds, const std::function<T(std::stop_token)>& operation, std::stop_token outer = {}) {
  const double nanos = std::isfinite(seconds) && seconds > 0 ? seconds * 1e9 : 0.0;
  const auto limit = std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(std::min(nanos, 9e18)));

  struct State {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
  } state;
  std::stop_source stop;
  std::stop_callback forward(outer, [&] { stop.request_stop(); });

  std::thread worker([&] {
    std::optional<T> value;
    std::exception_ptr error;
    try {
      value.emplace(operation(stop.get_token()));
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(state.mutex);
    state.value = std::move(value);
    state.error = error;
    state.done = true;
    state.finished.notify_all();
  });

  bool inTime;
  {
    std::unique_lock lock(state.mutex);
    inTime = state.finished.wait_for(lock, limit, [&] { return state.done; });
  }
  if (!inTime) stop.request_stop();
  worker.join();

  if (!inTime) throw platform::http::URLError(platform::http::URLError::Code::timedOut);
  if (state.error) std::rethrow_exception(state.error);
  return std::move(*state.value);
}

}  // namespace velkor
