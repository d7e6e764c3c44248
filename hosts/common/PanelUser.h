// What the hosts' commands do in an extension's panel, the way a user does
// it: find a view by what it shows, type into it, click it, and run the main
// thread until the panel shows what came of it. Every step goes through the
// panel's own widgets, so a command exercises the code a user clicks.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace hosts {

class ExtensionHost;
class PanelWindow;

class PanelUser {
 public:
  // Both outlive the user.
  PanelUser(ExtensionHost& host, const PanelWindow& window);

  // The account that "Angemeldet als …" names, or nothing while the panel
  // shows the sign-in form.
  [[nodiscard]] std::optional<std::string> signedInAs() const;

  // What the panel shows once a sign-in has ended.
  struct SignInShown {
    std::optional<std::string> signedInAs;
    // The code field is shown: the service demanded a code, or did not take
    // the one given.
    bool codeFieldShown = false;
    // The form's status line.
    std::string status;
  };
  // Types `email` and `password` into the form, in place of what the fields
  // held, clicks "Anmelden" and waits until the button can be clicked again.
  // Throws std::runtime_error with a German message when the panel shows no
  // sign-in form.
  [[nodiscard]] SignInShown signIn(const std::string& email, const std::string& password);
  // Types `code` into the code field and clicks "Anmelden" again. Throws
  // std::runtime_error with a German message when the code field is not
  // shown.
  [[nodiscard]] SignInShown enterCode(const std::string& code);
  // Clicks "Abmelden"; false when the account view is not shown.
  bool signOut();

  // Clicks the segment "Ablegen" (or "Nicht ablegen"); false when the
  // account view is not shown.
  bool choose(bool file);
  // Whether the recipient rows have replaced "Empfänger werden in Velkor
  // gesucht …" (or the panel shows no rows).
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
  // Types `value` into the name field with `placeholder` ("Vorname",
  // "Nachname", "Firma") of the new-contact row of `address`, in place of
  // what it held.
  RowChange typeIntoProposal(const std::string& address, const std::string& placeholder, const std::string& value);

 private:
  [[nodiscard]] SignInShown clickSignIn();

  ExtensionHost& host_;
  const PanelWindow& window_;
};

}  // namespace hosts
