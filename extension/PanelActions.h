// What the compose panel's controls do, without the panel's views: sign-in
// and sign-out, the filing choice, and the recipient rows with their contact
// drafts. A host that plays Mail without a window drives the extension
// through this interface; the plug-in exports it as VelkorPanelActions.
//
// Every member is called on the main thread; completions come on it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/mailkit/MEComposeSession.h"
#include "platform/mailkit/MEComposeSessionHandler.h"

namespace velkor {

class PanelActions {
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

  virtual ~PanelActions() = default;

  // Signs in as the form does: the e-mail trimmed of spaces and tabs, the
  // password as typed, the code only when the code field is shown. On
  // success the contact cache is emptied (waited for) and Mail is asked to
  // reload before `done` is called.
  virtual void signIn(const std::shared_ptr<platform::mailkit::MEComposeSession>& session, std::string email,
                      std::string password, std::optional<std::string> code,
                      std::function<void(SignInResult)> done) = 0;
  // Deletes the stored session, empties the cache (not waited for), reloads.
  virtual void signOut(const std::shared_ptr<platform::mailkit::MEComposeSession>& session) = 0;
  // The segments "Ablegen" (true) and "Nicht ablegen" (false); reloads.
  virtual void choose(platform::mailkit::MEComposeSessionHandler& handler,
                      const std::shared_ptr<platform::mailkit::MEComposeSession>& session, bool file) = 0;
  // Looks every recipient up, one after the other, stores a draft for each
  // recipient without a contact, and delivers the rows (or nothing when the
  // session turned out to be expired: it is then deleted). Recipients
  // without a plain address get no row, so a message without recipients and
  // one whose recipients have no address both give no rows; the panel tells
  // them apart by the message ("Noch keine Empfänger eingetragen.").
  virtual void loadRecipients(const std::shared_ptr<platform::mailkit::MEComposeSessionHandler>& handler,
                              const std::shared_ptr<platform::mailkit::MEComposeSession>& session,
                              std::function<void(std::optional<std::vector<RecipientRow>>)> done) = 0;
  // The new-contact checkbox of a row; reloads. Returns whether the handler
  // holds a draft for the address (only then is anything recorded).
  virtual bool toggleCreate(platform::mailkit::MEComposeSessionHandler& handler,
                            const std::shared_ptr<platform::mailkit::MEComposeSession>& session,
                            const std::string& address, bool on) = 0;
  // Typing into a draft's field: stored trimmed of spaces and tabs. Returns
  // whether the handler holds a draft for the address.
  virtual bool editDraft(platform::mailkit::MEComposeSessionHandler& handler, const std::string& address,
                         DraftField field, const std::string& typed) = 0;
  // The stored "lastResult", if any.
  [[nodiscard]] virtual std::optional<std::string> lastResult() = 0;
  // The e-mail of the stored session ("Angemeldet als …"), or nothing when
  // nobody is signed in.
  [[nodiscard]] virtual std::optional<std::string> signedInEmail() = 0;
};

}  // namespace velkor

#define VELKOR_PANEL_ACTIONS_SYMBOL "VelkorPanelActions"

extern "C" {
// The plug-in's one PanelActions, owned by the plug-in.
using VelkorPanelActionsFn = velkor::PanelActions* (*)();
}
