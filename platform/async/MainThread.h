// The main thread: the one thread on which the host runs its event loop and
// on which the extension's annotation, panel code and the start and end of
// every job run.
//
// The host installs one implementation before it hands control to the
// extension: RunLoop for headless programs and tests, Qt's event loop in the
// windowed hosts. Code posts work to it and never blocks it.
#pragma once

#include <functional>

namespace platform::async {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs `fn` on the main thread, after everything posted before it.
  // Safe from any thread.
  virtual void post(std::function<void()> fn) = 0;
  // Whether the calling thread is the main thread.
  [[nodiscard]] virtual bool isCurrent() const = 0;
};

// The installed main thread. Calling it before installMainThread is a
// programming error (std::terminate).
[[nodiscard]] MainThread& mainThread();
// Installs (or, with nullptr, removes) the main thread; not owned.
void installMainThread(MainThread* thread);

}  // namespace platform::async
