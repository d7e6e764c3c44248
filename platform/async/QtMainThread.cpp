#include "platform/async/QtMainThread.h"

#include <deque>
#include <mutex>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace platform::async {

struct QtMainThread::Impl {
  // Posted work waits here, so that it is run and released on the
  // application's thread. Handing the work itself to a queued call would
  // let the posting thread release it: Qt's queued call drops its last
  // reference to the callable on whichever thread gets there last.
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  // Lives on the application's thread; queued calls on it run there.
  QObject receiver;

  void runOne() {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex);
      if (queue.empty()) return;
      fn = std::move(queue.front());
      queue.pop_front();
    }
    fn();
  }
};

QtMainThread::QtMainThread() : impl_(std::make_unique<Impl>()) {
  impl_->receiver.moveToThread(QCoreApplication::instance()->thread());
}

QtMainThread::~QtMainThread() = default;

void QtMainThread::post(std::function<void()> fn) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(std::move(fn));
  }
  // One queued call per post keeps the order and interleaving with Qt's own
  // events; it holds nothing but the address of what outlives it (the
  // receiver's posted calls are discarded with it).
  Impl* impl = impl_.get();
  QMetaObject::invokeMethod(&impl_->receiver, [impl] { impl->runOne(); }, Qt::QueuedConnection);
}

bool QtMainThread::isCurrent() const { return QThread::currentThread() == impl_->receiver.thread(); }

bool QtMainThread::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // Wakes the wait below at the deadline; a post wakes it sooner.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  while (!done()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    deadline.start(left);
    // Sleeps until an event arrives, handles what is pending, and returns.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace platform::async
