// mailhost's compose window: Mail as a person uses it. From, To, Cc, Bcc,
// Subject, a plain-text body and attachments, a toolbar with Send and the
// extension's button, and beside each recipient what the extension says of
// it.
//
// The window plays Mail's side of the extension interface live: the compose
// session begins when the window opens and ends once the mail is sent or the
// window closes; the window asks for annotations when the recipients change
// (after a short pause in typing, as Mail does) and whenever the extension
// asks it to reload, and then reads the filing choice again for its toolbar
// button. Send checks the sender, writes the message, asks the handler
// whether it may go, shows that it is sending while it waits, keeps the
// message in the outbox once the answer comes and then shows what came of
// this mail until the user closes the window.
//
// A window opened on a message keeps what it cannot show: its HTML part
// (while the text stays as opened) and its attachments (listed, removable).
//
// Keyboard: Ctrl+Return sends, Alt+V opens the extension's panel, and Tab
// goes through the toolbar and the fields in the order they are shown.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/messages/MessageReader.h"
#include "platform/mailkit/MEComposeSessionHandler.h"
#include "platform/mailkit/MEMessage.h"

namespace hosts {
class PanelWindow;
}

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QAction;
class QFrame;

namespace mailhost {

struct ComposeOptions {
  // The user's own addresses (the configured identities) for the From
  // choice; the window starts with the message's sender, else the first of
  // these, else the e-mail the user is signed in to Velkor with.
  std::vector<std::string> fromAddresses;
  // The content of the message the window opens with: the text it shows,
  // the parts it keeps (see hosts::messageContent). Empty for a new mail.
  hosts::MessageContent content;
  // Files attached when the window opens.
  std::vector<std::filesystem::path> attachments;
  // Keeps a sent message (its bytes) and says under which file; throws
  // std::runtime_error with a German message when it cannot.
  std::function<std::filesystem::path(const std::string& bytes)> keepSent;
  // The filing choice made in the extension's panel as the window opens.
  std::optional<bool> decision;
  // The pause in typing after which the recipients are annotated.
  int annotationDelayMs = 400;
};

// What the toolbar button says of this mail.
enum class FilingState {
  signedOut,  // nobody is signed in to Velkor: nothing is filed
  undecided,  // no choice yet: nothing is filed
  file,       // "Ablegen": filed when sent
  noFile,     // "Nicht ablegen"
};

class ComposeWindow final : public QMainWindow {
  Q_OBJECT

 public:
  // Opens the compose session for `message` (empty for a new mail) with the
  // extension's handler. Nothing is shown until show().
  ComposeWindow(platform::mailkit::MEExtension& extension, platform::mailkit::MEMessage message,
                ComposeOptions options, QWidget* parent = nullptr);
  ~ComposeWindow() override;

  // The message as the fields hold it now (rawData only when written for
  // sending).
  [[nodiscard]] platform::mailkit::MEMessage currentMessage() const;

  // The annotation shown for each recipient slot, in Mail's order: raw
  // string and text ("" for none). For tests and the screenshot.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> shownAnnotations() const;
  // Whether an annotation request is waiting to be made or answered.
  [[nodiscard]] bool annotating() const;
  // The file Send kept in the outbox, once it did.
  [[nodiscard]] std::filesystem::path sentFile() const;
  // What the toolbar button shows.
  [[nodiscard]] FilingState filingState() const;
  // Why Send refused the sender, while it says so; else empty.
  [[nodiscard]] QString senderError() const;
  // What came of the sent mail, once it is sent: "Die Mail wurde gesendet."
  // and a line on its filing; else empty.
  [[nodiscard]] QString outcome() const;

  // The controls, for a person's clicks and a test's.
  [[nodiscard]] QComboBox* fromField() const;
  [[nodiscard]] QLineEdit* toField() const;
  [[nodiscard]] QLineEdit* ccField() const;
  [[nodiscard]] QLineEdit* bccField() const;
  [[nodiscard]] QLineEdit* subjectField() const;
  [[nodiscard]] QPlainTextEdit* bodyField() const;
  [[nodiscard]] QListWidget* attachmentList() const;
  [[nodiscard]] QPushButton* removeAttachmentButton() const;
  // The annotations under "An:".
  [[nodiscard]] QWidget* toNotes() const;
  // "Schließen" beside the outcome, once the mail is sent.
  [[nodiscard]] QPushButton* closeButton() const;
  [[nodiscard]] QAction* sendAction() const;
  [[nodiscard]] QAction* extensionAction() const;
  // The extension's panel while it is shown, else null.
  [[nodiscard]] QWidget* panelPopup() const;

  void addAttachment(const std::filesystem::path& file);

 signals:
  // After every annotation answer that was shown.
  void annotationsShown();
  // After the outbox holds the sent message and its outcome is shown.
  void sent();

 protected:
  void closeEvent(class QCloseEvent* event) override;
  // The first time: the start size, as the screen it shows on allows.
  void showEvent(class QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Session;
  class NotesView;
  void buildToolbar();
  void placeOnScreen();
  void scheduleAnnotation();
  void annotateNow();
  // After the extension asked to reload: the toolbar button, and the sender
  // once somebody signed in.
  void extensionChanged();
  // The toolbar button: signed out, or the window's decision.
  void showFilingState(bool signedIn);
  // Shows the answer under each field, for the addresses the session holds.
  void showAnnotations(const platform::mailkit::AddressAnnotations& annotations);
  void showPanel();
  void closePanel();
  void send();
  void finishSending(const QString& filing);
  void showSenderError(const QString& error);
  void showTextNote();
  void chooseAttachment();
  void removeAttachment();
  void endSession();

  ComposeOptions options_;
  std::shared_ptr<Session> session_;
  std::shared_ptr<platform::mailkit::MEComposeSessionHandler> handler_;
  std::shared_ptr<platform::mailkit::MEPanelActions> panel_;

  QComboBox* from_ = nullptr;
  QLabel* fromError_ = nullptr;
  QLineEdit* to_ = nullptr;
  QLineEdit* cc_ = nullptr;
  QLineEdit* bcc_ = nullptr;
  NotesView* toNotes_ = nullptr;
  NotesView* ccNotes_ = nullptr;
  NotesView* bccNotes_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QPlainTextEdit* body_ = nullptr;
  QLabel* textNote_ = nullptr;
  QListWidget* attachments_ = nullptr;
  QPushButton* addAttachment_ = nullptr;
  QPushButton* removeAttachment_ = nullptr;
  QWidget* fields_ = nullptr;
  QFrame* outcomeBox_ = nullptr;
  QLabel* outcomeText_ = nullptr;
  QPushButton* close_ = nullptr;
  QAction* send_ = nullptr;
  QAction* extension_ = nullptr;
  // The panel shown under the toolbar button, while it is open.
  std::unique_ptr<hosts::PanelWindow> popup_;
  class QToolBar* toolbar_ = nullptr;
  QTimer* annotationTimer_ = nullptr;

  // The text as the window showed it when it opened: while the body reads
  // the same, the opened message's body part is sent as it was.
  QString openedText_;
  std::vector<hosts::Attachment> attachmentParts_;
  std::vector<std::pair<std::string, std::string>> shown_;
  FilingState filingState_ = FilingState::signedOut;
  std::uint64_t annotationRequest_ = 0;   // the newest request made
  std::uint64_t annotationAnswered_ = 0;  // the newest request answered
  bool sending_ = false;
  bool sessionEnded_ = false;
  bool placed_ = false;
  std::filesystem::path sentFile_;
};

}  // namespace mailhost
