// The compose panel Mail shows for one compose window: the sign-in form
// while no session is stored, else the account view with the filing choice,
// one row per recipient (its contacts, a failed lookup, or a proposal for a
// new contact with editable names), the last filing result and the account.
//
// Every rule of the controls is ComposePanelActions'; the panel shows their
// outcome. It holds its handler weakly (Mail may drop the handler while the
// panel is still shown) and the compose session strongly. Its eight fields
// are made once and live as long as the panel, so what the user typed into
// the form survives every rebuild. Jobs it starts (sign-in, the recipient
// lookups) hold the panel until they end. All of it runs on the main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "extension/ComposePanelActions.h"
#include "filing/ContactDraft.h"
#include "platform/mailkit/MEComposeSession.h"
#include "platform/mailkit/ui/MEExtensionViewController.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace velkor {

class ComposeSessionHandler;
class DraftCheckbox;
class DraftField;
struct VelkorSession;

class ComposePanelViewController final : public platform::mailkit::MEExtensionViewController,
                                         public std::enable_shared_from_this<ComposePanelViewController> {
 public:
  // Made only with std::make_shared: the panel's jobs hold it by shared_ptr.
  ComposePanelViewController(std::weak_ptr<ComposeSessionHandler> handler,
                             std::shared_ptr<platform::mailkit::MEComposeSession> session);
  ~ComposePanelViewController() override;

  // The controls' actions.
  void signIn();
  void signOut();
  void choose(QButtonGroup* control);
  void toggleCreate(DraftCheckbox* sender);
  // A name field of a new-contact row was edited by the user.
  void controlTextDidChange(DraftField* field);

 protected:
  void loadView() override;

 private:
  void render();
  void clear();
  void renderSignIn();
  void renderSignedIn(const VelkorSession& session);
  [[nodiscard]] QLabel* small(const std::string& text) const;
  void loadRecipients(QWidget* rows);
  void replace(QWidget* rows, const std::vector<QWidget*>& views);
  [[nodiscard]] QWidget* newContactView(const std::string& address, const ContactDraft& draft);
  void signInEnded(const ComposePanelActions::SignInResult& result);
  // The preferred size: 400 wide, as high as the stack's content.
  void updatePreferredSize(bool layOutFirst);

  std::weak_ptr<ComposeSessionHandler> handler;
  std::shared_ptr<platform::mailkit::MEComposeSession> session;
  QWidget* stack;
  QLineEdit* emailField;
  QLineEdit* passwordField;
  QLineEdit* codeField;
  QPushButton* signInButton;
  QLabel* statusLabel;
};

}  // namespace velkor
