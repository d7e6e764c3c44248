#include "platform/async/QtMainThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace platform::async {

struct QtMainThread::Impl {
  // Lives on the application's thread; queued calls on it run there.
  QObject receiver;
};

QtMainThread::QtMainThread() : impl_(std::make_unique<Impl>()) {
  impl_->receiver.moveToThread(QCoreApplication::instance()->thread());
}

QtMainThread::~QtMainThread() = default;

void QtMainThread::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(&impl_->receiver, std::move(fn), Qt::QueuedConnection);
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
