#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/async/Job.h"
#include "platform/async/QtMainThread.h"
#include "tests/support/ReleaseThread.h"

using namespace platform::async;
using namespace std::chrono_literals;

namespace {

// CPU time the calling thread has used, user and system.
std::chrono::microseconds threadCpuTime() {
  rusage usage{};
  // RUSAGE_THREAD leaves out the other threads, so only the waiting thread's own work counts.
  getrusage(RUSAGE_THREAD, &usage);
  const auto micros = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

class QtMainThreadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static because QCoreApplication keeps a reference to argc and uses argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "qt_main_thread_test";
    static char* argv[] = {name, nullptr};
    app = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }

  void SetUp() override { installMainThread(&main); }
  void TearDown() override {
    // Jobs are joined first, so that none is still running when its main thread is uninstalled.
    stopAndJoinAllJobs();
    installMainThread(nullptr);
  }

  static inline QCoreApplication* app = nullptr;
  QtMainThread main;
};

TEST_F(QtMainThreadTest, JobsEndOnTheApplicationThread) {
  EXPECT_TRUE(main.isCurrent());
  std::optional<int> got;
  bool onMain = false;
  startJob([](std::stop_token) { return 7; },
           [&](Result<int> result) {
             onMain = main.isCurrent();
             got = result.value();
           });
  std::thread([&] { EXPECT_FALSE(main.isCurrent()); }).join();
  ASSERT_TRUE(main.runUntil([&] { return got.has_value(); }, 10s));
  EXPECT_EQ(*got, 7);
  EXPECT_TRUE(onMain);
}

// Work posted from another thread is run and released on the application's
// thread, even when the poster is still returning from the post while the
// main thread has run it: a continuation holding a panel must not destroy it
// on a job's thread.
TEST_F(QtMainThreadTest, PostedWorkIsReleasedOnTheApplicationThread) {
  constexpr int kPosts = 20000;
  std::vector<testing_support::ReleaseThread> released(kPosts);
  int ran = 0;
  std::thread poster([&] {
    for (auto& record : released) main.post([token = record.token(), &ran] { ++ran; });
  });
  ASSERT_TRUE(main.runUntil([&] { return ran == kPosts; }, 60s));
  poster.join();
  const auto here = std::this_thread::get_id();
  int elsewhere = 0;
  for (const auto& record : released) elsewhere += record.thread() != here;
  EXPECT_EQ(elsewhere, 0) << "posted work released off the application's thread";
}

// Waiting for a lookup or a filing must leave the core free: the wait sleeps
// until a post or the deadline wakes it.
TEST_F(QtMainThreadTest, AWaitSleepsUntilTheDeadline) {
  const auto cpuBefore = threadCpuTime();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(main.runUntil([] { return false; }, 3s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3s) << "gives up at the time-out, not before";
  EXPECT_LT(threadCpuTime() - cpuBefore, 500ms);
}

TEST_F(QtMainThreadTest, APostFromAnotherThreadWakesTheWait) {
  bool posted = false;
  std::promise<void> waiting;
  // The poster holds its post back until the callable posted below has run.
  std::thread poster([&, ready = waiting.get_future()]() mutable {
    ready.wait();
    main.post([&] { posted = true; });
  });
  const auto cpuBefore = threadCpuTime();
  main.post([&] { waiting.set_value(); });
  EXPECT_TRUE(main.runUntil([&] { return posted; }, 60s));
  poster.join();
  EXPECT_LT(threadCpuTime() - cpuBefore, 500ms);
}

}  // namespace
