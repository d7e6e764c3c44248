/*
 * Drives jobs against a real run loop: work runs on a job's thread, and its result or exception
 * returns as a `Result` to a continuation that runs when the test's own thread turns the loop. The
 * installed main thread is global state shared by all these tests, so each one leaves it at null.
 * Tests hold jobs back with promises or stop tokens, so the outcome does not hang on which thread
 * is faster.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/async/Job.h"
#include "platform/async/RunLoop.h"
#include "tests/support/ReleaseThread.h"
#include "tests/support/SleepFor.h"

using namespace platform::async;
using namespace std::chrono_literals;
using testing_support::sleepFor;

namespace {

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override { installMainThread(&loop); }
  // The order matters: jobs end first, so none can post after the drain, and the loop is
  // uninstalled before the fixture destroys it.
  void TearDown() override {
    stopAndJoinAllJobs();
    loop.drain();
    installMainThread(nullptr);
  }
  RunLoop loop;
};

TEST_F(JobTest, ValueArrivesOnTheMainThread) {
  std::thread::id workThread;
  std::optional<int> got;
  bool onMain = false;
  startJob(
      [&](std::stop_token) {
        workThread = std::this_thread::get_id();
        return 42;
      },
      [&](Result<int> result) {
        onMain = loop.isCurrent();
        got = result.value();
      });
  ASSERT_TRUE(loop.runUntil([&] { return got.has_value(); }));
  EXPECT_EQ(*got, 42);
  EXPECT_TRUE(onMain);
  EXPECT_NE(workThread, std::this_thread::get_id());
}

// A job that outlives its caller holds the caller's last references (a panel
// closed while its sign-in runs): whatever the work and the continuation
// captured is released on the main thread, never on the job's.
TEST_F(JobTest, WhatAJobCapturedIsReleasedOnTheMainThread) {
  testing_support::ReleaseThread byWork;
  testing_support::ReleaseThread byContinuation;
  std::promise<void> go;
  bool done = false;
  // The gate keeps the work from ending until `startJob` has returned and its argument temporaries
  // are gone.
  startJob([token = byWork.token(), ready = go.get_future().share()](std::stop_token) { ready.wait(); },
           [token = byContinuation.token(), &done](Result<Unit>) { done = true; });
  go.set_value();
  ASSERT_TRUE(loop.runUntil([&] { return done; }));
  // `done` flips while the continuation is still running, so its captures still exist then.
  // Joining the job and draining once more lets the last releases happen before the threads are
  // compared.
  waitForAllJobs();
  loop.drain();
  EXPECT_EQ(byWork.thread(), std::this_thread::get_id());
  EXPECT_EQ(byContinuation.thread(), std::this_thread::get_id());
}

TEST_F(JobTest, ExceptionTravelsToTheContinuation) {
  std::optional<std::string> message;
  // The explicit `int` is needed: a lambda that only throws would deduce `void` and not match
  // `Result<int>`.
  startJob([](std::stop_token) -> int { throw std::runtime_error("kaputt"); },
           [&](Result<int> result) {
             // A failed assertion here leaves only the lambda; `message` then stays empty and the
             // outer assertion fails too.
             ASSERT_FALSE(result.ok());
             try {
               result.value();
             } catch (const std::runtime_error& e) {
               message = e.what();
             }
           });
  ASSERT_TRUE(loop.runUntil([&] { return message.has_value(); }));
  EXPECT_EQ(*message, "kaputt");
}

TEST_F(JobTest, CancelEndsASleepingJobAtOnce) {
  std::optional<bool> slept;
  auto job = startJob([](std::stop_token stop) { return sleepFor(30s, stop); },
                      [&](Result<bool> result) { slept = result.value(); });
  job.cancel();
  ASSERT_TRUE(loop.runUntil([&] { return slept.has_value(); }, 5s)) << "long before the sleep's 30 s";
  EXPECT_FALSE(*slept);
}

TEST_F(JobTest, WaitForAllJobsWaitsForEveryJob) {
  std::atomic<int> ended{0};
  for (int i = 0; i < 16; ++i) {
    startJob(
        [&](std::stop_token stop) {
          sleepFor(10ms, stop);
          ++ended;
        },
        [](Result<Unit>) {});
  }
  waitForAllJobs();
  EXPECT_EQ(ended.load(), 16);
}

TEST_F(JobTest, StopAndJoinEndsEveryJobAlsoThoseStartedWhileWindingDown) {
  std::atomic<int> stopped{0};
  startJob(
      [&](std::stop_token stop) {
        if (!sleepFor(std::chrono::hours(1), stop)) ++stopped;
        // A job that starts another one on its way out.
        startJob(
            [&](std::stop_token inner) {
              if (!sleepFor(std::chrono::hours(1), inner)) ++stopped;
            },
            [](Result<Unit>) {});
      },
      [](Result<Unit>) {});
  stopAndJoinAllJobs();
  // One count from each sleep cut short: the outer job's, then that of the job it started after
  // its stop.
  EXPECT_EQ(stopped.load(), 2);
}

// A job that ends after the host removed its main thread: its continuation is
// dropped (no crash, not run later), and what it captured is released.
TEST_F(JobTest, AResultPostedWithNoMainThreadIsDropped) {
  std::promise<void> release;
  auto captured = std::make_shared<int>(0);
  bool ran = false;
  startJob([gate = release.get_future().share()](std::stop_token) { gate.wait(); },
           [&ran, captured](Result<Unit>) { ran = true; });
  // Done while the gate still holds the work, so the result can only be posted with no main thread
  // installed.
  installMainThread(nullptr);
  release.set_value();
  waitForAllJobs();
  EXPECT_EQ(captured.use_count(), 1) << "the continuation is released with its captures";

  // Without a loop to run it, a kept continuation would go unnoticed and the check on `ran` would
  // prove nothing.
  installMainThread(&loop);
  loop.drain();
  EXPECT_FALSE(ran);
}

TEST(MainThread, NoneInstalledDropsPostsAndIsNotCurrent) {
  installMainThread(nullptr);
  bool ran = false;
  mainThread().post([&] { ran = true; });
  EXPECT_FALSE(mainThread().isCurrent());
  RunLoop loop;
  installMainThread(&loop);
  EXPECT_TRUE(mainThread().isCurrent());
  loop.drain();
  installMainThread(nullptr);
  EXPECT_FALSE(ran);
}

TEST_F(JobTest, PostsFromManyThreadsRunInOrderPerThread) {
  constexpr int kThreads = 8;
  constexpr int kPosts = 200;
  std::vector<int> last(kThreads, -1);
  bool ordered = true;
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        loop.post([&, t, i] {
          // Starting from -1, post 0 expects -1 and post 5 expects 4; finding 3 there would mean
          // one was skipped or overtaken. Order between threads is left open.
          if (last[t] != i - 1) ordered = false;
          last[t] = i;
          ++count;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(loop.runUntil([&] { return count == kThreads * kPosts; }));
  EXPECT_TRUE(ordered);
}

}  // namespace
