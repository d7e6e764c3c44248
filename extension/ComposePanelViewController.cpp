#include "extension/ComposePanelViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

#include "extension/DraftCheckbox.h"
#include "extension/DraftField.h"
#include "platform/mailkit/MEPanelControls.h"
#include "platform/ui/TextStyle.h"

namespace velkor {

using platform::mailkit::MEDraftField;
using platform::mailkit::MEPanelModel;
using platform::mailkit::MEPanelRow;
using platform::mailkit::MEPanelState;
using platform::ui::smallSystemFontSize;
using platform::ui::systemFont;
using platform::ui::systemFontSize;
namespace controls = platform::mailkit::panel;

namespace {

constexpr int kPanelWidth = 400;
constexpr int kInset = 16;
constexpr int kFormFieldWidth = 328;
constexpr int kSmallLabelMaxWidth = 368;
constexpr int kSegmentWidth = 150;
constexpr int kIndentWidth = 6;

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }
QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// A button's title as given: "&" would otherwise mark a mnemonic.
QString buttonTitle(const std::string& utf8) { return text(utf8).replace('&', "&&"); }

template <class View>
View* identified(View* view, const controls::Control& control) {
  view->setObjectName(text(control.id));
  view->setAccessibleName(text(control.accessibleName));
  return view;
}

template <class View>
View* identified(View* view, std::size_t row, controls::RowPart part, const std::string& address) {
  view->setObjectName(text(controls::rowId(row, part)));
  view->setAccessibleName(text(controls::rowAccessibleName(part, address)));
  return view;
}

QBoxLayout* arrangement(QWidget* stack) { return static_cast<QBoxLayout*>(stack->layout()); }

// A stack of views, one after the other, without insets; `spacing` -1 is
// the style's default.
QWidget* makeStack(QBoxLayout::Direction direction, int spacing) {
  auto* stack = new QWidget;
  auto* layout = new QBoxLayout(direction, stack);
  layout->setContentsMargins(0, 0, 0, 0);
  if (spacing >= 0) layout->setSpacing(spacing);
  return stack;
}

// Whether `view` is or holds a wrapping label.
bool holdsWrappingText(QWidget* view) {
  if (auto* label = qobject_cast<QLabel*>(view)) return label->wordWrap();
  for (QLabel* label : view->findChildren<QLabel*>()) {
    if (label->wordWrap()) return true;
  }
  return false;
}

// Adds `view` at the end of `stack`. In a vertical stack views sit at the
// leading edge at their own width, except wrapping texts (and the stacks
// that hold them), which take the width they are given up to their maximum
// and wrap there.
// `at` -1 adds it at the end.
void arrange(QWidget* stack, QWidget* view, int at = -1) {
  QBoxLayout* layout = arrangement(stack);
  const bool vertical = layout->direction() == QBoxLayout::TopToBottom;
  layout->insertWidget(at, view, 0, vertical && !holdsWrappingText(view) ? Qt::AlignLeft : Qt::Alignment());
  view->setVisible(true);
}

// Takes every view out of `stack`: out of its arrangement and its parent.
// Views that `keep` names stay alive; the others are deleted once the event
// that led here has been handled, as one of them may be its sender.
template <class Keep>
void removeArrangedViews(QWidget* stack, Keep keep) {
  QBoxLayout* layout = arrangement(stack);
  while (QLayoutItem* item = layout->takeAt(0)) {
    QWidget* view = item->widget();
    delete item;
    if (view == nullptr) continue;
    view->hide();
    view->setParent(nullptr);
    if (!keep(view)) view->deleteLater();
  }
}

// The height `view` needs at `width`.
int fittingHeight(QWidget* view, int width) {
  return view->hasHeightForWidth() ? view->heightForWidth(width) : view->sizeHint().height();
}

QLabel* headline(const std::string& title) {
  auto* label = new QLabel(text(title));
  label->setTextFormat(Qt::PlainText);
  label->setFont(systemFont(systemFontSize() + 1, true));
  return label;
}

}  // namespace

