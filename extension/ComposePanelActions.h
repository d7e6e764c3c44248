// The compose panel's control logic on the handler, the stored session, the
// Filer and the user defaults: what the panel's controls do, without its
// views. The panel calls it with its handler; a host that does not show the
// panel reaches part of it through
// MEComposeSessionHandler::panelActionsForSession.
//
// Every member is called on the main thread; completions come on it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filing/ContactDraft.h"
#include "platform/mailkit/MEComposeSession.h"
#include "platform/mailkit/MEMessage.h"
#include "platform/mailkit/MEPanelActions.h"

namespace velkor {

class ComposeSessionHandler;

class ComposePanelActions {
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
  using Session = std::shared_ptr<platform::mailkit::MEComposeSession>;
  // A row with the draft a new-contact row edits (the handler's, or a fresh
  // one that is stored nowhere once the handler is gone).
  struct PanelRow : RecipientRow {
    std::optional<ContactDraft> draft;
  };

  // Signs in as the form does: the e-mail trimmed of spaces and tabs, the
  // password as typed, the code only when the code field is shown. On
  // success the contact cache is emptied (waited for) and Mail is asked to
  // reload before `done` is called.
  void signIn(const Session& session, std::string email, std::string password, std::optional<std::string> code,
              std::function<void(SignInResult)> done);
  // Deletes the stored session, empties the cache (not waited for), reloads.
  void signOut(const Session& session);
  // The segments "Ablegen" (true) and "Nicht ablegen" (false); reloads. The
  // handler may be gone (null): nothing is recorded, Mail still reloads.
  void choose(ComposeSessionHandler* handler, const Session& session, bool file);
  // Looks every recipient of `message` (the session's, read once by the
  // caller) up, one after the other, stores a draft for each recipient
  // without a contact, and delivers the rows, or nothing when the session
  // turned out to be expired (it is then deleted). Recipients without a
  // plain address get no row. The handler is held weakly while the lookups
  // run; without one (null) the rows come with fresh drafts that are stored
  // nowhere.
  void loadRecipients(const std::shared_ptr<ComposeSessionHandler>& handler, const platform::mailkit::MEMessage& message,
                      std::function<void(std::optional<std::vector<PanelRow>>)> done);
  // The new-contact checkbox of a row; reloads. Whether the handler (which
  // may be gone: null) holds a draft for the address: only then is anything
  // recorded.
  bool toggleCreate(ComposeSessionHandler* handler, const Session& session, const std::string& address, bool on);
  // Typing into a draft's field: stored trimmed of spaces and tabs. Whether
  // the handler holds a draft for the address.
  bool editDraft(ComposeSessionHandler& handler, const std::string& address, DraftField field,
                 const std::string& typed);
  // The stored "lastResult", if any.
  [[nodiscard]] std::optional<std::string> lastResult();
  // The title of a new-contact row: the address, and whether it is in the
  // sender's own domain.
  [[nodiscard]] static std::string newContactTitle(const std::string& address, const ContactDraft& draft);
  // The e-mail of the stored session, or nothing when nobody is signed in.
  [[nodiscard]] std::optional<std::string> signedInEmail();

  // What a host asks of one window's panel without its views: `handler`
  // held weakly, the window strongly (Mail keeps both while it is open).: `handler` held weakly, the window
  // strongly (Mail keeps both while the window is open).
  [[nodiscard]] static std::shared_ptr<platform::mailkit::MEPanelActions> forWindow(
      std::weak_ptr<ComposeSessionHandler> handler, Session session);
};

}  // namespace velkor
