#include "extension/ComposePanelViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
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
using platform::mailkit::METone;
using platform::ui::Tone;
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
constexpr int kNameLineSpacing = 12;
constexpr int kFieldSpacing = 6;
// A proposal that will not be made ("Nicht ablegen") is drawn at this opacity.
constexpr double kDimmedOpacity = 0.45;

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
  if (view->property("wraps").toBool()) return true;
  for (QLabel* label : view->findChildren<QLabel*>()) {
    if (label->wordWrap()) return true;
  }
  for (QWidget* child : view->findChildren<QWidget*>()) {
    if (child->property("wraps").toBool()) return true;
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

Tone toneOf(METone tone) {
  switch (tone) {
    case METone::plain:
    case METone::progress: return Tone::secondary;
    case METone::success: return Tone::success;
    case METone::notice: return Tone::notice;
    case METone::error: return Tone::error;
  }
  return Tone::secondary;
}

// A small round mark in the tone's colour that says what a text is: "!" for
// a failure, "i" for a notice, a tick for a success. Colour is never the only
// sign: the words say it too.
QPixmap markFor(Tone tone, int size, qreal ratio) {
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette palette = QApplication::palette();
  painter.setPen(Qt::NoPen);
  painter.setBrush(platform::ui::toneColor(palette, tone));
  painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
  QPen pen(palette.color(QPalette::Window), std::max(1.5, size / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  const double s = size;
  switch (tone) {
    case Tone::success: {
      QPainterPath tick;
      tick.moveTo(s * 0.27, s * 0.52);
      tick.lineTo(s * 0.44, s * 0.69);
      tick.lineTo(s * 0.74, s * 0.33);
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(tick);
      break;
    }
    case Tone::notice:
      painter.drawLine(QPointF(s / 2, s * 0.45), QPointF(s / 2, s * 0.74));
      painter.drawPoint(QPointF(s / 2, s * 0.27));
      break;
    default:
      painter.drawLine(QPointF(s / 2, s * 0.24), QPointF(s / 2, s * 0.56));
      painter.drawPoint(QPointF(s / 2, s * 0.75));
      break;
  }
  return pixmap;
}

// The tick on the selected segment, in the colour of the text on the accent.
QPixmap segmentTick(int size, qreal ratio) {
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(platform::ui::onAccentColor(QApplication::palette()), std::max(1.5, size / 6.0), Qt::SolidLine,
                      Qt::RoundCap, Qt::RoundJoin));
  const double s = size;
  QPainterPath tick;
  tick.moveTo(s * 0.18, s * 0.52);
  tick.lineTo(s * 0.40, s * 0.74);
  tick.lineTo(s * 0.82, s * 0.26);
  painter.drawPath(tick);
  return pixmap;
}

const char* markName(Tone tone) {
  switch (tone) {
    case Tone::success: return "Erfolg";
    case Tone::notice: return "Hinweis";
    case Tone::error: return "Fehler";
    default: return "";
  }
}

constexpr int kMarkSpacing = 6;

// The size of the mark before a text in `label`'s font.
int markSize(const QLabel& label) { return label.fontMetrics().height() - 2; }

// `label` with its tone's mark before it, or alone for plain texts.
QWidget* marked(QLabel* label, Tone tone) {
  platform::ui::applyTone(*label, tone);
  if (tone == Tone::primary || tone == Tone::secondary) return label;
  QWidget* line = makeStack(QBoxLayout::LeftToRight, kMarkSpacing);
  auto* mark = new QLabel;
  const int size = markSize(*label);
  mark->setPixmap(markFor(tone, size, label->devicePixelRatioF()));
  mark->setFixedSize(size, size);
  mark->setAccessibleName(QString::fromUtf8(markName(tone)));
  mark->setObjectName(label->objectName() + QStringLiteral(".mark"));
  auto* layout = arrangement(line);
  layout->addWidget(mark, 0, Qt::AlignTop);
  layout->addWidget(label, 1);
  return line;
}

// Every view under `root` that Tab reaches, in the order the stacks show
// them: top to bottom, and left to right within a line.
void collectFocusable(QWidget* view, std::vector<QWidget*>& found) {
  if (view->isHidden()) return;
  if (view->focusPolicy() & Qt::TabFocus) found.push_back(view);
  const QLayout* layout = view->layout();
  if (layout == nullptr) return;
  for (int i = 0; i < layout->count(); ++i) {
    if (QWidget* part = layout->itemAt(i)->widget()) collectFocusable(part, found);
  }
}

void orderTabsVisually(QWidget* root) {
  std::vector<QWidget*> order;
  collectFocusable(root, order);
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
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
      statusLabel(identified(new QLabel, controls::kStatusLine)),
      statusMark(new QLabel),
      statusLine(makeStack(QBoxLayout::LeftToRight, 6)),
      lifetime(std::make_unique<QObject>()) {
  arrangement(statusLine)->addWidget(statusMark, 0, Qt::AlignTop);
  arrangement(statusLine)->addWidget(statusLabel, 1);
  statusMark->setObjectName(QStringLiteral("signIn.status.mark"));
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
                        statusLine, stack}) {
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
    case MEPanelModel::Change::setting: settingChanged(); break;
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
    // The first keystrokes go into the form: into the e-mail field, or into
    // the password field when the e-mail is kept from an ended session.
    if (model->state().form.sessionEnded && !emailField->text().isEmpty()) {
      passwordField->setFocus(Qt::OtherFocusReason);
    } else {
      emailField->setFocus(Qt::OtherFocusReason);
    }
  }
  orderTabsVisually(stack);
  updatePreferredSize(true);
}

void ComposePanelViewController::clear() {
  rows = nullptr;
  segments = nullptr;
  checkboxes.clear();
  dimmable.clear();
  defaults = nullptr;
  const std::vector<QWidget*> form = {emailField, passwordField, codeField, signInButton, statusLine};
  removeArrangedViews(stack, [&](QWidget* view) { return std::find(form.begin(), form.end(), view) != form.end(); });
}

QLabel* ComposePanelViewController::small(const std::string& value) const {
  auto* label = new QLabel(text(value));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(systemFont(smallSystemFontSize()));
  platform::ui::applyTone(*label, Tone::secondary);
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

  statusLine->setMaximumWidth(kFormFieldWidth);
  showStatus();
  arrange(stack, statusLine);
}

void ComposePanelViewController::showStatus() {
  const auto& form = model->state().form;
  statusLabel->setText(text(form.status));
  const Tone tone = toneOf(form.statusTone());
  platform::ui::applyTone(*statusLabel, tone);
  const bool markShown = !form.status.empty() && tone != Tone::secondary;
  const int size = statusLabel->fontMetrics().height() - 2;
  if (markShown) {
    statusMark->setPixmap(markFor(tone, size, statusLabel->devicePixelRatioF()));
    statusMark->setFixedSize(size, size);
    statusMark->setAccessibleName(QString::fromUtf8(markName(tone)));
  }
  statusMark->setVisible(markShown);
  // The label itself carries the width it may take: a layout measures the
  // height a wrapping text needs at the width the label will get, which the
  // line's own maximum would not tell it.
  statusLabel->setMaximumWidth(kFormFieldWidth - (markShown ? size + 6 : 0));
}

void ComposePanelViewController::renderSignedIn() {
  const auto& account = model->state().account;
  arrange(stack, identified(headline("Velkor"), controls::kAccountTitle));
  arrange(stack, identified(small("Diese Mail beim Senden als Kommentar beim Kontakt in Velkor ablegen?"),
                            controls::kAccountQuestion));

  // The filing choice: one group of two segments, at most one selected. The
  // selected one takes the accent colour, bold text and a tick, so that it
  // reads as chosen in any palette.
  QWidget* control = identified(makeStack(QBoxLayout::LeftToRight, 0), controls::kChoice);
  control->setAccessibleDescription(QStringLiteral("Auswahl: Ablegen oder Nicht ablegen"));
  segments = new QButtonGroup(control);
  segments->setExclusive(true);
  const QPalette palette = QApplication::palette();
  const QString accent = platform::ui::accentColor(palette).name();
  const QString onAccent = platform::ui::onAccentColor(palette).name();
  const QString edge = palette.color(QPalette::Mid).name();
  const QFontMetrics metrics(systemFont(systemFontSize(), true));
  int id = 0;
  for (const controls::Control& segmentControl : {controls::kChoiceFile, controls::kChoiceNoFile}) {
    const QString title = id == 0 ? QStringLiteral("Ablegen") : QStringLiteral("Nicht ablegen");
    auto* segment = identified(new QPushButton(title), segmentControl);
    segment->setCheckable(true);
    segment->setAutoDefault(false);
    const char* corners = id == 0 ? "border-top-left-radius: 5px; border-bottom-left-radius: 5px;"
                                  : "border-top-right-radius: 5px; border-bottom-right-radius: 5px;";
    segment->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; padding: 4px 8px; %2 }"
                                          "QPushButton:checked { background-color: %3; color: %4; "
                                          "border-color: %3; font-weight: bold; }"
                                          "QPushButton:focus { border: 2px solid %3; }")
                               .arg(edge, QString::fromLatin1(corners), accent, onAccent));
    // Room for the bold title and the tick at the font in use.
    const int tick = metrics.height();
    segment->setFixedWidth(std::max(kSegmentWidth, metrics.horizontalAdvance(title) + tick + 32));
    segment->setIconSize(QSize(tick, tick));
    segments->addButton(segment, id);
    segment->setAccessibleDescription(QStringLiteral("%1 von 2").arg(id + 1));
    ++id;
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
    QLabel* last = identified(small("Zuletzt: " + *account.lastResult), controls::kLastResult);
    const Tone tone = toneOf(account.lastResultTone());
    arrange(stack, marked(last, tone == Tone::secondary ? Tone::secondary : tone));
  }
  if (account.journal) renderJournal(*account.journal);

  // The user's default for new mails.
  QWidget* setting = makeStack(QBoxLayout::LeftToRight, 8);
  QLabel* settingLabel = small("Vorgabe für neue Mails:");
  settingLabel->setWordWrap(false);
  arrange(setting, settingLabel);
  defaults = identified(new QComboBox, controls::kDefaultDecision);
  defaults->setFont(systemFont(smallSystemFontSize()));
  for (const controls::Control& option : {controls::kDefaultAsk, controls::kDefaultFile, controls::kDefaultNoFile}) {
    defaults->addItem(text(option.accessibleName), text(option.id));
  }
  settingLabel->setBuddy(defaults);
  settingChanged();
  QObject::connect(defaults, &QComboBox::activated, defaults, [this](int index) {
    using platform::mailkit::MEDefaultDecision;
    const MEDefaultDecision values[] = {MEDefaultDecision::ask, MEDefaultDecision::file, MEDefaultDecision::noFile};
    if (index >= 0 && index < 3) model->setDefaultDecision(values[index]);
  });
  arrange(setting, defaults);
  arrangement(setting)->addStretch(1);
  arrange(stack, setting);

  QWidget* line = makeStack(QBoxLayout::LeftToRight, -1);
  arrange(line, identified(small("Angemeldet als " + account.email), controls::kSignedInAs));
  auto* signOutButton = identified(new QPushButton(QStringLiteral("Abmelden")), controls::kSignOut);
  signOutButton->setFont(systemFont(smallSystemFontSize()));
  signOutButton->setAutoDefault(false);
  signOutButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QObject::connect(signOutButton, &QPushButton::clicked, signOutButton, [this] { signOut(); });
  arrange(line, signOutButton);
  arrange(stack, line);
}

