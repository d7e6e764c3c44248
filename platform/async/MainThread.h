// The main thread: the one thread on which the host runs its event loop and
// on which the extension's annotation, panel code and the start and end of
// every job run.
//
// The host installs one implementation before it hands control to the
// extension: RunLoop for headless programs and tests, Qt's event loop in the
// windowed hosts. Code posts work to it and never blocks it.
//
// Shutting down, a host stops and joins the jobs first, then removes its main
// thread, then destroys it:
//
//   platform::async::stopAndJoinAllJobs();
//   platform::async::installMainThread(nullptr);
//
// Work posted while no main thread is installed (a job that a static
// destructor winds down at exit) is dropped, never run.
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

// The main thread as installed at the moment of each call. With none
// installed, post() drops the work (its captures are released on the
// calling thread) and isCurrent() is false. Usable at any time, also during
// static destruction.
[[nodiscard]] MainThread& mainThread();
// Installs (or, with nullptr, removes) the main thread; not owned. Returns
// once no post to the one it replaces is still in flight, so that the host
// may destroy that one next.
void installMainThread(MainThread* thread);

}  // namespace platform::async