ComposePanelViewController::ComposePanelViewController(std::weak_ptr<ComposeSessionHandler> handler,
                                                       std::shared_ptr<platform::mailkit::MEComposeSession> session)
    : model(PanelModel::make(std::move(handler), std::move(session))),
      stack(identified(new QWidget, controls::kStack)),
      emailField(identified(new QLineEdit, controls::kEmailField)),
      passwordField(identified(new QLineEdit, controls::kPasswordField)),
      codeField(identified(new QLineEdit, controls::kCodeField)),
      signInButton(identified(new QPushButton(QStringLiteral("Anmelden")), controls::kSignInButton)),
      statusLabel(identified(new QLabel, controls::kStatusLine)) {
  passwordField->setEchoMode(QLineEdit::Password);
  statusLabel->setTextFormat(Qt::PlainText);
  statusLabel->setWordWrap(true);
  // The model keeps what the fields hold, typed or pasted.
  using Field = MEPanelModel::FormField;
  const std::pair<QLineEdit*, Field> fields[] = {
      {emailField, Field::email}, {passwordField, Field::password}, {codeField, Field::code}};
  for (const auto& [view, field] : fields) {
    QObject::connect(view, &QLineEdit::textChanged, view,
                     [this, field = field](const QString& typed) { model->setFormText(field, typed.toStdString()); });
  }
  QObject::connect(signInButton, &QPushButton::clicked, signInButton, [this] { signIn(); });
  observation = model->observe([this](MEPanelModel::Change change, std::size_t row) { changed(change, row); });
}

ComposePanelViewController::~ComposePanelViewController() {
  // The model may outlive the panel while its jobs run.
  model->stopObserving(observation);
  // The form's views outside the view tree (in the account view) are the
  // panel's own; those inside go with the root view.
  for (QWidget* view : {static_cast<QWidget*>(emailField), static_cast<QWidget*>(passwordField),
                        static_cast<QWidget*>(codeField), static_cast<QWidget*>(signInButton),
                        static_cast<QWidget*>(statusLabel), stack}) {
    if (view->parent() == nullptr) delete view;
  }
}

std::shared_ptr<platform::mailkit::MEExtensionViewController> ComposePanelViewController::make(
    std::weak_ptr<ComposeSessionHandler> handler, std::shared_ptr<platform::mailkit::MEComposeSession> session) {
  return std::make_shared<ComposePanelViewController>(std::move(handler), std::move(session));
}

void ComposePanelViewController::loadView() {
  auto* layout = new QVBoxLayout(stack);
  layout->setSpacing(8);
  layout->setContentsMargins(kInset, kInset, kInset, kInset);

  auto* root = identified(new QWidget, controls::kRoot);
  root->setFixedWidth(kPanelWidth);
  auto* rootLayout = new QVBoxLayout(root);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->setSpacing(0);
  rootLayout->addWidget(stack);
  rootLayout->addStretch(1);  // the stack keeps to the top; the root may be taller
  setView(root);
  model->render();
}

void ComposePanelViewController::changed(MEPanelModel::Change change, std::size_t row) {
  if (!isViewLoaded()) return;
  switch (change) {
    case MEPanelModel::Change::face: render(); break;
    case MEPanelModel::Change::form: formChanged(); break;
    case MEPanelModel::Change::choice: choiceChanged(); break;
    case MEPanelModel::Change::rowsFilled: loadRecipients(); break;
    case MEPanelModel::Change::rowTicked: rowTicked(row); break;
    // The rows show all at once when the last lookup has ended; a field
    // shows what was typed into it already.
    case MEPanelModel::Change::rowLookedUp:
    case MEPanelModel::Change::rowEdited: break;
  }
}

void ComposePanelViewController::updatePreferredSize(bool layOutFirst) {
  if (layOutFirst && view()->layout() != nullptr) view()->layout()->activate();
  setPreferredContentSize(QSize(kPanelWidth, fittingHeight(stack, kPanelWidth)));
}

void ComposePanelViewController::render() {
  clear();
  if (model->state().face == MEPanelState::Face::account) {
    renderSignedIn();
  } else {
    renderSignIn();
  }
  updatePreferredSize(true);
}

void ComposePanelViewController::clear() {
  rows = nullptr;
  segments = nullptr;
  checkboxes.clear();
  const std::vector<QWidget*> form = {emailField, passwordField, codeField, signInButton, statusLabel};
  removeArrangedViews(stack, [&](QWidget* view) { return std::find(form.begin(), form.end(), view) != form.end(); });
}

QLabel* ComposePanelViewController::small(const std::string& value) const {
  auto* label = new QLabel(text(value));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(systemFont(smallSystemFontSize()));
  label->setForegroundRole(QPalette::PlaceholderText);
  label->setMaximumWidth(kSmallLabelMaxWidth);
  return label;
}