void ComposePanelViewController::renderJournal(const MEPanelState::Account::Journal& journal) {
  QWidget* section = identified(makeStack(QBoxLayout::TopToBottom, 2), controls::kJournal);
  QLabel* heading = small(std::string(controls::kJournal.accessibleName));
  heading->setFont(systemFont(smallSystemFontSize(), true));
  arrange(section, heading);
  for (std::size_t i = 0; i < journal.recent.size(); ++i) {
    QLabel* entry = small(journal.recent[i].text);
    entry->setObjectName(text(controls::journalLineId(i)));
    arrange(section, marked(entry, toneOf(journal.recent[i].tone)));
  }
  if (journal.open > 0) {
    QLabel* open = identified(small(journal.openText()), controls::kJournalOpen);
    arrange(section, marked(open, Tone::error));
    // The command on a line of its own under the note's text, selectable;
    // it wraps (without a line break in the selected text) only where the
    // panel is too narrow for it.
    QLabel* command = small(journal.refileCommand);
    command->setObjectName(open->objectName() + QStringLiteral(".command"));
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    platform::ui::applyTone(*command, Tone::error);
    command->setContentsMargins(markSize(*open) + kMarkSpacing, 0, 0, 0);
    arrange(section, command);
  }
  arrange(stack, section);
}

