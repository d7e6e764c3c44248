// The filing's time limit: races an operation against a timer, and the first
// to finish decides.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <stop_token>

#include "platform/async/Deadline.h"
#include "platform/http/URLError.h"

namespace velkor {

// Runs `operation(stop)` on a thread of its own and waits at most `seconds`
// (converted to whole nanoseconds; not a positive finite number: no time).
// The operation's value or error is passed on when it finishes first. When
// the limit passes first, a stop is requested on the operation's token, the
// operation is awaited (its wind-down adds to the limit), and
// URLError::timedOut is thrown whatever it ended with. A stop requested on
// `outer` is passed on to the operation.
template <class T>
T withTimeout(double seconds, const std::function<T(std::stop_token)>& operation, std::stop_token outer = {}) {
  const double nanos = std::isfinite(seconds) && seconds > 0 ? seconds * 1e9 : 0.0;
  const auto limit = std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(std::min(nanos, 9e18)));

  auto bounded = platform::async::runWithDeadline(
      limit, platform::async::WindDown::untilEnded(), [&operation](std::stop_token stop) { return operation(stop); },
      std::move(outer));
  if (!bounded.inTime) throw platform::http::URLError(platform::http::URLError::Code::timedOut);
  if (bounded.error) std::rethrow_exception(bounded.error);
  return std::move(*bounded.value);
}

}  // namespace velkor