void ComposePanelViewController::renderSignIn() {
  const auto& form = model->state().form;
  arrange(stack, identified(headline("Bei Velkor anmelden"), controls::kSignInTitle));
  arrange(stack, identified(small("Damit gesendete Mails als Kommentar beim Kontakt landen."), controls::kSignInIntro));

  // The fields hold what was typed; a face that is not this one may have
  // typed into the model meanwhile.
  const std::pair<QLineEdit*, const std::string*> values[] = {
      {emailField, &form.email}, {passwordField, &form.password}, {codeField, &form.code}};
  for (const auto& [field, value] : values) {
    if (field->text().toStdString() != *value) field->setText(text(*value));
  }
  emailField->setPlaceholderText(QStringLiteral("E-Mail"));
  emailField->setFixedWidth(kFormFieldWidth);
  arrange(stack, emailField);
  passwordField->setPlaceholderText(QStringLiteral("Passwort"));
  passwordField->setFixedWidth(kFormFieldWidth);
  arrange(stack, passwordField);
  codeField->setPlaceholderText(QStringLiteral("Bestätigungscode (2FA)"));
  codeField->setFixedWidth(kFormFieldWidth);
  arrange(stack, codeField);
  codeField->setVisible(form.codeShown);

  // Return anywhere in the panel's window presses the button.
  signInButton->setShortcut(QKeySequence(Qt::Key_Return));
  signInButton->setAutoDefault(false);
  signInButton->setDefault(true);
  signInButton->setEnabled(!form.busy);
  arrange(stack, signInButton);

  statusLabel->setText(text(form.status));
  statusLabel->setForegroundRole(QPalette::PlaceholderText);
  statusLabel->setMaximumWidth(kFormFieldWidth);
  arrange(stack, statusLabel);
}

void ComposePanelViewController::renderSignedIn() {
  const auto& account = model->state().account;
  arrange(stack, identified(headline("Velkor"), controls::kAccountTitle));
  arrange(stack, identified(small("Diese Mail beim Senden als Kommentar beim Kontakt in Velkor ablegen?"),
                            controls::kAccountQuestion));

  // The filing choice: two segments, at most one of them selected.
  QWidget* control = identified(makeStack(QBoxLayout::LeftToRight, 0), controls::kChoice);
  segments = new QButtonGroup(control);
  segments->setExclusive(true);
  int id = 0;
  for (const controls::Control& segmentControl : {controls::kChoiceFile, controls::kChoiceNoFile}) {
    auto* segment = identified(new QPushButton(id == 0 ? QStringLiteral("Ablegen") : QStringLiteral("Nicht ablegen")),
                               segmentControl);
    segment->setCheckable(true);
    segment->setFixedWidth(kSegmentWidth);
    segments->addButton(segment, id++);
    arrange(control, segment);
  }
  choiceChanged();
  QObject::connect(segments, &QButtonGroup::idClicked, control, [this, group = segments] { choose(group); });
  arrange(stack, control);

  rows = identified(makeStack(QBoxLayout::TopToBottom, 6), controls::kRows);
  arrange(stack, rows);
  switch (account.rowsPhase) {
    case MEPanelState::Account::Rows::lookingUp:
      arrange(rows, identified(small("Empfänger werden in Velkor gesucht …"), controls::kRowsNote));
      break;
    case MEPanelState::Account::Rows::noRecipients:
      arrange(rows, identified(small("Noch keine Empfänger eingetragen."), controls::kRowsNote));
      break;
    case MEPanelState::Account::Rows::filled: loadRecipients(); break;
  }

  if (account.lastResult) {
    arrange(stack, identified(small("Zuletzt: " + *account.lastResult), controls::kLastResult));
  }

  QWidget* line = makeStack(QBoxLayout::LeftToRight, -1);
  arrange(line, identified(small("Angemeldet als " + account.email), controls::kSignedInAs));
  auto* signOutButton = identified(new QPushButton(QStringLiteral("Abmelden")), controls::kSignOut);
  signOutButton->setFont(systemFont(smallSystemFontSize()));
  signOutButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QObject::connect(signOutButton, &QPushButton::clicked, signOutButton, [this] { signOut(); });
  arrange(line, signOutButton);
  arrange(stack, line);
}

void ComposePanelViewController::formChanged() {
  const auto& form = model->state().form;
  if (model->state().face != MEPanelState::Face::signIn) return;
  signInButton->setEnabled(!form.busy);
  statusLabel->setText(text(form.status));
  if (form.codeShown && codeField->isHidden()) {
    codeField->setVisible(true);
    if (form.codeFocused) codeField->setFocus(Qt::OtherFocusReason);
  }
  // A status text that needs more lines grows the panel (none is cut).
  updatePreferredSize(false);
}

void ComposePanelViewController::choiceChanged() {
  const auto& decision = model->state().account.decision;
  if (segments == nullptr || !decision) return;
  if (QAbstractButton* segment = segments->button(*decision ? 0 : 1)) segment->setChecked(true);
}

