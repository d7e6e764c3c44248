// What the hosts' commands do in an extension's panel, the way a user does
// it: find a control by its identifier, type into it, click it, and run the
// main thread until the panel's model shows what came of it. Every step goes
// through the panel's own widgets, so a command exercises the code a user
// clicks; what the panel shows is read from its model, never from a text.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/mailkit/MEPanelModel.h"

namespace hosts {

class ExtensionHost;
class PanelWindow;

class PanelUser {
 public:
  // Both outlive the user. Throws std::runtime_error with a German message
  // when the panel has no model.
  PanelUser(ExtensionHost& host, const PanelWindow& window);

  [[nodiscard]] const platform::mailkit::MEPanelState& state() const;
  // The signed-in account the panel shows, or nothing while it shows the
  // sign-in form.
  [[nodiscard]] std::optional<std::string> signedInAs() const;

  // What the panel shows once a sign-in has ended.
  struct SignInShown {
    std::optional<std::string> signedInAs;
    platform::mailkit::MESignInOutcome outcome = platform::mailkit::MESignInOutcome::none;
    // The form's status line.
    std::string status;
  };
  // Types `email` and `password` into the form, in place of what the fields
  // held, clicks the sign-in button and waits until the sign-in has ended.
  // Throws std::runtime_error with a German message when the panel shows no
  // sign-in form.
  [[nodiscard]] SignInShown signIn(const std::string& email, const std::string& password);
  // Types `code` into the code field and clicks the button again. Throws
  // std::runtime_error with a German message when the code field is not
  // shown.
  [[nodiscard]] SignInShown enterCode(const std::string& code);
  // Clicks the sign-out button; false when the account view is not shown.
  bool signOut();

  // Clicks the segment for filing (or for not filing); false when the
  // account view is not shown.
  bool choose(bool file);
  // Whether every recipient's lookup has ended (or the panel shows no rows).
  [[nodiscard]] bool rowsFilled() const;
  // Runs the main thread until the rows are filled or `limit` has passed;
  // whether they are.
  [[nodiscard]] bool waitForRows(std::chrono::milliseconds limit);

  enum class RowChange {
    made,
    // No new-contact row for the address (it has contacts, or is no
    // recipient).
    noProposal,
    // The row's name fields are locked: its proposal is not ticked.
    fieldsLocked,
  };
  // Ticks (or unticks) the new-contact row of `address`, unless it already
  // is.
  RowChange tickProposal(const std::string& address, bool on);
  // Unticks every new-contact row that is ticked.
  void untickEveryProposal();
  // Types `value` into the name field `field` of the new-contact row of
  // `address`, in place of what it held.
  RowChange typeIntoProposal(const std::string& address, platform::mailkit::MEDraftField field,
                             const std::string& value);

 private:
  [[nodiscard]] SignInShown clickSignIn();

  ExtensionHost& host_;
  const PanelWindow& window_;
  std::shared_ptr<platform::mailkit::MEPanelModel> model_;
};

}  // namespace hosts
