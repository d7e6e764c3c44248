// The thread reaper under the job registry and the stand-in's connection
// threads: finished threads do not pile up, joinAll also waits for threads
// started while others wind down and finds their captures released, and a
// stop reaches the threads that wait for one.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "platform/async/Job.h"
#include "platform/async/ThreadReaper.h"

using namespace platform::async;
using namespace std::chrono_literals;

namespace {

TEST(ThreadReaperTest, FinishedThreadsAreJoinedWhenTheNextStarts) {
  constexpr int kThreads = 100;
  ThreadReaper reaper;
  for (int i = 0; i < kThreads; ++i) {
    std::promise<void> ran;
    auto done = ran.get_future();
    reaper.start([&ran] { ran.set_value(); });
    done.wait();
  }
  // A thread may still be between its end and counting as finished when the
  // next one starts; the next start after that joins it.
  EXPECT_LT(reaper.unjoinedCount(), static_cast<std::size_t>(kThreads / 2));
  reaper.joinAll();
  EXPECT_EQ(reaper.unjoinedCount(), 0u);
}

TEST(ThreadReaperTest, JoinAllWaitsForThreadsStartedMeanwhileAndTheirCaptures) {
  ThreadReaper reaper;
  std::atomic<bool> secondEnded{false};
  auto captured = std::make_shared<int>(1);
  std::weak_ptr<int> watch = captured;
  reaper.start([&reaper, &secondEnded, captured = std::move(captured)] {
    std::this_thread::sleep_for(20ms);
    reaper.start([&secondEnded, captured] {
      std::this_thread::sleep_for(20ms);
      secondEnded = true;
    });
  });
  reaper.joinAll();
  EXPECT_TRUE(secondEnded.load());
  EXPECT_TRUE(watch.expired()) << "what the threads captured is released by then";
}

TEST(ThreadReaperTest, StopAndJoinAllEndsThreadsThatWaitForAStop) {
  ThreadReaper reaper;
  std::atomic<int> stopped{0};
  for (int i = 0; i < 4; ++i) {
    std::stop_source stop;
    reaper.start([&stopped, token = stop.get_token()] { stopped += sleepFor(60s, token) ? 0 : 1; }, stop);
  }
  reaper.start([] {});  // one without a stop source ends on its own
  auto joined = std::async(std::launch::async, [&reaper] { reaper.stopAndJoinAll(); });
  // Bounds a hang only: without the stop the threads sleep for a minute.
  ASSERT_EQ(joined.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(stopped.load(), 4);
}

}  // namespace
