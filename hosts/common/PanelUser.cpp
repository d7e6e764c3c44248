/*
 * Drives the panel by looking its widgets up afresh in each call, by the text or placeholder they
 * show, and then clicking or typing. No widget is kept between calls, since a sign-in can rebuild
 * the panel. signIn() and enterCode() both end in clickSignIn(), which waits for the attempt to
 * end and reads off what the panel then shows. A missing sign-in form, code field or sign-in
 * button throws; the other actions tell a missing widget by their return value.
 */
#include "hosts/common/PanelUser.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <stdexcept>

#include "hosts/common/ExtensionHost.h"
#include "hosts/common/PanelWindow.h"
#include "hosts/common/ViewFinder.h"

namespace hosts {

namespace {

// These texts must match the panel's own to the letter, because the widgets are found by them.
const QString kSignedInAs = QStringLiteral("Angemeldet als ");
const QString kLookupUnderWay = QStringLiteral("Empfänger werden in Velkor gesucht …");
const QString kCodePlaceholder = QStringLiteral("Bestätigungscode (2FA)");
const QString kSignInTitle = QStringLiteral("Anmelden");

// Puts `text` into `field` as a user does who selects what it holds and
// types (or pastes) over it: through the field's own editing, so that it
// reports the edit as the user's.
void typeInto(QLineEdit& field, const std::string& text) {
  // insert() replaces the selection; without one it would add to the old text at the cursor.
  field.selectAll();
  if (text.empty()) {
    field.del();
  } else {
    field.insert(QString::fromStdString(text));
  }
}

}  // namespace

PanelUser::PanelUser(ExtensionHost& host, const PanelWindow& window) : host_(host), window_(window) {}

std::optional<std::string> PanelUser::signedInAs() const {
  const QLabel* account = labelStartingWith(window_.view(), kSignedInAs);
  if (account == nullptr) return std::nullopt;
  return account->text().mid(kSignedInAs.size()).toStdString();
}

PanelUser::SignInShown PanelUser::signIn(const std::string& email, const std::string& password) {
  QLineEdit* emailField = fieldWithPlaceholder(window_.view(), QStringLiteral("E-Mail"));
  QLineEdit* passwordField = fieldWithPlaceholder(window_.view(), QStringLiteral("Passwort"));
  // Both fields are checked before either is typed into, so a failure leaves the form untouched.
  if (emailField == nullptr || passwordField == nullptr) throw std::runtime_error("Das Bedienfeld zeigt kein Anmeldeformular.");
  typeInto(*emailField, email);
  typeInto(*passwordField, password);
  return clickSignIn();
}

PanelUser::SignInShown PanelUser::enterCode(const std::string& code) {
  QLineEdit* codeField = fieldWithPlaceholder(window_.view(), kCodePlaceholder);
  if (codeField == nullptr) throw std::runtime_error("Das Bedienfeld zeigt kein Feld für den Bestätigungscode.");
  typeInto(*codeField, code);
  return clickSignIn();
}

PanelUser::SignInShown PanelUser::clickSignIn() {
  // A QPointer turns null when its widget is deleted, so the wait below can test the button even
  // if the panel drops it meanwhile.
  QPointer<QAbstractButton> button = buttonTitled(window_.view(), kSignInTitle);
  if (!button) throw std::runtime_error("Das Bedienfeld zeigt keinen Knopf „Anmelden“.");
  button->click();
  // The button stays locked while the sign-in runs; a successful one
  // rebuilds the panel, which keeps the button outside its view.
  host_.waitFor([&] { return !button || button->isEnabled(); });
  SignInShown shown;
  shown.signedInAs = signedInAs();
  shown.codeFieldShown = fieldWithPlaceholder(window_.view(), kCodePlaceholder) != nullptr;
  // The status line is read only while the form still shows the button; after a successful sign-in
  // `status` stays empty.
  if (button && button->isVisibleTo(window_.view())) {
    if (const QLabel* status = labelAfter(button)) shown.status = status->text().toStdString();
  }
  return shown;
}

bool PanelUser::signOut() {
  QAbstractButton* button = buttonTitled(window_.view(), QStringLiteral("Abmelden"));
  if (button == nullptr) return false;
  button->click();
  return true;
}

bool PanelUser::choose(bool file) {
  QAbstractButton* segment =
      buttonTitled(window_.view(), file ? QStringLiteral("Ablegen") : QStringLiteral("Nicht ablegen"));
  // Only a checkable button counts as a segment; a plain button with the same title is not
  // clicked.
  if (segment == nullptr || !segment->isCheckable()) return false;
  segment->click();
  return true;
}

// Judged by the absence of the waiting text, so it is also true once an expired session has
// brought the form back. workInPanel() therefore asks signedInAs() again after waiting.
bool PanelUser::rowsFilled() const { return labelReading(window_.view(), kLookupUnderWay) == nullptr; }

bool PanelUser::waitForRows(std::chrono::milliseconds limit) {
  return host_.waitUntil([this] { return rowsFilled(); }, limit);
}

PanelUser::RowChange PanelUser::tickProposal(const std::string& address, bool on) {
  QAbstractButton* checkbox = proposalCheckbox(window_.view(), QString::fromStdString(address));
  if (checkbox == nullptr) return RowChange::noProposal;
  // A click toggles, so a checkbox already in the wanted state is left alone; that counts as
  // `made` too.
  if (checkbox->isChecked() != on) checkbox->click();
  return RowChange::made;
}

void PanelUser::untickEveryProposal() {
  for (QCheckBox* checkbox : window_.view()->findChildren<QCheckBox*>()) {
    if (checkbox->isVisibleTo(window_.view()) && checkbox->isChecked()) checkbox->click();
  }
}

PanelUser::RowChange PanelUser::typeIntoProposal(const std::string& address, const std::string& placeholder,
                                                 const std::string& value) {
  QLineEdit* field =
      proposalField(window_.view(), QString::fromStdString(address), QString::fromStdString(placeholder));
  if (field == nullptr) return RowChange::noProposal;
  // insert() would change a disabled field as well, where a user could not type, so the lock is
  // checked here. tickProposal() has to come first.
  if (!field->isEnabled()) return RowChange::fieldsLocked;
  typeInto(*field, value);
  return RowChange::made;
}

}  // namespace hosts
