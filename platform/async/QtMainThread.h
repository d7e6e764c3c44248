// The main thread of a Qt program: work posted from any thread runs on the
// thread of the QCoreApplication's event loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/async/MainThread.h"

namespace platform::async {

class QtMainThread final : public MainThread {
 public:
  // Needs a QCoreApplication (or QApplication) made before it.
  QtMainThread();
  ~QtMainThread() override;

  void post(std::function<void()> fn) override;
  [[nodiscard]] bool isCurrent() const override;

  // Processes Qt's events until `done()` holds or the time-out passes,
  // sleeping while none arrive (a post or the deadline wakes it); `done()` is
  // checked after each batch of events. Returns whether `done()` held.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::async
