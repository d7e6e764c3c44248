#include "platform/async/MainThread.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace platform::async {
namespace {

// Forwards to the installed main thread. A post holds the lock shared while
// it hands its work over, so that removing the main thread waits for posts in
// flight and the host can then destroy it.
class Installed final : public MainThread {
 public:
  void post(std::function<void()> fn) override {
    {
      std::shared_lock lock(mutex_);
      if (thread_ != nullptr) {
        thread_->post(std::move(fn));
        return;
      }
    }
    fn = nullptr;  // dropped; its captures go outside the lock
  }

  [[nodiscard]] bool isCurrent() const override {
    std::shared_lock lock(mutex_);
    return thread_ != nullptr && thread_->isCurrent();
  }

  void install(MainThread* thread) {
    std::unique_lock lock(mutex_);
    thread_ = thread;
  }

 private:
  mutable std::shared_mutex mutex_;
  MainThread* thread_ = nullptr;
};

// Never destroyed: jobs wound down by static destructors at exit still post.
Installed& installed() {
  static Installed* const instance = new Installed();
  return *instance;
}

}  // namespace

MainThread& mainThread() { return installed(); }

void installMainThread(MainThread* thread) { installed().install(thread); }

}  // namespace platform::async
