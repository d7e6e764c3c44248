// The filing's time limit: the first to finish decides, and a late operation
// is stopped and awaited before the time-out is reported.
#include <gtest/gtest.h>

#include <cmath>

#include "extension/WithTimeout.h"
#include "platform/http/URLError.h"
#include "service/VelkorError.h"
#include "tests/support/SleepFor.h"

using platform::http::URLError;

namespace {

// Runs until a stop is requested, then gives a value: one that comes after
// the deadline and must not count.
int untilStopped(std::stop_token stop, bool& stopSeen) {
  (void)testing_support::sleepFor(std::chrono::hours(1), stop);
  stopSeen = stop.stop_requested();
  return 1;
}

URLError::Code timeOutCode(const std::function<void()>& run) {
  try {
    run();
  } catch (const URLError& error) {
    return error.code();
  }
  ADD_FAILURE() << "no time-out";
  return URLError::Code::unknown;
}

TEST(WithTimeout, TheOperationsOwnResultPassesWhenInTime) {
  EXPECT_EQ(velkor::withTimeout<int>(3600, [](std::stop_token) { return 7; }), 7);
  EXPECT_THROW(velkor::withTimeout<int>(3600, [](std::stop_token) -> int { throw velkor::VelkorError::http(500); }),
               velkor::VelkorError);
}

TEST(WithTimeout, ALateOperationIsStoppedAndAwaitedThenTimesOut) {
  struct Row {
    const char* name;
    double seconds;
  };
  const Row rows[] = {
      {"a short limit", 0.05},
      {"no time at all", 0},
      {"a negative limit", -1},
      {"not a number", std::nan("")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    bool stopSeen = false;
    EXPECT_EQ(timeOutCode([&] {
                (void)velkor::withTimeout<int>(row.seconds,
                                               [&](std::stop_token stop) { return untilStopped(stop, stopSeen); });
              }),
              URLError::Code::timedOut);
    EXPECT_TRUE(stopSeen) << "the operation is stopped and awaited before the time-out is reported";
  }
}

TEST(WithTimeout, AStopOfTheCallerReachesTheOperation) {
  std::stop_source caller;
  caller.request_stop();
  bool stopSeen = false;
  EXPECT_EQ(velkor::withTimeout<int>(
                3600, [&](std::stop_token stop) { return untilStopped(stop, stopSeen); }, caller.get_token()),
            1)
      << "the operation ends in time, with its own result";
  EXPECT_TRUE(stopSeen);
}

}  // namespace
