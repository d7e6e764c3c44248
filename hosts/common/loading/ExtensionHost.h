// What every host of the extension does around it: installs Qt's event loop
// as the main thread, loads the plug-in, runs the main thread while it waits
// for the extension's completions, and on the way out joins the extension's
// jobs before the main thread goes away.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/mailkit/MEComposeSessionHandler.h"
#include "platform/mailkit/MEMessage.h"

namespace hosts {

// One compose window as a host without a window keeps it: the session, the
// handler Mail asked the extension for, and what the host asks of the panel
// without showing it.
struct Window {
  std::shared_ptr<platform::mailkit::MEComposeSession> session;
  std::shared_ptr<platform::mailkit::MEComposeSessionHandler> handler;
  std::shared_ptr<platform::mailkit::MEPanelActions> panel;
};

class ExtensionHost {
 public:
  // Needs a QCoreApplication (or QApplication) for the life of the host.
  ExtensionHost();
  ~ExtensionHost();
  ExtensionHost(const ExtensionHost&) = delete;
  ExtensionHost& operator=(const ExtensionHost&) = delete;

  // Loads the plug-in at `path` and makes its principal object. Throws
  // std::runtime_error with a German message when that fails.
  void load(const std::string& path);
  [[nodiscard]] platform::mailkit::MEExtension& extension() const;

  // Opens a compose window for `message`: asks for its handler, tells it the
  // session began, and takes the panel's actions. A send from the window
  // keeps to `sendDeadline`, when given. Throws std::runtime_error when the
  // extension offers no panel.
  [[nodiscard]] Window openWindow(platform::mailkit::MEMessage message,
                                  std::optional<platform::mailkit::SendDeadline> sendDeadline = {});

  // Runs the main thread until `done` holds. A filing is bounded by its own
  // time limit, so `guard` only keeps a hang from lasting for ever; it
  // throws std::runtime_error when it runs out.
  void waitFor(const std::function<bool()>& done, std::chrono::milliseconds guard = std::chrono::minutes(5));
  // Runs the main thread until `done` holds or `limit` passes; whether
  // `done` held. For steps a user would give up on, such as a panel whose
  // rows do not fill.
  [[nodiscard]] bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hosts
