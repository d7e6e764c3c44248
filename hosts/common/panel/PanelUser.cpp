/*
 * Acts on an extension's panel through its widgets and reads the results from the panel's model.
 * Each action looks its control up anew, then edits or clicks it; a missing control ends in an
 * exception, false or noProposal. Both sign-in steps end in clickSignIn(), which runs the host
 * until the form is no longer busy. The row methods find their widgets through the rows in the
 * model's state, so waitForRows() belongs before them.
 */
#include "hosts/common/panel/PanelUser.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>

#include <stdexcept>

#include "hosts/common/loading/ExtensionHost.h"
#include "hosts/common/panel/PanelWindow.h"
#include "hosts/common/panel/ViewFinder.h"
#include "platform/mailkit/MEPanelControls.h"
#include "platform/mailkit/ui/MEExtensionViewController.h"

namespace hosts {

using platform::mailkit::MEPanelRow;
using platform::mailkit::MEPanelState;
namespace controls = platform::mailkit::panel;

namespace {

// Puts `text` into `field` as a user does who selects what it holds and
// types (or pastes) over it: through the field's own editing, so that it
// reports the edit as the user's.
void typeInto(QLineEdit& field, const std::string& text) {
  // Both branches work on the selection, so the old text must be selected first: "petra" typed
  // over "anna" gives "petra", not a mix of the two.
  field.selectAll();
  if (text.empty()) {
    field.del();
  } else {
    field.insert(QString::fromStdString(text));
  }
}

}  // namespace

PanelUser::PanelUser(ExtensionHost& host, const PanelWindow& window)
    : host_(host), window_(window), model_(window.panel().representedObject()) {
  // Checked once here, so the other methods use model_ without a null check.
  if (!model_) throw std::runtime_error("Das Bedienfeld der Erweiterung hat kein Modell.");
}

const MEPanelState& PanelUser::state() const { return model_->state(); }

std::optional<std::string> PanelUser::signedInAs() const {
  if (state().face != MEPanelState::Face::account) return std::nullopt;
  return state().account.email;
}

PanelUser::SignInShown PanelUser::signIn(const std::string& email, const std::string& password) {
  auto* emailField = shownControl<QLineEdit>(window_.view(), controls::kEmailField);
  auto* passwordField = shownControl<QLineEdit>(window_.view(), controls::kPasswordField);
  // Both fields are checked before either is typed into, so a throw leaves the form as it was.
  if (emailField == nullptr || passwordField == nullptr) {
    throw std::runtime_error("Das Bedienfeld zeigt kein Anmeldeformular.");
  }
  typeInto(*emailField, email);
  typeInto(*passwordField, password);
  return clickSignIn();
}

PanelUser::SignInShown PanelUser::enterCode(const std::string& code) {
  auto* codeField = shownControl<QLineEdit>(window_.view(), controls::kCodeField);
  if (codeField == nullptr) throw std::runtime_error("Das Bedienfeld zeigt kein Feld für den Bestätigungscode.");
  typeInto(*codeField, code);
  return clickSignIn();
}

PanelUser::SignInShown PanelUser::clickSignIn() {
  auto* button = shownControl<QAbstractButton>(window_.view(), controls::kSignInButton);
  if (button == nullptr) throw std::runtime_error("Das Bedienfeld zeigt keinen Knopf zum Anmelden.");
  button->click();
  // The outcome is read only once busy has dropped, so that it belongs to the finished attempt.
  // This relies on the click raising busy before it returns.
  host_.waitFor([&] { return !state().form.busy; });
  return {signedInAs(), state().form.outcome, state().form.status};
}

bool PanelUser::signOut() {
  auto* button = shownControl<QAbstractButton>(window_.view(), controls::kSignOut);
  if (button == nullptr) return false;
  // Returns right after the click and does not wait for the model to leave the account face.
  button->click();
  return true;
}

bool PanelUser::choose(bool file) {
  auto* segment = shownControl<QAbstractButton>(window_.view(), file ? controls::kChoiceFile : controls::kChoiceNoFile);
  if (segment == nullptr || !segment->isCheckable()) return false;
  segment->click();
  return true;
}

bool PanelUser::rowsFilled() const {
  // Any face but the account counts as filled, so a session that expires during the wait ends it
  // early. A true result therefore does not prove that there are rows; signedInAs() tells the two
  // apart.
  return state().face != MEPanelState::Face::account ||
         state().account.rowsPhase != MEPanelState::Account::Rows::lookingUp;
}

bool PanelUser::waitForRows(std::chrono::milliseconds limit) {
  return host_.waitUntil([this] { return rowsFilled(); }, limit);
}

PanelUser::RowChange PanelUser::tickProposal(const std::string& address, bool on) {
  auto* checkbox = rowControl<QAbstractButton>(window_.view(), state(), address, controls::RowPart::create);
  if (checkbox == nullptr) return RowChange::noProposal;
  // A click toggles, so it is made only when the box differs from `on`; clicking a ticked box with
  // `on` true would untick it.
  if (checkbox->isChecked() != on) checkbox->click();
  return RowChange::made;
}

void PanelUser::untickEveryProposal() {
  const auto& rows = state().account.rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].kind != MEPanelRow::Kind::proposal || !rows[i].ticked) continue;
    // Goes by index, not by address, so that a second row with the same address is reached too;
    // rowControl() would find the first one again.
    if (auto* checkbox = shownControl<QAbstractButton>(window_.view(), controls::rowId(i, controls::RowPart::create))) {
      checkbox->click();
    }
  }
}

PanelUser::RowChange PanelUser::typeIntoProposal(const std::string& address, platform::mailkit::MEDraftField field,
                                                 const std::string& value) {
  auto* edit = rowControl<QLineEdit>(window_.view(), state(), address, controls::rowPart(field));
  if (edit == nullptr) return RowChange::noProposal;
  // Inserting from code would change even a disabled field, which a user cannot do, so the lock is
  // checked here.
  if (!edit->isEnabled()) return RowChange::fieldsLocked;
  typeInto(*edit, value);
  return RowChange::made;
}

}  // namespace hosts
