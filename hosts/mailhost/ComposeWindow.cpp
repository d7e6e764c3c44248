#include "hosts/mailhost/ComposeWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "hosts/common/messages/MessageWriter.h"
#include "hosts/common/panel/PanelWindow.h"
#include "platform/mailkit/ui/MEExtensionViewController.h"

namespace mailhost {

using platform::mailkit::AddressAnnotations;
using platform::mailkit::AddressRef;
using platform::mailkit::MEMessage;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

// The text an address field shows for the addresses a message file gives:
// their raw strings, joined as Mail would join them.
QString fieldText(const std::vector<AddressRef>& addresses) {
  QStringList raw;
  for (const auto& address : addresses) raw << q(address->rawString);
  return raw.join(", ");
}

std::string readFile(const std::filesystem::path& file) {
  // Binary mode keeps the bytes as they are; text mode may change line ends on some platforms and
  // so damage an attachment.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Die Datei " + file.string() + " kann nicht gelesen werden.");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether `address` has the form local@domain: something before the last
// "@", a domain after it that neither starts nor ends with a dot, and no
// white space anywhere.
bool isMailboxAddress(const std::string& address) {
  const auto at = address.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size()) return false;
  if (address.find_first_of(" \t\r\n") != std::string::npos) return false;
  const std::string domain = address.substr(at + 1);
  return domain.front() != '.' && domain.back() != '.' && domain.find("..") == std::string::npos;
}

// Why `typed` cannot be the sender of a mail, or an empty text when it can:
// one mailbox with an address.
QString senderProblem(const std::string& typed) {
  const auto addresses = hosts::addressesFromText(typed);
  if (addresses.empty()) return "Bitte unter „Von:“ den Absender eintragen, etwa name@beispiel.de.";
  if (addresses.size() > 1) return "Unter „Von:“ steht mehr als eine Adresse. Eine Mail hat genau einen Absender.";
  const auto& sender = *addresses.front();
  if (!sender.addressString || !isMailboxAddress(*sender.addressString)) {
    return q("„" + sender.rawString + "“ ist keine gültige Absenderadresse. Bitte eine Adresse wie name@beispiel.de "
             "eintragen.");
  }
  return {};
}

QString filingText(FilingState state) {
  switch (state) {
    case FilingState::signedOut: return "Velkor: nicht angemeldet";
    case FilingState::undecided: return "Velkor: nicht gewählt";
    case FilingState::file: return "Velkor: wird abgelegt";
    case FilingState::noFile: return "Velkor: wird nicht abgelegt";
  }
  return {};
}

QString filingSentence(FilingState state) {
  switch (state) {
    case FilingState::signedOut: return "Nicht bei Velkor angemeldet: Die Mail wird nicht abgelegt.";
    case FilingState::undecided:
      return "Noch nicht gewählt, ob die Mail in Velkor abgelegt wird. Ohne Wahl wird sie nicht abgelegt.";
    case FilingState::file: return "Die Mail wird beim Senden in Velkor abgelegt.";
    case FilingState::noFile: return "„Nicht ablegen“ ist gewählt: Die Mail wird nicht in Velkor abgelegt.";
  }
  return {};
}

// The toolbar button's mark for a state, drawn in the window's palette: a
// filled accent disc with a tick for "wird abgelegt", a struck-through ring
// for "wird nicht abgelegt", a ring with a question mark while nothing is
// chosen and a ring with a dash while nobody is signed in.
QIcon filingIcon(FilingState state, const QPalette& palette, int size, qreal pixelRatio) {
  QPixmap pixmap(QSize(size, size) * pixelRatio);
  pixmap.setDevicePixelRatio(pixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal pen = std::max<qreal>(1.5, size / 10.0);
  const QRectF ring(pen, pen, size - 2 * pen, size - 2 * pen);
  const QColor ink = palette.color(QPalette::WindowText);
  if (state == FilingState::file) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.color(QPalette::Highlight));
    painter.drawEllipse(ring.adjusted(-pen / 2, -pen / 2, pen / 2, pen / 2));
    QPainterPath tick;
    tick.moveTo(size * 0.28, size * 0.52);
    tick.lineTo(size * 0.44, size * 0.68);
    tick.lineTo(size * 0.73, size * 0.35);
    painter.setPen(QPen(palette.color(QPalette::HighlightedText), pen * 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
  } else {
    painter.setPen(QPen(ink, pen));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    if (state == FilingState::noFile) {
      painter.drawLine(QPointF(size * 0.27, size * 0.73), QPointF(size * 0.73, size * 0.27));
    } else if (state == FilingState::signedOut) {
      painter.drawLine(QPointF(size * 0.32, size * 0.5), QPointF(size * 0.68, size * 0.5));
    } else {
      QFont font = painter.font();
      font.setPixelSize(static_cast<int>(size * 0.62));
      font.setBold(true);
      painter.setFont(font);
      painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, "?");
    }
  }
  painter.end();
  return QIcon(pixmap);
}

QString sizeText(std::size_t bytes) {
  return QLocale(QLocale::German).formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

}  // namespace

// The compose session the extension sees. Mail may read the message on any
// thread, so the window hands it a copy under a lock; reload requests come
// back to the window on the main thread.
class ComposeWindow::Session final : public platform::mailkit::MEComposeSession {
 public:
  explicit Session(ComposeWindow* window) : window_(window) {}

