#include "extension/ComposePanelViewController.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVariant>
#include <QWidget>

#include <algorithm>

#include "extension/ComposeSessionHandler.h"
#include "extension/DraftCheckbox.h"
#include "extension/DraftField.h"
#include "service/Keychain.h"

namespace velkor {

namespace {

constexpr int kPanelWidth = 400;
constexpr int kInset = 16;
constexpr int kFormFieldWidth = 328;
constexpr int kSmallLabelMaxWidth = 368;
constexpr int kSegmentWidth = 150;
constexpr int kIndentWidth = 6;

// Marks a view that a running job still holds: a rebuild takes it out of
// the panel without deleting it, and the job deletes it when it ends.
constexpr const char* kHeldByJob = "velkorHeldByJob";

// The platform's regular font size, and its small size, which stands to the
// regular one as the small controls' 11 points to the regular 13.
double systemFontSize() { return QApplication::font().pointSizeF(); }
double smallSystemFontSize() { return systemFontSize() * 11.0 / 13.0; }

QFont systemFont(double pointSize, bool bold = false) {
  QFont font = QApplication::font();
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// A button's title as given: "&" would otherwise mark a mnemonic.
QString buttonTitle(const std::string& utf8) { return text(utf8).replace('&', "&&"); }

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
void arrange(QWidget* stack, QWidget* view) {
  QBoxLayout* layout = arrangement(stack);
  const bool vertical = layout->direction() == QBoxLayout::TopToBottom;
  layout->addWidget(view, 0, vertical && !holdsWrappingText(view) ? Qt::AlignLeft : Qt::Alignment());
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
    if (!keep(view) && !view->property(kHeldByJob).isValid()) view->deleteLater();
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
    : handler(std::move(handler)),
      session(std::move(session)),
      stack(new QWidget),
      emailField(new QLineEdit),
      passwordField(new QLineEdit),
      codeField(new QLineEdit),
      signInButton(new QPushButton(QStringLiteral("Anmelden"))),
      statusLabel(new QLabel) {
  passwordField->setEchoMode(QLineEdit::Password);
  statusLabel->setTextFormat(Qt::PlainText);
  statusLabel->setWordWrap(true);
}

ComposePanelViewController::~ComposePanelViewController() {
  // The form's views outside the view tree (in the account view) are the
  // panel's own; those inside go with the root view.
  for (QWidget* view : {static_cast<QWidget*>(emailField), static_cast<QWidget*>(passwordField),
                        static_cast<QWidget*>(codeField), static_cast<QWidget*>(signInButton),
                        static_cast<QWidget*>(statusLabel), stack}) {
    if (view->parent() == nullptr) delete view;
  }
}

void ComposePanelViewController::loadView() {
  auto* layout = new QVBoxLayout(stack);
  layout->setSpacing(8);
  layout->setContentsMargins(kInset, kInset, kInset, kInset);

  auto* root = new QWidget;
  root->setFixedWidth(kPanelWidth);
  auto* rootLayout = new QVBoxLayout(root);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->setSpacing(0);
  rootLayout->addWidget(stack);
  rootLayout->addStretch(1);  // the stack keeps to the top; the root may be taller
  setView(root);
  render();
}

void ComposePanelViewController::updatePreferredSize(bool layOutFirst) {
  if (layOutFirst && view()->layout() != nullptr) view()->layout()->activate();
  setPreferredContentSize(QSize(kPanelWidth, fittingHeight(stack, kPanelWidth)));
}

void ComposePanelViewController::render() {
  clear();
  if (const auto stored = Keychain::loadSession()) {
    renderSignedIn(*stored);
  } else {
    renderSignIn();
  }
  updatePreferredSize(true);
}

void ComposePanelViewController::clear() {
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
  arrange(stack, headline("Bei Velkor anmelden"));
  arrange(stack, small("Damit gesendete Mails als Kommentar beim Kontakt landen."));

  emailField->setPlaceholderText(QStringLiteral("E-Mail"));
  emailField->setFixedWidth(kFormFieldWidth);
  arrange(stack, emailField);
  passwordField->setPlaceholderText(QStringLiteral("Passwort"));
  passwordField->setFixedWidth(kFormFieldWidth);
  arrange(stack, passwordField);
  codeField->setPlaceholderText(QStringLiteral("Bestätigungscode (2FA)"));
  codeField->setFixedWidth(kFormFieldWidth);
  arrange(stack, codeField);
  codeField->setVisible(false);

  QObject::disconnect(signInButton, &QPushButton::clicked, nullptr, nullptr);
  QObject::connect(signInButton, &QPushButton::clicked, signInButton, [this] { signIn(); });
  // Return anywhere in the panel's window presses the button.
  signInButton->setShortcut(QKeySequence(Qt::Key_Return));
  signInButton->setAutoDefault(false);
  signInButton->setDefault(true);
  arrange(stack, signInButton);

  statusLabel->setText(QString());
  statusLabel->setForegroundRole(QPalette::PlaceholderText);
  statusLabel->setMaximumWidth(kFormFieldWidth);
  arrange(stack, statusLabel);
}

void ComposePanelViewController::renderSignedIn(const VelkorSession& signedIn) {
  arrange(stack, headline("Velkor"));
  arrange(stack, small("Diese Mail beim Senden als Kommentar beim Kontakt in Velkor ablegen?"));

  // The filing choice: two segments, at most one of them selected.
  QWidget* control = makeStack(QBoxLayout::LeftToRight, 0);
  auto* segments = new QButtonGroup(control);
  segments->setExclusive(true);
  // Segment 0 for true, 1 for false, none while unset or the handler is gone.
  const auto owner = handler.lock();
  const int selected = owner && owner->decision.has_value() ? (owner->decision.value() ? 0 : 1) : -1;
  int id = 0;
  for (const char* label : {"Ablegen", "Nicht ablegen"}) {
    auto* segment = new QPushButton(QString::fromUtf8(label));
    segment->setCheckable(true);
    segment->setFixedWidth(kSegmentWidth);
    segment->setChecked(id == selected);
    segments->addButton(segment, id++);
    arrange(control, segment);
  }
  QObject::connect(segments, &QButtonGroup::idClicked, control, [this, segments] { choose(segments); });
  arrange(stack, control);

  QWidget* rows = makeStack(QBoxLayout::TopToBottom, 6);
  arrange(rows, small("Empfänger werden in Velkor gesucht …"));
  arrange(stack, rows);
  loadRecipients(rows);

  if (const auto last = ComposePanelActions{}.lastResult()) arrange(stack, small("Zuletzt: " + *last));

  QWidget* account = makeStack(QBoxLayout::LeftToRight, -1);
  arrange(account, small("Angemeldet als " + signedIn.email));
  auto* signOutButton = new QPushButton(QStringLiteral("Abmelden"));
  signOutButton->setFont(systemFont(smallSystemFontSize()));
  signOutButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QObject::connect(signOutButton, &QPushButton::clicked, signOutButton, [this] { signOut(); });
  arrange(account, signOutButton);
  arrange(stack, account);
}

void ComposePanelViewController::signIn() {
  std::optional<std::string> code;
  if (!codeField->isHidden()) code = codeField->text().toStdString();
  // Shown until the job ends; empty e-mail or password end it at once with
  // their message, before any request.
  signInButton->setEnabled(false);
  statusLabel->setText(QStringLiteral("Anmelden …"));
  ComposePanelActions{}.signIn(session, emailField->text().toStdString(), passwordField->text().toStdString(),
                               std::move(code), [self = shared_from_this()](ComposePanelActions::SignInResult result) {
                                 self->signInEnded(result);
                               });
}

void ComposePanelViewController::signInEnded(const ComposePanelActions::SignInResult& result) {
  if (result.signedIn) {
    render();
  } else if (result.needsCode) {
    codeField->setVisible(true);
    codeField->setFocus(Qt::OtherFocusReason);
    statusLabel->setText(text(result.status));
    updatePreferredSize(false);
  } else {
    statusLabel->setText(text(result.status));
  }
  signInButton->setEnabled(true);
}

void ComposePanelViewController::signOut() {
  ComposePanelActions{}.signOut(session);
  render();
}

void ComposePanelViewController::choose(QButtonGroup* control) {
  ComposePanelActions{}.choose(handler.lock().get(), session, control->checkedId() == 0);
}

void ComposePanelViewController::loadRecipients(QWidget* rows) {
  const platform::mailkit::MEMessage message = session->mailMessage();
  if (message.allRecipientAddresses().empty()) {
    replace(rows, {small("Noch keine Empfänger eingetragen.")});
    return;
  }
  // The job holds the container: a rebuild meanwhile takes it out of the
  // panel, and the job still fills it and lets go of it at its end.
  rows->setProperty(kHeldByJob, true);
  std::shared_ptr<QWidget> held(rows, [guard = QPointer<QWidget>(rows)](QWidget*) {
    if (!guard) return;
    guard->setProperty(kHeldByJob, QVariant());
    if (guard->parent() == nullptr) delete guard.data();
  });
  ComposePanelActions{}.loadRecipients(
      handler.lock(), message,
      [self = shared_from_this(), held](std::optional<std::vector<ComposePanelActions::PanelRow>> found) {
        if (!found) {
          self->render();  // the session expired: back to the sign-in form
          return;
        }
        std::vector<QWidget*> views;
        for (const auto& row : *found) {
          if (row.kind == ComposePanelActions::RecipientRow::Kind::newContact && row.draft) {
            views.push_back(self->newContactView(row.address, *row.draft));
          } else {
            views.push_back(self->small(row.text));
          }
        }
        self->replace(held.get(), views);
      });
}

void ComposePanelViewController::replace(QWidget* rows, const std::vector<QWidget*>& views) {
  removeArrangedViews(rows, [](QWidget*) { return false; });
  for (QWidget* view : views) arrange(rows, view);
  updatePreferredSize(true);
}

QWidget* ComposePanelViewController::newContactView(const std::string& address, const ContactDraft& draft) {
  QWidget* row = makeStack(QBoxLayout::TopToBottom, 4);

  auto* checkbox = new DraftCheckbox(buttonTitle(ComposePanelActions::newContactTitle(address, draft)));
  checkbox->address = address;
  checkbox->setChecked(draft.create);
  checkbox->setFont(systemFont(smallSystemFontSize()));
  QObject::connect(checkbox, &QCheckBox::clicked, checkbox, [this, checkbox] { toggleCreate(checkbox); });
  arrange(row, checkbox);

  QWidget* nameLine = makeStack(QBoxLayout::LeftToRight, 12);
  auto* indent = new QWidget;
  indent->setFixedWidth(kIndentWidth);
  arrange(nameLine, indent);
  QWidget* fields = makeStack(QBoxLayout::LeftToRight, 6);
  using Member = ComposePanelActions::DraftField;
  const struct {
    const char* placeholder;
    Member key;
    const std::string& value;
    int width;
  } members[] = {
      {"Vorname", Member::firstName, draft.firstName, 90},
      {"Nachname", Member::lastName, draft.lastName, 100},
      {"Firma", Member::company, draft.company, 120},
  };
  for (const auto& member : members) {
    auto* field = new DraftField(text(member.value));
    field->setPlaceholderText(QString::fromUtf8(member.placeholder));
    field->address = address;
    field->key = member.key;
    field->setFont(systemFont(smallSystemFontSize()));
    field->setEnabled(draft.create);
    field->setFixedWidth(member.width);
    QObject::connect(field, &QLineEdit::textEdited, field, [this, field] { controlTextDidChange(field); });
    arrange(fields, field);
  }
  arrange(nameLine, fields);
  arrange(row, nameLine);
  checkbox->fields = fields;
  return row;
}

void ComposePanelViewController::toggleCreate(DraftCheckbox* sender) {
  if (!sender->address) return;
  const bool on = sender->isChecked();
  if (sender->fields) {
    QBoxLayout* layout = arrangement(sender->fields);
    for (int i = 0; i < layout->count(); ++i) {
      if (auto* field = qobject_cast<QLineEdit*>(layout->itemAt(i)->widget())) field->setEnabled(on);
    }
  }
  ComposePanelActions{}.toggleCreate(handler.lock().get(), session, *sender->address, on);
}

void ComposePanelViewController::controlTextDidChange(DraftField* field) {
  if (field == nullptr || !field->address || !field->key) return;
  if (auto owner = handler.lock()) {
    (void)ComposePanelActions{}.editDraft(*owner, *field->address, *field->key, field->text().toStdString());
  }
}

}  // namespace velkor
