/*
 * Turns the fields of a mail form into the message an extension sees, and shows what the extension
 * answers. An edit to the recipients starts a timer; when it fires, the fields are copied into the
 * shared session, the handler is asked, and its answer fills the labels under the fields. Sending
 * puts the written bytes into the same session and reads them back from there once the handler has
 * answered. Numbered requests tell a late answer from the current one. Ending the session releases
 * the handler for good, so nothing may ask it afterwards.
 */
#include "hosts/mailhost/ComposeWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "hosts/common/MessageReader.h"
#include "hosts/common/MessageWriter.h"
#include "hosts/common/PanelWindow.h"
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
    if (window_ != nullptr) window_->scheduleAnnotation();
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

ComposeWindow::ComposeWindow(platform::mailkit::MEExtension& extension, MEMessage message, ComposeOptions options,
                             QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), session_(std::make_shared<Session>(this)) {
  setWindowTitle(message.subject.empty() ? "Neue E-Mail" : q(message.subject));

  auto* form = new QFormLayout;
  from_ = new QComboBox;
  from_->setEditable(true);
  for (const auto& address : options_.fromAddresses) from_->addItem(q(address));
  if (message.fromAddress && from_->findText(q(message.fromAddress->rawString)) < 0) {
    from_->insertItem(0, q(message.fromAddress->rawString));
  }
  from_->setCurrentIndex(message.fromAddress ? from_->findText(q(message.fromAddress->rawString)) : 0);
  form->addRow("Von:", from_);

  // `field` and `notes` are references to the member pointers, so each call sets the members for
  // its row.
  auto addressRow = [&](const char* label, QLineEdit*& field, QLabel*& notes, const std::vector<AddressRef>& given) {
    field = new QLineEdit(fieldText(given));
    field->setPlaceholderText("Name <adresse@beispiel.de>, …");
    notes = new QLabel;
    notes->setWordWrap(true);
    notes->setTextFormat(Qt::PlainText);
    notes->setForegroundRole(QPalette::PlaceholderText);
    notes->hide();
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(field);
    column->addWidget(notes);
    form->addRow(label, column);
    // Connected after the field got its first text, so filling the form asks for no annotation.
    // From, subject and body are not connected: only recipients matter for the timer.
    connect(field, &QLineEdit::textChanged, this, [this] { scheduleAnnotation(); });
  };
  addressRow("An:", to_, toNotes_, message.toAddresses);
  addressRow("Kopie:", cc_, ccNotes_, message.ccAddresses);
  addressRow("Blindkopie:", bcc_, bccNotes_, message.bccAddresses);
  subject_ = new QLineEdit(q(message.subject));
  form->addRow("Betreff:", subject_);

  body_ = new QPlainTextEdit(q(options_.body));
  body_->setTabChangesFocus(false);

  attachments_ = new QListWidget;
  attachments_->setMaximumHeight(80);
  auto* add = new QPushButton("Anhang hinzufügen …");
  auto* remove = new QPushButton("Entfernen");
  connect(add, &QPushButton::clicked, this, [this] { chooseAttachment(); });
  connect(remove, &QPushButton::clicked, this, [this] { removeAttachment(); });
  auto* attachmentButtons = new QVBoxLayout;
  attachmentButtons->addWidget(add);
  attachmentButtons->addWidget(remove);
  attachmentButtons->addStretch();
  auto* attachmentRow = new QHBoxLayout;
  attachmentRow->addWidget(attachments_, 1);
  attachmentRow->addLayout(attachmentButtons);

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->addLayout(form);
  layout->addWidget(body_, 1);
  layout->addWidget(new QLabel("Anhänge:"));
  layout->addLayout(attachmentRow);
  setCentralWidget(central);

  auto* toolbar = toolbar_ = addToolBar("Verfassen");
  toolbar->setMovable(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  send_ = toolbar->addAction("Senden");
  connect(send_, &QAction::triggered, this, [this] { send(); });
  toolbar->addSeparator();
  extension_ = toolbar->addAction("Velkor");
  extension_->setToolTip("Velkor-Erweiterung");
  connect(extension_, &QAction::triggered, this, [this] { showPanel(); });

  annotationTimer_ = new QTimer(this);
  annotationTimer_->setSingleShot(true);
  connect(annotationTimer_, &QTimer::timeout, this, [this] { annotateNow(); });

  resize(720, 560);

  // Comes before the session begins because an unreadable file throws here. The destructor does
  // not run for a half-built window, so a session already begun would get no end.
  for (const auto& file : options_.attachments) addAttachment(file);
  // The fields and the timer must exist by now: the extension may read the message as soon as it
  // has the session, and a reload request starts the timer.
  session_->update(currentMessage());
  handler_ = extension.handlerForComposeSession(session_);
  handler_->mailComposeSessionDidBegin(session_);
  if (auto panel = handler_->panelActionsForSession(session_)) {
    if (auto last = panel->lastResult()) statusBar()->showMessage(q("Zuletzt: " + *last));
    if (options_.decision) panel->choose(*options_.decision);
  }
  // The first request comes at once, as Mail asks when a window opens.
  annotationTimer_->start(0);
  // Counted by hand because this start bypasses scheduleAnnotation(). If the handler already asked
  // for a reload above, the count goes from 1 to 2, but the restarted timer fires once, and the
  // answer to request 2 settles both.
  ++annotationRequest_;
}

// Covers a window that is destroyed without a close event; after a normal close this does nothing.
// It runs before the members and child widgets go, which endSession() still uses.
ComposeWindow::~ComposeWindow() { endSession(); }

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
// True during the typing pause through the timer, and after it until the answer arrives. When the
// window opens, request 1 stands against answer 0; once answer 1 is in and the timer is idle, this
// is false.
bool ComposeWindow::annotating() const { return annotationTimer_->isActive() || annotationAnswered_ < annotationRequest_; }
std::filesystem::path ComposeWindow::sentFile() const { return sentFile_; }
QComboBox* ComposeWindow::fromField() const { return from_; }
QLineEdit* ComposeWindow::toField() const { return to_; }
QLineEdit* ComposeWindow::ccField() const { return cc_; }
QLineEdit* ComposeWindow::bccField() const { return bcc_; }
QLineEdit* ComposeWindow::subjectField() const { return subject_; }
QPlainTextEdit* ComposeWindow::bodyField() const { return body_; }
QListWidget* ComposeWindow::attachmentList() const { return attachments_; }
QAction* ComposeWindow::sendAction() const { return send_; }
QAction* ComposeWindow::extensionAction() const { return extension_; }
QWidget* ComposeWindow::panelPopup() const { return popup_ ? popup_->window() : nullptr; }

void ComposeWindow::addAttachment(const std::filesystem::path& file) {
  // Reads first, so a file that throws changes neither list. Row i of the list and entry i of
  // attachmentBytes_ must belong together. The bytes are those at the time of attaching, whatever
  // happens to the file later.
  attachmentBytes_.push_back(readFile(file));
  attachments_->addItem(q(file.filename().string()));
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
  if (row < 0) return;
  // takeItem hands the item over to the caller, hence the delete. The row was noted before, since
  // taking the item can move the current row.
  delete attachments_->takeItem(row);
  attachmentBytes_.erase(attachmentBytes_.begin() + row);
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
  // Takes the addresses from the session's message, which the extension reads, instead of parsing
  // the fields anew.
  const MEMessage message = session_->mailMessage();
  auto notesFor = [&](const std::vector<AddressRef>& field, QLabel* notes) {
    QStringList lines;
    for (const auto& recipient : field) {
      std::string text;
      if (auto it = annotations.find(recipient); it != annotations.end()) text = it->second.localizedDescription;
      // Every recipient gets an entry, even without a note, while the label lists only those with
      // one. If only the second of two has a text, shown_ holds two entries and the label one
      // line.
      shown_.emplace_back(recipient->rawString, text);
      if (!text.empty()) lines << q(recipient->rawString + ": " + text);
    }
    notes->setText(lines.join("\n"));
    notes->setVisible(!lines.isEmpty());
  };
  notesFor(message.toAddresses, toNotes_);
  notesFor(message.ccAddresses, ccNotes_);
  notesFor(message.bccAddresses, bccNotes_);
  emit annotationsShown();
}

void ComposeWindow::showPanel() {
  if (popup_ && popup_->window()->isVisible()) {
    popup_->window()->raise();
    return;
  }
  // Removes a popup that has been closed but whose delayed cleanup has not run yet.
  closePanel();
  // Mail asks for a new panel each time the button is clicked.
  try {
    // If this throws, popup_ stays empty, and the next click tries again.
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
  sending_ = true;
  // A pending annotation must not fire after the message with its bytes is in the session, as it
  // would overwrite them.
  annotationTimer_->stop();
  send_->setEnabled(false);
  centralWidget()->setEnabled(false);
  statusBar()->showMessage("Wird gesendet …");

  hosts::ComposedMessage composed{s(from_->currentText()), s(to_->text()), s(cc_->text()), s(bcc_->text()),
                                  s(subject_->text()), s(body_->toPlainText()), {}};
  for (int i = 0; i < attachments_->count(); ++i) {
    // Pairs the name shown in row i with the bytes at index i.
    composed.attachments.push_back({s(attachments_->item(i)->text()), attachmentBytes_[static_cast<std::size_t>(i)]});
  }
  MEMessage message = currentMessage();
  message.rawData = hosts::writeMessage(composed);
  // The session must hold the written message before the handler is asked, and finishSending()
  // later keeps exactly these bytes.
  session_->update(std::move(message));

  QPointer<ComposeWindow> self(this);
  // The answer may come while the handler is still inside this call. finishSending() closes the
  // window and releases the handler, so it waits for the next turn of the event loop.
  handler_->allowMessageSendForSession(session_, [self](std::exception_ptr) {
    // The extension always lets the mail go; an error would hold it back,
    // which this window does not offer, so it is sent either way.
    if (self) QTimer::singleShot(0, self, [self] { self->finishSending(); });
  });
}

void ComposeWindow::finishSending() {
  const auto raw = session_->mailMessage().rawData;
  try {
    // keepSent must return a path that is not empty: closeEvent() takes an empty sentFile_ while
    // sending_ is set as a send still running, and would refuse the close() below. After success
    // sending_ stays set, which rules out a second send.
    sentFile_ = options_.keepSent(raw.value_or(""));
  } catch (const std::exception& e) {
    // The message stays in the window, so nothing is lost.
    sending_ = false;
    send_->setEnabled(true);
    centralWidget()->setEnabled(true);
    statusBar()->showMessage(q(std::string("Die Nachricht konnte nicht gesendet werden: ") + e.what()));
    return;
  }
  emit sent();
  close();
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
  // Set first, so that a reload or a second call arriving during the steps below does nothing.
  sessionEnded_ = true;
  annotationTimer_->stop();
  // The panel's view came from the handler, so it goes before the handler is released.
  closePanel();
  // Detached before the handler hears of the end, so a reload request it makes then no longer
  // reaches the window.
  session_->detach();
  if (handler_) handler_->mailComposeSessionDidEnd(session_);
  handler_.reset();
}

}  // namespace mailhost