  MEMessage mailMessage() const override {
    std::lock_guard lock(mutex_);
    return message_;
  }
  void reloadSession() override {
    // The extension calls this on the main thread; the window may have
    // closed since, and then nobody is asked.
    if (window_ != nullptr) window_->extensionChanged();
  }

  void update(MEMessage message) {
    std::lock_guard lock(mutex_);
    message_ = std::move(message);
  }
  void detach() { window_ = nullptr; }

 private:
  // Null once detach() has run, since others may hold the session longer than the window lives.
  // The mutex guards message_ alone, so this pointer must be used on the main thread only.
  ComposeWindow* window_;
  mutable std::mutex mutex_;
  MEMessage message_;
};

// The annotations under an address field, one line per annotated
// recipient. The lines wrap at the field's width; past a few lines the view
// stops growing and scrolls, so that many recipients neither cut the text
// nor push the body out of the window.
class ComposeWindow::NotesView final : public QScrollArea {
 public:
  static constexpr int kMaxLines = 5;

  NotesView() {
    label_ = new QLabel;
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setWidget(label_);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    label_->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    hide();
  }

  void setLines(const QStringList& lines) {
    label_->setText(lines.join("\n"));
    setVisible(!lines.isEmpty());
    followWidth();
    updateGeometry();
  }
  [[nodiscard]] QLabel* label() const { return label_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const int most = label_->fontMetrics().lineSpacing() * kMaxLines;
    return std::min(label_->heightForWidth(width), most);
  }
  QSize sizeHint() const override {
    const int width = label_->fontMetrics().averageCharWidth() * 40;
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override { return {label_->fontMetrics().averageCharWidth() * 10, 0}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    followWidth();
    QScrollArea::resizeEvent(event);
  }

 private:
  // The scroll bar shows only when the text is taller than the view; it
  // then takes its room from the text's width, never covers it.
  void followWidth() {
    const int most = label_->fontMetrics().lineSpacing() * kMaxLines;
    setVerticalScrollBarPolicy(label_->heightForWidth(width()) > most ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  }

 private:
  QLabel* label_ = nullptr;
};

namespace {

// The window's fields, scrolled as a whole only when the window is smaller
// than their smallest size (a small screen, a large font); otherwise they
// fill the window and the text takes the room that is left. Unlike a
// resizable scroll area, it gives wrapped lines their smallest height for
// the width, not their preferred one.
class FieldsArea final : public QScrollArea {
 public:
  explicit FieldsArea(QWidget* fields) {
    setWidget(fields);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fields->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
    return QScrollArea::eventFilter(watched, event);
  }
  bool viewportEvent(QEvent* event) override {
    if (event->type() == QEvent::Resize) fit();
    return QScrollArea::viewportEvent(event);
  }

 private:
  void fit() {
    QWidget* fields = widget();
    if (fields == nullptr || fields->layout() == nullptr) return;
    const int width = std::max(viewport()->width(), fields->layout()->totalMinimumSize().width());
    const int height = std::max(viewport()->height(), fields->layout()->totalMinimumHeightForWidth(width));
    if (fields->size() != QSize(width, height)) fields->resize(width, height);
  }
};

}  // namespace

ComposeWindow::ComposeWindow(platform::mailkit::MEExtension& extension, MEMessage message, ComposeOptions options,
                             QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), session_(std::make_shared<Session>(this)) {
  setWindowTitle(message.subject.empty() ? "Neue E-Mail" : q(message.subject));

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  from_ = new QComboBox;
  from_->setEditable(true);
  from_->setInsertPolicy(QComboBox::NoInsert);
  from_->setAccessibleName("Von");
  for (const auto& address : options_.fromAddresses) from_->addItem(q(address));
  if (message.fromAddress && from_->findText(q(message.fromAddress->rawString)) < 0) {
    from_->insertItem(0, q(message.fromAddress->rawString));
  }
  from_->setCurrentIndex(message.fromAddress ? from_->findText(q(message.fromAddress->rawString)) : 0);
  fromError_ = new QLabel;
  fromError_->setWordWrap(true);
  fromError_->setTextFormat(Qt::PlainText);
  fromError_->setAccessibleName("Fehler beim Absender");
  {
    QPalette palette = fromError_->palette();
    // A red that keeps 4.5:1 on light and dark window colours alike.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    palette.setColor(QPalette::WindowText, dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x00, 0x20));
    fromError_->setPalette(palette);
  }
  fromError_->hide();
  auto* fromColumn = new QVBoxLayout;
  fromColumn->setSpacing(2);
  fromColumn->addWidget(from_);
  fromColumn->addWidget(fromError_);
  auto* fromLabel = new QLabel("V&on:");
  fromLabel->setBuddy(from_);
  form->addRow(fromLabel, fromColumn);
  connect(from_, &QComboBox::currentTextChanged, this, [this] { showSenderError({}); });

  auto addressRow = [&](const char* label, const char* name, QLineEdit*& field, NotesView*& notes,
                        const std::vector<AddressRef>& given) {
    field = new QLineEdit(fieldText(given));
    field->setCursorPosition(0);  // a long list shows its beginning
    field->setPlaceholderText("Name <adresse@beispiel.de>, …");
    field->setAccessibleName(name);
    notes = new NotesView;
    notes->setAccessibleName(QString("Velkor zu %1").arg(name));
    notes->label()->setAccessibleName(QString("Velkor zu %1").arg(name));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(field);
    column->addWidget(notes);
    auto* rowLabel = new QLabel(label);
    rowLabel->setBuddy(field);
    form->addRow(rowLabel, column);
    connect(field, &QLineEdit::textChanged, this, [this] { scheduleAnnotation(); });
  };
  addressRow("&An:", "An", to_, toNotes_, message.toAddresses);
  addressRow("&Kopie:", "Kopie", cc_, ccNotes_, message.ccAddresses);
  addressRow("&Blindkopie:", "Blindkopie", bcc_, bccNotes_, message.bccAddresses);
  subject_ = new QLineEdit(q(message.subject));
  subject_->setAccessibleName("Betreff");
  auto* subjectLabel = new QLabel("Be&treff:");
  subjectLabel->setBuddy(subject_);
  form->addRow(subjectLabel, subject_);

  body_ = new QPlainTextEdit(q(options_.content.text));
  body_->setAccessibleName("Text");
  // Tab leaves the text for the next field, as everywhere in the window.
  body_->setTabChangesFocus(true);
  body_->setMinimumHeight(body_->fontMetrics().lineSpacing() * 4);
  openedText_ = body_->toPlainText();
  textNote_ = new QLabel(
      "Der Text wurde geändert: Die Mail geht als reiner Text hinaus, ohne den HTML-Teil der geöffneten Mail.");
  textNote_->setWordWrap(true);
  textNote_->setAccessibleName("Hinweis zum Text");
  textNote_->hide();
  connect(body_, &QPlainTextEdit::textChanged, this, [this] { showTextNote(); });

  attachments_ = new QListWidget;
  attachments_->setAccessibleName("Anhänge");
  attachments_->setMinimumHeight(attachments_->fontMetrics().lineSpacing() * 2 + 8);
  attachments_->setMaximumHeight(attachments_->fontMetrics().lineSpacing() * 4 + 8);
  addAttachment_ = new QPushButton("Anhang &hinzufügen …");
  addAttachment_->setAccessibleName("Anhang hinzufügen");
  removeAttachment_ = new QPushButton("&Entfernen");
  removeAttachment_->setAccessibleName("Anhang entfernen");
  removeAttachment_->setEnabled(false);
  connect(addAttachment_, &QPushButton::clicked, this, [this] { chooseAttachment(); });
  connect(removeAttachment_, &QPushButton::clicked, this, [this] { removeAttachment(); });
  connect(attachments_, &QListWidget::currentRowChanged, this,
          [this](int row) { removeAttachment_->setEnabled(row >= 0 && !sending_); });
  auto* removeKey = new QAction(attachments_);
  removeKey->setShortcut(QKeySequence::Delete);
  removeKey->setShortcutContext(Qt::WidgetShortcut);
  connect(removeKey, &QAction::triggered, this, [this] { removeAttachment(); });
  attachments_->addAction(removeKey);
  auto* attachmentButtons = new QVBoxLayout;
  attachmentButtons->addWidget(addAttachment_);
  attachmentButtons->addWidget(removeAttachment_);
  attachmentButtons->addStretch();
  auto* attachmentRow = new QHBoxLayout;
  attachmentRow->addWidget(attachments_, 1);
  attachmentRow->addLayout(attachmentButtons);
  auto* attachmentsLabel = new QLabel("Anhänge:");
  attachmentsLabel->setBuddy(attachments_);

  fields_ = new QWidget;
  auto* fieldsLayout = new QVBoxLayout(fields_);
  fieldsLayout->addLayout(form);
  fieldsLayout->addWidget(body_, 1);
  fieldsLayout->addWidget(textNote_);
  fieldsLayout->addWidget(attachmentsLabel);
  fieldsLayout->addLayout(attachmentRow);
  auto* scroll = new FieldsArea(fields_);

  // What came of the sent mail, above the fields once it is sent.
  outcomeBox_ = new QFrame;
  outcomeBox_->setFrameShape(QFrame::StyledPanel);
  outcomeBox_->setAccessibleName("Ergebnis");
  auto* outcomeIcon = new QLabel;
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
  outcomeIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(iconSize));
  outcomeIcon->setAccessibleName("Hinweis");
  auto* outcomeTitle = new QLabel("Die Mail wurde gesendet.");
  QFont bold = outcomeTitle->font();
  bold.setBold(true);
  outcomeTitle->setFont(bold);
  outcomeText_ = new QLabel;
  outcomeText_->setWordWrap(true);
  outcomeText_->setTextFormat(Qt::PlainText);
  outcomeText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  outcomeText_->setAccessibleName("Ergebnis des Sendens");
  close_ = new QPushButton("Schließen");
  close_->setAccessibleName("Fenster schließen");
  close_->setDefault(true);
  connect(close_, &QPushButton::clicked, this, [this] { close(); });
  auto* outcomeLayout = new QHBoxLayout(outcomeBox_);
  outcomeLayout->addWidget(outcomeIcon, 0, Qt::AlignTop);
  auto* outcomeLines = new QVBoxLayout;
  outcomeLines->addWidget(outcomeTitle);
  outcomeLines->addWidget(outcomeText_);
  outcomeLayout->addLayout(outcomeLines, 1);
  outcomeLayout->addWidget(close_, 0, Qt::AlignTop);
  outcomeBox_->hide();

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(outcomeBox_);
  layout->addWidget(scroll, 1);
  setCentralWidget(central);

  buildToolbar();

  annotationTimer_ = new QTimer(this);
  annotationTimer_->setSingleShot(true);
  connect(annotationTimer_, &QTimer::timeout, this, [this] { annotateNow(); });

  for (const auto& part : options_.content.attachments) {
    attachmentParts_.push_back(part);
    auto* item = new QListWidgetItem(q(part.fileName), attachments_);
    item->setToolTip(q(part.contentType) + ", " + sizeText(part.bytes.size()));
  }
  for (const auto& file : options_.attachments) addAttachment(file);
  session_->update(currentMessage());
  handler_ = extension.handlerForComposeSession(session_);
  handler_->mailComposeSessionDidBegin(session_);
  panel_ = handler_->panelActionsForSession(session_);
  if (panel_) {
    if (auto last = panel_->lastResult()) statusBar()->showMessage(q("Zuletzt: " + *last));
    if (options_.decision) panel_->choose(*options_.decision);
  }
  extensionChanged();

  QWidget::setTabOrder(toolbar_->widgetForAction(send_), toolbar_->widgetForAction(extension_));
  QWidget::setTabOrder(toolbar_->widgetForAction(extension_), close_);
  QWidget::setTabOrder(close_, from_);
  QWidget::setTabOrder(from_, to_);
  QWidget::setTabOrder(to_, cc_);
  QWidget::setTabOrder(cc_, bcc_);
  QWidget::setTabOrder(bcc_, subject_);
  QWidget::setTabOrder(subject_, body_);
  QWidget::setTabOrder(body_, attachments_);
  QWidget::setTabOrder(attachments_, addAttachment_);
  QWidget::setTabOrder(addAttachment_, removeAttachment_);
  // A new mail starts at its recipients, an opened one at its text.
  (to_->text().isEmpty() ? static_cast<QWidget*>(to_) : body_)->setFocus();

  // The first request comes at once, as Mail asks when a window opens.
  annotationTimer_->start(0);
  ++annotationRequest_;
}

// Covers a window that is destroyed without a close event; after a normal close this does nothing.
// It runs before the members and child widgets go, which endSession() still uses.
ComposeWindow::~ComposeWindow() { endSession(); }

void ComposeWindow::buildToolbar() {
  toolbar_ = addToolBar("Verfassen");
  toolbar_->setAccessibleName("Verfassen");
  toolbar_->setMovable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  send_ = toolbar_->addAction("Senden");
  send_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  send_->setShortcutContext(Qt::WindowShortcut);
  send_->setToolTip("Senden (Strg+Eingabe)");
  connect(send_, &QAction::triggered, this, [this] { send(); });
  toolbar_->addSeparator();
  extension_ = toolbar_->addAction("Velkor");
  extension_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_V));
  extension_->setShortcutContext(Qt::WindowShortcut);
  connect(extension_, &QAction::triggered, this, [this] { showPanel(); });
  // The toolbar is part of the window's Tab order.
  for (QAction* action : {send_, extension_}) {
    if (QWidget* button = toolbar_->widgetForAction(action)) button->setFocusPolicy(Qt::TabFocus);
  }
}