void ComposePanelViewController::signIn() {
  if (!signInButton->isEnabled()) return;
  model->signIn();
}

void ComposePanelViewController::signOut() { model->signOut(); }

void ComposePanelViewController::choose(QButtonGroup* control) { model->choose(control->checkedId() == 0); }

void ComposePanelViewController::loadRecipients() {
  if (rows == nullptr) return;
  checkboxes.clear();
  std::vector<QWidget*> views;
  const auto& found = model->state().account.rows;
  views.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const MEPanelRow& row = found[i];
    if (row.kind == MEPanelRow::Kind::proposal) {
      views.push_back(newContactView(i, row));
    } else {
      views.push_back(identified(small(row.text), i, controls::RowPart::row, row.address));
    }
  }
  replace(views);
}

// The rows go into a new container that is not shown yet, which then takes
// the old one's place: each row is laid out once, when the container is,
// instead of the whole container again for every row added.
void ComposePanelViewController::replace(const std::vector<QWidget*>& views) {
  QWidget* filled = identified(makeStack(QBoxLayout::TopToBottom, 6), controls::kRows);
  for (QWidget* view : views) arrange(filled, view);
  QBoxLayout* layout = arrangement(stack);
  const int at = layout->indexOf(rows);
  rows->hide();
  layout->removeWidget(rows);
  arrange(stack, filled, at);
  rows->setParent(nullptr);
  rows->deleteLater();
  rows = filled;
  updatePreferredSize(true);
}

QWidget* ComposePanelViewController::newContactView(std::size_t index, const MEPanelRow& row) {
  QWidget* view = identified(makeStack(QBoxLayout::TopToBottom, 4), index, controls::RowPart::row, row.address);

  auto* checkbox =
      identified(new DraftCheckbox(buttonTitle(row.text)), index, controls::RowPart::create, row.address);
  checkbox->address = row.address;
  checkbox->row = index;
  checkbox->setChecked(row.ticked);
  checkbox->setFont(systemFont(smallSystemFontSize()));
  QObject::connect(checkbox, &QCheckBox::clicked, checkbox, [this, checkbox] { toggleCreate(checkbox); });
  arrange(view, checkbox);

  QWidget* nameLine = makeStack(QBoxLayout::LeftToRight, 12);
  auto* indent = new QWidget;
  indent->setFixedWidth(kIndentWidth);
  arrange(nameLine, indent);
  QWidget* fields = makeStack(QBoxLayout::LeftToRight, 6);
  const struct {
    const char* placeholder;
    MEDraftField key;
    const std::string& value;
    int width;
  } members[] = {
      {"Vorname", MEDraftField::firstName, row.firstName, 90},
      {"Nachname", MEDraftField::lastName, row.lastName, 100},
      {"Firma", MEDraftField::company, row.company, 120},
  };
  for (const auto& member : members) {
    auto* field = identified(new DraftField(text(member.value)), index, controls::rowPart(member.key), row.address);
    field->setPlaceholderText(QString::fromUtf8(member.placeholder));
    field->address = row.address;
    field->row = index;
    field->key = member.key;
    field->setFont(systemFont(smallSystemFontSize()));
    field->setEnabled(row.ticked);
    field->setFixedWidth(member.width);
    QObject::connect(field, &QLineEdit::textEdited, field, [this, field] { controlTextDidChange(field); });
    arrange(fields, field);
  }
  arrange(nameLine, fields);
  arrange(view, nameLine);
  checkbox->fields = fields;
  checkboxes.push_back(checkbox);
  return view;
}

void ComposePanelViewController::toggleCreate(DraftCheckbox* sender) {
  if (!sender->address) return;
  (void)model->tick(sender->row, sender->isChecked());
}

void ComposePanelViewController::rowTicked(std::size_t index) {
  const auto& all = model->state().account.rows;
  if (index >= all.size()) return;
  const bool on = all[index].ticked;
  for (DraftCheckbox* checkbox : checkboxes) {
    if (checkbox->row != index) continue;
    checkbox->setChecked(on);
    if (!checkbox->fields) continue;
    QBoxLayout* layout = arrangement(checkbox->fields);
    for (int i = 0; i < layout->count(); ++i) {
      if (auto* field = qobject_cast<QLineEdit*>(layout->itemAt(i)->widget())) field->setEnabled(on);
    }
  }
}

void ComposePanelViewController::controlTextDidChange(DraftField* field) {
  if (field == nullptr || !field->address || !field->key) return;
  (void)model->edit(field->row, *field->key, field->text().toStdString());
}

}  // namespace velkor
