// The compose panel's control logic on the handler, the stored session, the
// Filer and the user defaults: what the panel's controls do, without its
// views. The panel calls it with its handler; a host without a panel reaches
// it through MEComposeSessionHandler::panelActionsForSession.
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
  using SignInResult = platform::mailkit::MEPanelActions::SignInResult;
  using RecipientRow = platform::mailkit::MEPanelActions::RecipientRow;
  using DraftField = platform::mailkit::MEPanelActions::DraftField;
  using Session = std::shared_ptr<platform::mailkit::MEComposeSession>;
  // A row with the draft a new-contact row edits (the handler's, or a fresh
  // one that is stored nowhere once the handler is gone).
  struct PanelRow : RecipientRow {
    std::optional<ContactDraft> draft;
  };

  // See MEPanelActions for what each does.
  void signIn(const Session& session, std::string email, std::string password, std::optional<std::string> code,
              std::function<void(SignInResult)> done);
  void signOut(const Session& session);
  // The handler may be gone (null): nothing is recorded, Mail still reloads.
  void choose(ComposeSessionHandler* handler, const Session& session, bool file);
  // The rows of `message`'s recipients (the session's message, read once by
  // the caller). The handler is held weakly while the lookups run; without
  // one (null) the rows come with fresh drafts that are stored nowhere.
  void loadRecipients(const std::shared_ptr<ComposeSessionHandler>& handler, const platform::mailkit::MEMessage& message,
                      std::function<void(std::optional<std::vector<PanelRow>>)> done);
  // The handler may be gone (null): nothing is recorded, Mail still reloads.
  bool toggleCreate(ComposeSessionHandler* handler, const Session& session, const std::string& address, bool on);
  bool editDraft(ComposeSessionHandler& handler, const std::string& address, DraftField field,
                 const std::string& typed);
  [[nodiscard]] std::optional<std::string> lastResult();
  // The title of a new-contact row: the address, and whether it is in the
  // sender's own domain.
  [[nodiscard]] static std::string newContactTitle(const std::string& address, const ContactDraft& draft);
  [[nodiscard]] std::optional<std::string> signedInEmail();

  // The actions of one window for a host: `handler` held weakly, the window
  // strongly (Mail keeps both while the window is open).
  [[nodiscard]] static std::shared_ptr<platform::mailkit::MEPanelActions> forWindow(
      std::weak_ptr<ComposeSessionHandler> handler, Session session);
};

}  // namespace velkor