void ComposeWindow::showEvent(QShowEvent* event) {
  if (!placed_) {
    placed_ = true;
    placeOnScreen();
  }
  QMainWindow::showEvent(event);
}

void ComposeWindow::placeOnScreen() {
  // A window of about 110 characters by 38 lines of the window's font, as
  // much of it as the screen's free area holds, in the middle of it; the
  // fields scroll when even their smallest size does not fit.
  const QFontMetrics metrics(font());
  const QSize wanted(metrics.averageCharWidth() * 110, metrics.lineSpacing() * 38);
  const QRect available = screen()->availableGeometry();
  // Room for the frame that a window manager draws around the window.
  const int frame = metrics.lineSpacing() * 2;
  const QSize room(std::max(1, available.width() - frame), std::max(1, available.height() - frame));
  resize(wanted.boundedTo(room));
  move(available.center() - QPoint(width() / 2, height() / 2));
}

MEMessage ComposeWindow::currentMessage() const {
  MEMessage message;
  const auto from = hosts::addressesFromText(s(from_->currentText()));
  // Only the first address in the field counts as the sender; when the text yields none,
  // fromAddress stays unset.
  if (!from.empty()) message.fromAddress = from.front();
  message.toAddresses = hosts::addressesFromText(s(to_->text()));
  message.ccAddresses = hosts::addressesFromText(s(cc_->text()));
  message.bccAddresses = hosts::addressesFromText(s(bcc_->text()));
  message.subject = s(subject_->text());
  return message;
}