void ComposePanelViewController::settingChanged() {
  if (defaults == nullptr) return;
  using platform::mailkit::MEDefaultDecision;
  switch (model->state().account.defaultDecision) {
    case MEDefaultDecision::ask: defaults->setCurrentIndex(0); break;
    case MEDefaultDecision::file: defaults->setCurrentIndex(1); break;
    case MEDefaultDecision::noFile: defaults->setCurrentIndex(2); break;
  }
}

void ComposePanelViewController::formChanged() {
  const auto& form = model->state().form;
  if (model->state().face != MEPanelState::Face::signIn) return;
  signInButton->setEnabled(!form.busy);
  showStatus();
  if (form.codeShown && codeField->isHidden()) {
    codeField->setVisible(true);
    orderTabsVisually(stack);
    if (form.codeFocused) codeField->setFocus(Qt::OtherFocusReason);
  }
  // A status text that needs more lines grows the panel (none is cut): the
  // layout learns the label's new height first.
  updatePreferredSize(true);
}

void ComposePanelViewController::choiceChanged() {
  const auto& account = model->state().account;
  if (segments == nullptr) return;
  if (account.decision) {
    if (QAbstractButton* segment = segments->button(*account.decision ? 0 : 1)) segment->setChecked(true);
  }
  for (QAbstractButton* segment : segments->buttons()) {
    const int size = segment->iconSize().height();
    segment->setIcon(segment->isChecked() ? QIcon(segmentTick(size, segment->devicePixelRatioF())) : QIcon());
    segment->setAccessibleDescription(segment->isChecked() ? QStringLiteral("ausgewählt") : QString());
  }
  // "Nicht ablegen": nothing will be created, so the proposals recede.
  for (QWidget* view : dimmable) {
    if (account.proposalsDimmed()) {
      auto* effect = new QGraphicsOpacityEffect(view);
      effect->setOpacity(kDimmedOpacity);
      view->setGraphicsEffect(effect);
      view->setAccessibleDescription(QStringLiteral("Wird nicht angelegt: diese Mail wird nicht abgelegt."));
    } else {
      view->setGraphicsEffect(nullptr);
      view->setAccessibleDescription(QString());
    }
  }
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
  dimmable.clear();
  std::vector<QWidget*> views;
  const auto& account = model->state().account;
  const auto& found = account.rows;
  views.reserve(found.size() + 1);
  // A service that cannot be reached is said once, above the rows.
  if (account.unreachable) {
    views.push_back(withLookUpAgain(
        marked(identified(small(*account.unreachable), controls::kUnreachable), Tone::error),
        identified(new QPushButton(QStringLiteral("Erneut suchen")), controls::kLookUpAgain)));
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    const MEPanelRow& row = found[i];
    switch (row.kind) {
      case MEPanelRow::Kind::proposal: views.push_back(newContactView(i, row)); break;
      case MEPanelRow::Kind::failed: {
        QLabel* label = identified(small(row.text), i, controls::RowPart::row, row.address);
        if (!row.failure.empty()) label->setToolTip(text(row.failure));
        // With the service unreachable the note above says why, once; the
        // rows only name whom it concerns.
        if (row.unreachable) {
          views.push_back(label);
          break;
        }
        views.push_back(withLookUpAgain(marked(label, Tone::error),
                                        identified(new QPushButton(QStringLiteral("Erneut suchen")), i,
                                                   controls::RowPart::lookUpAgain, row.address)));
        break;
      }
      case MEPanelRow::Kind::found: {
        QLabel* label = identified(small(row.text), i, controls::RowPart::row, row.address);
        // A found contact reads as plain text, not dimmed.
        platform::ui::applyTone(*label, Tone::primary);
        views.push_back(label);
        break;
      }
      case MEPanelRow::Kind::lookingUp:
        views.push_back(identified(small(row.address), i, controls::RowPart::row, row.address));
        break;
    }
  }
  replace(views);
  choiceChanged();
  orderTabsVisually(stack);
}

