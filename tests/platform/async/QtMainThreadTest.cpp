#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>

#include "platform/async/Job.h"
#include "platform/async/QtMainThread.h"

using namespace platform::async;
using namespace std::chrono_literals;

namespace {

TEST(QtMainThread, JobsEndOnTheApplicationThread) {
  int argc = 1;
  char name[] = "qt_main_thread_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QtMainThread main;
  installMainThread(&main);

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
  EXPECT_FALSE(main.runUntil([] { return false; }, 20ms)) << "gives up at the time-out";

  joinAllJobs();
  installMainThread(nullptr);
}

}  // namespace