std::vector<std::pair<std::string, std::string>> ComposeWindow::shownAnnotations() const { return shown_; }
bool ComposeWindow::annotating() const { return annotationTimer_->isActive() || annotationAnswered_ < annotationRequest_; }
std::filesystem::path ComposeWindow::sentFile() const { return sentFile_; }
FilingState ComposeWindow::filingState() const { return filingState_; }
QString ComposeWindow::senderError() const { return fromError_->isHidden() ? QString() : fromError_->text(); }
QString ComposeWindow::outcome() const {
  return outcomeBox_->isHidden() ? QString() : "Die Mail wurde gesendet.\n" + outcomeText_->text();
}
QComboBox* ComposeWindow::fromField() const { return from_; }
QLineEdit* ComposeWindow::toField() const { return to_; }
QLineEdit* ComposeWindow::ccField() const { return cc_; }
QLineEdit* ComposeWindow::bccField() const { return bcc_; }
QLineEdit* ComposeWindow::subjectField() const { return subject_; }
QPlainTextEdit* ComposeWindow::bodyField() const { return body_; }
QListWidget* ComposeWindow::attachmentList() const { return attachments_; }
QPushButton* ComposeWindow::removeAttachmentButton() const { return removeAttachment_; }
QWidget* ComposeWindow::toNotes() const { return toNotes_; }
QPushButton* ComposeWindow::closeButton() const { return close_; }
QAction* ComposeWindow::sendAction() const { return send_; }
QAction* ComposeWindow::extensionAction() const { return extension_; }
QWidget* ComposeWindow::panelPopup() const { return popup_ ? popup_->window() : nullptr; }

