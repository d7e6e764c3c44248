#include "platform/async/MainThread.h"

#include <atomic>
#include <exception>

namespace platform::async {
namespace {
std::atomic<MainThread*> installed{nullptr};
}

MainThread& mainThread() {
  MainThread* thread = installed.load(std::memory_order_acquire);
  if (thread == nullptr) std::terminate();
  return *thread;
}

void installMainThread(MainThread* thread) { installed.store(thread, std::memory_order_release); }

}  // namespace platform::async