void ComposePanelViewController::lookUpAgain() { model->lookUpAgain(); }

QWidget* ComposePanelViewController::withLookUpAgain(QWidget* failure, QPushButton* again) {
  QWidget* line = makeStack(QBoxLayout::LeftToRight, 8);
  arrange(line, failure);
  again->setFont(systemFont(smallSystemFontSize()));
  again->setAutoDefault(false);
  again->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QObject::connect(again, &QPushButton::clicked, again, [this] { lookUpAgain(); });
  arrangement(line)->addWidget(again, 0, Qt::AlignTop);
  return line;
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
  // A layout shows the views added to a shown parent on the next turn of
  // the event loop, and some of them measure a little differently then
  // (the panel came out 2 px short now and then): measured once more.
  QMetaObject::invokeMethod(
      lifetime.get(), [this] { if (view() != nullptr) updatePreferredSize(true); }, Qt::QueuedConnection);
}

QWidget* ComposePanelViewController::newContactView(std::size_t index, const MEPanelRow& row) {
  QWidget* view = identified(makeStack(QBoxLayout::TopToBottom, 4), index, controls::RowPart::row, row.address);

  auto* checkbox =
      identified(new DraftCheckbox(buttonTitle(row.text)), index, controls::RowPart::create, row.address);
  checkbox->address = row.address;
  checkbox->row = index;
  checkbox->setChecked(row.ticked);
  checkbox->setFont(systemFont(smallSystemFontSize()));
  checkbox->setMaximumWidth(kSmallLabelMaxWidth);
  QObject::connect(checkbox, &QCheckBox::clicked, checkbox, [this, checkbox] { toggleCreate(checkbox); });
  arrange(view, checkbox);

  // The names: a line of visible labels over a line of fields, each label
  // as wide as its field and shown once its field holds a value (the
  // placeholder names an empty field). The fields share the room of the
  // line in the proportions 90 : 100 : 120, each at least as wide as its
  // placeholder at the font in use.
  const struct {
    const char* placeholder;
    MEDraftField key;
    const std::string& value;
    int share;
  } members[] = {
      {"Vorname", MEDraftField::firstName, row.firstName, 90},
      {"Nachname", MEDraftField::lastName, row.lastName, 100},
      {"Firma", MEDraftField::company, row.company, 120},
  };
  const QFont font = systemFont(smallSystemFontSize());
  const QFontMetrics metrics(font);
  const int room = kSmallLabelMaxWidth - kIndentWidth - kNameLineSpacing - 2 * kFieldSpacing;
  int widths[3];
  int needed = 0;
  for (int i = 0; i < 3; ++i) {
    widths[i] = room * members[i].share / 310;
    const int least = metrics.horizontalAdvance(QString::fromUtf8(members[i].placeholder)) + 16;
    widths[i] = std::max(widths[i], least);
    needed += widths[i];
  }
  // A font too large for three fields side by side puts each on a line of its own.
  const bool sideBySide = needed <= room;

  auto lineWithIndent = [&](QWidget* content) {
    QWidget* nameLine = makeStack(QBoxLayout::LeftToRight, kNameLineSpacing);
    auto* indent = new QWidget;
    indent->setFixedWidth(kIndentWidth);
    indent->setFocusPolicy(Qt::NoFocus);
    arrange(nameLine, indent);
    arrange(nameLine, content);
    return nameLine;
  };
  const auto direction = sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  QWidget* labels = makeStack(direction, kFieldSpacing);
  QWidget* fields = makeStack(direction, kFieldSpacing);
  std::vector<QLabel*> captions;
  for (int i = 0; i < 3; ++i) {
    const auto& member = members[i];
    const QString placeholder = QString::fromUtf8(member.placeholder);
    auto* field = identified(new DraftField(text(member.value)), index, controls::rowPart(member.key), row.address);
    field->setPlaceholderText(placeholder);
    field->address = row.address;
    field->row = index;
    field->key = member.key;
    field->setFont(font);
    field->setEnabled(row.ticked);
    // A long name shows from its start; the whole of it in the tooltip.
    field->setCursorPosition(0);
    field->setToolTip(text(member.value));
    const int width = sideBySide ? widths[i] : room;
    field->setFixedWidth(width);

    auto* caption = new QLabel;
    caption->setObjectName(text(controls::rowLabelId(index, member.key)));
    caption->setAccessibleName(placeholder);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(font);
    platform::ui::applyTone(*caption, Tone::secondary);
    caption->setFixedWidth(width);
    caption->setBuddy(field);
    caption->setText(member.value.empty() ? QString() : placeholder);
    captions.push_back(caption);
    QObject::connect(field, &QLineEdit::textEdited, field, [this, field, caption, placeholder](const QString& typed) {
      caption->setText(typed.isEmpty() ? QString() : placeholder);
      field->setToolTip(typed);
      controlTextDidChange(field);
    });
    if (sideBySide) {
      arrange(labels, caption);
      arrange(fields, field);
    } else {
      arrange(fields, caption);
      arrange(fields, field);
    }
  }
  if (sideBySide) {
    // The labels' line keeps its height while all are empty, so that the
    // row does not jump when the first name is typed.
    labels->setMinimumHeight(metrics.height());
    arrange(view, lineWithIndent(labels));
  } else {
    delete labels;
  }
  arrange(view, lineWithIndent(fields));
  checkbox->fields = fields;
  checkboxes.push_back(checkbox);
  dimmable.push_back(view);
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