void ComposeWindow::addAttachment(const std::filesystem::path& file) {
  hosts::Attachment attachment;
  attachment.fileName = file.filename().string();
  attachment.bytes = readFile(file);
  attachment.contentType = s(QMimeDatabase().mimeTypeForFile(q(file.string())).name());
  auto* item = new QListWidgetItem(q(attachment.fileName), attachments_);
  item->setToolTip(q(attachment.contentType) + ", " + sizeText(attachment.bytes.size()));
  attachmentParts_.push_back(std::move(attachment));
}

void ComposeWindow::chooseAttachment() {
  const QStringList files = QFileDialog::getOpenFileNames(this, "Anhang hinzufügen");
  for (const QString& file : files) {
    // Caught for each file, so one that cannot be read does not keep the rest from being attached.
    try {
      addAttachment(std::filesystem::path(s(file)));
    } catch (const std::exception& e) {
      statusBar()->showMessage(q(e.what()));
    }
  }
}

void ComposeWindow::removeAttachment() {
  const int row = attachments_->currentRow();
  if (row < 0 || sending_) return;
  delete attachments_->takeItem(row);
  attachmentParts_.erase(attachmentParts_.begin() + row);
}

void ComposeWindow::showSenderError(const QString& error) {
  fromError_->setText(error.isEmpty() ? QString() : "⚠ " + error);
  fromError_->setVisible(!error.isEmpty());
}

