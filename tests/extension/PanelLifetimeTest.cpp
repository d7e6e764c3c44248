// Where a panel ends when Mail drops it while a job that holds it still runs
// (a sign-in, a lookup): the job's continuation is the last owner, and it
// must let go of the panel on the main thread. A QWidget destroyed on a job's
// thread waits there for the GUI thread, which may itself be waiting for
// that job: a deadlock.
#include <QObject>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "PanelFixture.h"
#include "platform/async/Job.h"

namespace {

using platform::async::Result;
using platform::async::Unit;
using testing_support::PanelTest;

class PanelLifetimeTest : public PanelTest {};

// Each job is let go by the continuation of the one before, so that the
// main thread waits in its event loop while a job hands its result over.
// Half of the jobs hold their panel in the work, half in the continuation.
TEST_F(PanelLifetimeTest, APanelHeldOnlyByAJobIsDestroyedOnTheMainThread) {
  constexpr int kPanels = 24;
  std::atomic<int> destroyed{0};
  std::atomic<int> offMain{0};
  QThread* const mainThread = QThread::currentThread();
  std::vector<std::promise<void>> go(kPanels + 1);
  for (int i = 0; i < kPanels; ++i) {
    std::shared_ptr<Panel> panel = show(open(message({"eva@lang.de"})));
    QObject::connect(panel->view(), &QObject::destroyed, panel->view(), [&, mainThread] {
      offMain += QThread::currentThread() != mainThread;
      ++destroyed;
    }, Qt::DirectConnection);
    const bool inWork = i % 2 == 0;
    std::shared_ptr<Panel> forWork = inWork ? panel : nullptr;
    std::shared_ptr<Panel> forContinuation = inWork ? nullptr : panel;
    panel.reset();
    platform::async::startJob(
        [forWork, released = go[i].get_future().share()](std::stop_token) { released.wait(); },
        [forContinuation, next = &go[i + 1]](Result<Unit>) { next->set_value(); });
  }
  panels.clear();
  EXPECT_EQ(destroyed, 0) << "the jobs hold the panels";
  go[0].set_value();
  ASSERT_TRUE(waitFor([&] { return destroyed == kPanels; }));
  EXPECT_EQ(offMain, 0) << "panels destroyed on a job's thread";
}

}  // namespace
