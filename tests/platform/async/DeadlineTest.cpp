/*
 * Passes small operations to runWithDeadline and checks the outcome it returns: whether the
 * operation finished before the deadline, whether it finished at all, and its value or exception.
 * A deadline of one hour leaves the decision to the operation, one of 10 ms lets the time run out.
 * The WindDown argument sets how long the call still waits for the operation after that.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>

#include "platform/async/Deadline.h"
#include "tests/support/SleepFor.h"

using namespace platform::async;
using namespace std::chrono_literals;

namespace {

// Blocks until a stop is requested; says whether it saw one.
bool untilStopped(std::stop_token stop) { return !testing_support::sleepFor(std::chrono::hours(1), stop); }

TEST(Deadline, AnOperationThatEndsInTimeDecides) {
  auto value = runWithDeadline(1h, WindDown::untilEnded(), [](std::stop_token) { return 7; });
  EXPECT_TRUE(value.inTime);
  EXPECT_TRUE(value.ended);
  EXPECT_EQ(value.value, 7);
  EXPECT_FALSE(value.error);

  auto error = runWithDeadline(1h, WindDown::untilEnded(), [](std::stop_token) -> int { throw std::runtime_error("x"); });
  EXPECT_TRUE(error.inTime);
  EXPECT_FALSE(error.value);
  EXPECT_THROW(std::rethrow_exception(error.error), std::runtime_error);
}

TEST(Deadline, AtTheDeadlineStopIsRequestedAndTheWindDownAwaited) {
  // The value is true only if the sleep was cut short, so a late result still reaches the caller
  // with inTime false.
  auto late = runWithDeadline(10ms, WindDown::untilEnded(), [](std::stop_token stop) { return untilStopped(stop); });
  EXPECT_FALSE(late.inTime);
  EXPECT_TRUE(late.ended) << "awaited until it ended";
  EXPECT_EQ(late.value, true) << "the operation saw the stop";
}

// An operation that ignores its stop is left behind after the grace: the
// caller returns while it still runs, and it keeps its captures alive.
TEST(Deadline, AnOperationThatIgnoresTheStopIsAbandonedAfterTheGrace) {
  std::promise<void> release;
  auto finished = std::make_shared<std::promise<void>>();
  auto kept = std::make_shared<int>(1);
  auto hung = runWithDeadline(10ms, WindDown::atMost(10ms),
                              [gate = release.get_future(), finished, kept](std::stop_token) mutable {
                                // The stop token has no name and is not looked at, so only the
                                // release below ends this wait, long after deadline and grace.
                                gate.wait();
                                finished->set_value();
                                return *kept;
                              });
  EXPECT_FALSE(hung.inTime);
  EXPECT_FALSE(hung.ended);
  EXPECT_FALSE(hung.value);
  EXPECT_GT(kept.use_count(), 1) << "the abandoned operation still holds what it captured";

  auto done = finished->get_future();
  // Let go only after the checks; waiting for finished then keeps the test from returning before
  // the operation has got that far.
  release.set_value();
  done.wait();
}

TEST(Deadline, AStopOnTheOuterTokenReachesTheOperation) {
  std::stop_source outer;
  // Requested before the call, so the operation starts with a stop already pending.
  outer.request_stop();
  auto stopped = runWithDeadline(
      1h, WindDown::untilEnded(), [](std::stop_token stop) { return untilStopped(stop); }, outer.get_token());
  EXPECT_TRUE(stopped.inTime) << "the outer stop ends the operation, not the wait";
  EXPECT_EQ(stopped.value, true);
}

}  // namespace