void ComposeWindow::showTextNote() {
  textNote_->setVisible(options_.content.richBody && body_->toPlainText() != openedText_);
}

void ComposeWindow::scheduleAnnotation() {
  // While sending, the session holds the written bytes. An annotation round would replace that
  // message with one without rawData, and finishSending() would find nothing to keep.
  if (sessionEnded_ || sending_) return;
  // A burst of edits counts as one request: with a pause of 400 ms, edits at 0, 100 and 200 ms
  // raise the number once and fire at 600 ms. Raising it at the first edit makes an answer still
  // on its way outdated at once.
  if (!annotationTimer_->isActive()) ++annotationRequest_;
  annotationTimer_->start(options_.annotationDelayMs);
}

void ComposeWindow::extensionChanged() {
  scheduleAnnotation();
  // The stored session is read once for both: it is a keychain read.
  const std::optional<std::string> email = panel_ ? panel_->signedInEmail() : std::nullopt;
  showFilingState(email.has_value());
  // A window opened before its user signed in takes the account's e-mail
  // as its sender once he did, if he has not typed one.
  if (email && !sending_ && from_->currentText().trimmed().isEmpty()) from_->setEditText(q(*email));
}

void ComposeWindow::showFilingState(bool signedIn) {
  if (sessionEnded_) return;
  FilingState state = FilingState::signedOut;
  if (panel_ && signedIn) {
    const auto decision = panel_->decision();
    state = !decision ? FilingState::undecided : *decision ? FilingState::file : FilingState::noFile;
  }
  filingState_ = state;
  const int size = style()->pixelMetric(QStyle::PM_ToolBarIconSize);
  extension_->setIcon(filingIcon(state, palette(), size, devicePixelRatioF()));
  extension_->setText(filingText(state));
  extension_->setToolTip(filingSentence(state) + "\nBedienfeld öffnen: Alt+V");
}

