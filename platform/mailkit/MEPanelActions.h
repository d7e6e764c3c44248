// What the controls of an extension's compose panel do, without the panel's
// views, for one compose window: sign-in and sign-out, the filing choice, and
// the recipient rows with their contact drafts. A host that plays Mail
// without a window asks the window's handler for it
// (MEComposeSessionHandler::panelActionsForSession) and drives the extension
// through it, as a user would through the panel.
//
// Every member is called on the main thread; completions come on it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::mailkit {

class MEPanelActions {
 public:
  struct SignInResult {
    bool signedIn = false;
    // The service wants a two-factor or recovery code (show the code field).
    bool needsCode = false;
    // The status line: "Bitte E-Mail und Passwort eingeben.", the error's
    // description, or empty after success.
    std::string status;
  };

  struct RecipientRow {
    enum class Kind { found, failed, newContact };
    Kind kind;
    std::string address;  // plain address
    std::string text;     // what the row shows
  };

  enum class DraftField { firstName, lastName, company };

  virtual ~MEPanelActions() = default;

  // Signs in as the form does: the e-mail trimmed of spaces and tabs, the
  // password as typed, the code only when the code field is shown. On
  // success the contact cache is emptied (waited for) and Mail is asked to
  // reload before `done` is called.
  virtual void signIn(std::string email, std::string password, std::optional<std::string> code,
                      std::function<void(SignInResult)> done) = 0;
  // Deletes the stored session, empties the cache (not waited for), reloads.
  virtual void signOut() = 0;
  // The segments "Ablegen" (true) and "Nicht ablegen" (false); reloads.
  virtual void choose(bool file) = 0;
  // Looks every recipient up, one after the other, stores a draft for each
  // recipient without a contact, and delivers the rows (or nothing when the
  // session turned out to be expired: it is then deleted). Recipients
  // without a plain address get no row.
  virtual void loadRecipients(std::function<void(std::optional<std::vector<RecipientRow>>)> done) = 0;
  // The new-contact checkbox of a row; reloads. Returns whether the window's
  // handler holds a draft for the address (only then is anything recorded).
  virtual bool toggleCreate(const std::string& address, bool on) = 0;
  // Typing into a draft's field: stored trimmed of spaces and tabs. Returns
  // whether the window's handler holds a draft for the address.
  virtual bool editDraft(const std::string& address, DraftField field, const std::string& typed) = 0;
  // The stored "lastResult", if any.
  [[nodiscard]] virtual std::optional<std::string> lastResult() = 0;
  // The e-mail of the stored session ("Angemeldet als …"), or nothing when
  // nobody is signed in.
  [[nodiscard]] virtual std::optional<std::string> signedInEmail() = 0;
};

}  // namespace platform::mailkit
