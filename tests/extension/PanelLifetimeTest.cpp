// Where a panel ends when Mail drops it while its jobs still run: the jobs'
// continuations hold it, and the last of them lets go of it on the main
// thread. A QWidget destroyed on a job's thread waits for the GUI thread,
// which may itself be waiting for that job: a deadlock.
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

#include "PanelFixture.h"

namespace {

using testing_support::PanelTest;

class PanelLifetimeTest : public PanelTest {};

TEST_F(PanelLifetimeTest, APanelDroppedWhileItsLookupsRunIsDestroyedOnTheMainThread) {
  constexpr int kPanels = 12;
  service->delay(std::chrono::milliseconds(100), "/v1/contacts");
  std::atomic<int> destroyed{0};
  std::atomic<int> offMain{0};
  QThread* const mainThread = QThread::currentThread();
  std::vector<std::weak_ptr<Panel>> held;
  for (int i = 0; i < kPanels; ++i) {
    auto w = open(message({"eva@lang.de", "hans@kunde.de", "neu" + std::to_string(i) + "@firma.de"}));
    auto panel = show(w);
    QObject::connect(panel->view(), &QObject::destroyed, panel->view(), [&, mainThread] {
      offMain += QThread::currentThread() != mainThread;
      ++destroyed;
    }, Qt::DirectConnection);
    held.push_back(panel);
  }
  panels.clear();
  for (const auto& panel : held) EXPECT_FALSE(panel.expired()) << "the running lookups hold the panel";
  ASSERT_TRUE(waitFor([&] { return destroyed == kPanels; }));
  EXPECT_EQ(offMain, 0) << "panels destroyed on a job's thread";
}

}  // namespace