void ComposeWindow::annotateNow() {
  if (sessionEnded_) return;
  const MEMessage message = currentMessage();
  session_->update(message);
  const std::uint64_t request = annotationRequest_;
  QPointer<ComposeWindow> self(this);
  handler_->annotateAddressesForSession(session_, [self, request](AddressAnnotations annotations) {
    if (!self) return;
    // Answers may come out of order: if 3 arrives before 2, the maximum keeps 3, and annotating()
    // does not turn true again.
    self->annotationAnswered_ = std::max(self->annotationAnswered_, request);
    // An answer to an older state of the fields is not shown: a newer
    // request is on its way.
    if (request == self->annotationRequest_) self->showAnnotations(annotations);
  });
}

void ComposeWindow::showAnnotations(const AddressAnnotations& annotations) {
  shown_.clear();
  const MEMessage message = session_->mailMessage();
  auto notesFor = [&](const std::vector<AddressRef>& field, NotesView* notes) {
    QStringList lines;
    for (const auto& recipient : field) {
      std::string text;
      if (auto it = annotations.find(recipient); it != annotations.end()) text = it->second.localizedDescription;
      shown_.emplace_back(recipient->rawString, text);
      if (!text.empty()) lines << q(recipient->rawString + ": " + text);
    }
    notes->setLines(lines);
  };
  notesFor(message.toAddresses, toNotes_);
  notesFor(message.ccAddresses, ccNotes_);
  notesFor(message.bccAddresses, bccNotes_);
  emit annotationsShown();
}

void ComposeWindow::showPanel() {
  if (sessionEnded_) return;
  if (popup_ && popup_->window()->isVisible()) {
    popup_->window()->raise();
    return;
  }
  closePanel();
  // Mail asks for a new panel each time the button is clicked.
  try {
    popup_ = std::make_unique<hosts::PanelWindow>(handler_->viewControllerForSession(session_), this);
  } catch (const std::runtime_error& error) {
    statusBar()->showMessage(QString::fromUtf8(error.what()));
    return;
  }
  // A click outside closes the popup; the panel goes once that event is over.
  popup_->window()->installEventFilter(this);

  // Below the toolbar button, as Mail shows a popover.
  QWidget* button = toolbar_->widgetForAction(extension_);
  const QPoint at = button != nullptr ? button->mapToGlobal(QPoint(0, button->height())) : mapToGlobal(QPoint(40, 40));
  popup_->window()->move(at);
  popup_->show();
}

void ComposeWindow::closePanel() {
  if (!popup_) return;
  // The filter goes first so that events from tearing the popup down do not come back to
  // eventFilter().
  popup_->window()->removeEventFilter(this);
  popup_.reset();
}

bool ComposeWindow::eventFilter(QObject* watched, QEvent* event) {
  if (popup_ && watched == popup_->window() && event->type() == QEvent::Close) {
    // Deleting the popup right here would destroy a window that is still handling its own close
    // event. With `this` as context, the call is dropped if the compose window goes first.
    QTimer::singleShot(0, this, [this] {
      // Checked again because a click on the toolbar button may have opened a new panel in the
      // meantime, which must stay.
      if (popup_ && !popup_->window()->isVisible()) closePanel();
    });
  }
  return QMainWindow::eventFilter(watched, event);
}

