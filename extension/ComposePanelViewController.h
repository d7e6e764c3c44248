// The compose panel Mail shows for one compose window, in Qt Widgets: one
// view of the window's PanelModel. It shows the sign-in form while no
// session is stored, else the account view with the filing choice, one row
// per recipient (its contacts, a failed lookup, or a proposal for a new
// contact with editable names), the last filing result and the account.
//
// Every rule is the model's; the panel hands the user's actions to it and
// follows its changes. Its form views are made once and live as long as the
// panel, so what the user typed survives every rebuild. Each control carries
// its identifier (platform/mailkit/MEPanelControls.h) as objectName and a
// German accessible name. All of it runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extension/PanelModel.h"
#include "platform/mailkit/MEComposeSession.h"
#include "platform/mailkit/MEPanelModel.h"
#include "platform/mailkit/ui/MEExtensionViewController.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QWidget;

namespace velkor {

class ComposeSessionHandler;
class DraftCheckbox;
class DraftField;

class ComposePanelViewController final : public platform::mailkit::MEExtensionViewController {
 public:
  ComposePanelViewController(std::weak_ptr<ComposeSessionHandler> handler,
                             std::shared_ptr<platform::mailkit::MEComposeSession> session);
  ~ComposePanelViewController() override;

  // The panel factory the plug-in gives its handlers.
  [[nodiscard]] static std::shared_ptr<platform::mailkit::MEExtensionViewController> make(
      std::weak_ptr<ComposeSessionHandler> handler, std::shared_ptr<platform::mailkit::MEComposeSession> session);

  [[nodiscard]] std::shared_ptr<platform::mailkit::MEPanelModel> representedObject() const override { return model; }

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
  void changed(platform::mailkit::MEPanelModel::Change change, std::size_t row);
  void render();
  void clear();
  void renderSignIn();
  void renderSignedIn();
  // The journal's newest mails and the filings left open, below the last result.
  void renderJournal(const platform::mailkit::MEPanelState::Account::Journal& journal);
  void formChanged();
  void choiceChanged();
  void rowTicked(std::size_t row);
  void settingChanged();
  void showStatus();
  void lookUpAgain();
  // `failure` with an "Erneut suchen" button beside it.
  [[nodiscard]] QWidget* withLookUpAgain(QWidget* failure, QPushButton* again);
  [[nodiscard]] QLabel* small(const std::string& text) const;
  // Fills the rows container from the model's rows, all at once.
  void loadRecipients();
  void replace(const std::vector<QWidget*>& views);
  [[nodiscard]] QWidget* newContactView(std::size_t index, const platform::mailkit::MEPanelRow& row);
  // The preferred size: 400 wide, as high as the stack's content.
  void updatePreferredSize(bool layOutFirst);

  std::shared_ptr<PanelModel> model;
  std::uint64_t observation;
  QWidget* stack;
  QLineEdit* emailField;
  QLineEdit* passwordField;
  QLineEdit* codeField;
  QPushButton* signInButton;
  QLabel* statusLabel;
  // The status line's mark (error, notice) and the line holding both.
  QLabel* statusMark;
  QWidget* statusLine;
  // The account view's parts the model's changes reach; null in the form.
  QWidget* rows = nullptr;
  QButtonGroup* segments = nullptr;
  std::vector<DraftCheckbox*> checkboxes;
  // The proposals' views, dimmed while "Nicht ablegen" is chosen.
  std::vector<QWidget*> dimmable;
  QComboBox* defaults = nullptr;
  // Work queued for a later turn of the event loop is dropped with it: the
  // views may outlive the panel in a host's window.
  std::unique_ptr<QObject> lifetime;
};

}  // namespace velkor
