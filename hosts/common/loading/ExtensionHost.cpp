/*
 * Keeps the event loop and the loaded extension together and fixes the order in which they come
 * and go. The constructor installs the loop as main thread, load fills in the extension, and
 * openWindow needs that extension. Both waits run the same loop, so completions queued for the
 * main thread can proceed meanwhile.
 */
#include "hosts/common/loading/ExtensionHost.h"

#include <stdexcept>

#include "hosts/common/loading/MessageSession.h"
#include "platform/async/Job.h"
#include "platform/async/QtMainThread.h"
#include "platform/mailkit/MEExtensionEntry.h"

namespace hosts {

struct ExtensionHost::State {
  platform::async::QtMainThread loop;
  std::unique_ptr<platform::mailkit::MEExtension> extension;
};

ExtensionHost::ExtensionHost() : state_(std::make_unique<State>()) {
  platform::async::installMainThread(&state_->loop);
}

ExtensionHost::~ExtensionHost() {
  // Continuations still queued are dropped with the main thread: running
  // them now could start jobs after the join.
  platform::async::stopAndJoinAllJobs();
  // Released only after the jobs have ended, and while the main thread is still installed.
  state_->extension.reset();
  platform::async::installMainThread(nullptr);
}

void ExtensionHost::load(const std::string& path) { state_->extension = platform::mailkit::loadExtension(path.c_str()); }

platform::mailkit::MEExtension& ExtensionHost::extension() const {
  // Calling this before load is a programming error, hence logic_error and not a message for the
  // user.
  if (!state_->extension) throw std::logic_error("no extension loaded");
  return *state_->extension;
}

// The handler learns that the session began before it is asked for the panel's actions.
Window ExtensionHost::openWindow(platform::mailkit::MEMessage message,
                                 std::optional<platform::mailkit::SendDeadline> sendDeadline) {
  Window window;
  window.session = std::make_shared<MessageSession>(std::move(message), std::function<void()>{}, sendDeadline);
  window.handler = extension().handlerForComposeSession(window.session);
  window.handler->mailComposeSessionDidBegin(window.session);
  window.panel = window.handler->panelActionsForSession(window.session);
  if (!window.panel) throw std::runtime_error("Die Erweiterung bietet kein Bedienfeld an.");
  return window;
}

bool ExtensionHost::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return state_->loop.runUntil(done, limit);
}

// Differs from waitUntil only in that running out of time throws.
void ExtensionHost::waitFor(const std::function<bool()>& done, std::chrono::milliseconds guard) {
  if (!state_->loop.runUntil(done, guard)) throw std::runtime_error("Zeitüberschreitung im Mail-Host.");
}

}  // namespace hosts