void ComposeWindow::send() {
  if (sending_ || sessionEnded_) return;
  if (const QString problem = senderProblem(s(from_->currentText())); !problem.isEmpty()) {
    showSenderError(problem);
    from_->setFocus();
    from_->lineEdit()->selectAll();
    return;
  }
  sending_ = true;
  closePanel();
  annotationTimer_->stop();
  send_->setEnabled(false);
  extension_->setEnabled(false);
  fields_->setEnabled(false);
  statusBar()->showMessage("Wird gesendet …");

  hosts::ComposedMessage composed{s(from_->currentText()), s(to_->text()), s(cc_->text()), s(bcc_->text()),
                                  s(subject_->text()), s(body_->toPlainText()), {}, attachmentParts_};
  // The opened message's body goes out as it came (its HTML part too) as
  // long as the text is the one it opened with.
  if (body_->toPlainText() == openedText_) composed.keptBody = options_.content.keptBody;
  MEMessage message = currentMessage();
  message.rawData = hosts::writeMessage(composed);
  session_->update(std::move(message));

  // Whether the extension files this mail, as its panel shows it now: the
  // sentence it stores is then this mail's; otherwise the window says why
  // nothing was filed.
  showFilingState(panel_ && panel_->signedInEmail());
  const FilingState state = filingState_;
  QPointer<ComposeWindow> self(this);
  handler_->allowMessageSendForSession(session_, [self, state](std::exception_ptr) {
    // The extension always lets the mail go; an error would hold it back,
    // which this window does not offer, so it is sent either way.
    if (!self) return;
    QString filing;
    if (state == FilingState::file) {
      // The extension stores the sentence right before it answers, on this
      // thread, so no other window's sentence can have come in between.
      const auto last = self->panel_ ? self->panel_->lastResult() : std::nullopt;
      filing = last ? q(*last) : QString("Das Ergebnis der Ablage in Velkor konnte nicht gelesen werden.");
    } else if (state == FilingState::signedOut) {
      filing = "Nicht in Velkor abgelegt: nicht angemeldet.";
    } else if (state == FilingState::undecided) {
      filing = "Nicht in Velkor abgelegt: Es war nicht gewählt, ob die Mail abgelegt wird.";
    } else {
      filing = "Nicht in Velkor abgelegt: „Nicht ablegen“ war gewählt.";
    }
    QTimer::singleShot(0, self, [self, filing] { self->finishSending(filing); });
  });
}

void ComposeWindow::finishSending(const QString& filing) {
  const auto raw = session_->mailMessage().rawData;
  try {
    sentFile_ = options_.keepSent(raw.value_or(""));
  } catch (const std::exception& e) {
    // The message stays in the window, so nothing is lost.
    sending_ = false;
    send_->setEnabled(true);
    extension_->setEnabled(true);
    fields_->setEnabled(true);
    statusBar()->showMessage(q(std::string("Die Nachricht konnte nicht gesendet werden: ") + e.what()));
    return;
  }
  // Mail ends the compose session once the mail has gone.
  endSession();
  setWindowTitle("Gesendet: " + (subject_->text().isEmpty() ? QString("(ohne Betreff)") : subject_->text()));
  outcomeText_->setText(filing);
  // An empty field of a sent mail shows nothing, not its hint.
  for (QLineEdit* field : {to_, cc_, bcc_}) field->setPlaceholderText({});
  outcomeBox_->show();
  statusBar()->showMessage(q("Im Postausgang: " + sentFile_.filename().string()));
  close_->setShortcut(QKeySequence(Qt::Key_Escape));
  close_->setFocus();
  emit sent();
}

void ComposeWindow::closeEvent(QCloseEvent* event) {
  // After a failed send sending_ is false again, so the window can be closed with the message
  // unsent.
  if (sending_ && sentFile_.empty()) {
    // Closing while the extension decides would lose the mail.
    event->ignore();
    return;
  }
  endSession();
  QMainWindow::closeEvent(event);
}

void ComposeWindow::endSession() {
  if (sessionEnded_) return;
  sessionEnded_ = true;
  annotationTimer_->stop();
  closePanel();
  session_->detach();
  if (handler_) handler_->mailComposeSessionDidEnd(session_);
  handler_.reset();
  panel_.reset();
}

}  // namespace mailhost
