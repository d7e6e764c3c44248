// What a host asks of a compose window's panel without showing it: the
// filing choice (a compose window may offer it up front), signing out, and
// what the panel tells of the account and the last filing. A host asks the
// window's handler for it (MEComposeSessionHandler::panelActionsForSession).
// The panel's model (MEPanelModel) offers these and everything else a user
// does in the panel; a host with a Qt window does it in the panel's own
// views (viewControllerForSession).
//
// Every member is called on the main thread.
#pragma once

#include <optional>
#include <string>

namespace platform::mailkit {

class MEPanelActions {
 public:
  virtual ~MEPanelActions() = default;

  // Deletes the stored session, empties the cache (not waited for), reloads.
  virtual void signOut() = 0;
  // The segments "Ablegen" (true) and "Nicht ablegen" (false); reloads.
  virtual void choose(bool file) = 0;
  // The window's choice: nothing until one is made (or once Mail dropped
  // the handler), true for "Ablegen", false for "Nicht ablegen". A host
  // reads it again when the extension asks it to reload.
  [[nodiscard]] virtual std::optional<bool> decision() = 0;
  // The stored "lastResult", if any.
  [[nodiscard]] virtual std::optional<std::string> lastResult() = 0;
  // The sentence this window's own send wrote under "lastResult", also when
  // another window has written there since; nothing when no send of this
  // window wrote one.
  [[nodiscard]] virtual std::optional<std::string> sendResult() = 0;
  // The e-mail of the stored session ("Angemeldet als …"), or nothing when
  // nobody is signed in.
  [[nodiscard]] virtual std::optional<std::string> signedInEmail() = 0;
};

}  // namespace platform::mailkit
