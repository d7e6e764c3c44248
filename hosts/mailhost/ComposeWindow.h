// mailhost's compose window: Mail as a person uses it. From, To, Cc, Bcc,
// Subject, a plain-text body and attachments, a toolbar with Send and the
// extension's button, and beside each recipient what the extension says of
// it.
//
// The window plays Mail's side of the extension interface live: the compose
// session begins when the window opens and ends when it closes; the window
// asks for annotations when the recipients change (after a short pause in
// typing, as Mail does) and whenever the extension asks it to reload; Send
// writes the message, asks the handler whether it may go, shows that it is
// sending while it waits, keeps the message in the outbox once the answer
// comes and closes.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
class QTimer;
class QToolButton;
class QAction;

namespace platform::mailkit {
class MEExtensionViewController;
}

namespace mailhost {

struct ComposeOptions {
  // The user's own addresses for the From choice; the message's sender is
  // added when it is not among them.
  std::vector<std::string> fromAddresses;
  // The body text the window opens with.
  std::string body;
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

  // The controls, for a person's clicks and a test's.
  [[nodiscard]] QComboBox* fromField() const;
  [[nodiscard]] QLineEdit* toField() const;
  [[nodiscard]] QLineEdit* ccField() const;
  [[nodiscard]] QLineEdit* bccField() const;
  [[nodiscard]] QLineEdit* subjectField() const;
  [[nodiscard]] QPlainTextEdit* bodyField() const;
  [[nodiscard]] QListWidget* attachmentList() const;
  [[nodiscard]] QAction* sendAction() const;
  [[nodiscard]] QAction* extensionAction() const;
  // The extension's panel while it is shown, else null.
  [[nodiscard]] QWidget* panelPopup() const;

  void addAttachment(const std::filesystem::path& file);

 signals:
  // After every annotation answer that was shown.
  void annotationsShown();
  // After the outbox holds the sent message (the window then closes).
  void sent();

 protected:
  void closeEvent(class QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Session;
  void scheduleAnnotation();
  void annotateNow();
  // Shows the answer under each field, for the addresses the session holds.
  void showAnnotations(const platform::mailkit::AddressAnnotations& annotations);
  void showPanel();
  void closePanel();
  void send();
  void finishSending();
  void chooseAttachment();
  void removeAttachment();
  void endSession();

  ComposeOptions options_;
  std::shared_ptr<Session> session_;
  std::shared_ptr<platform::mailkit::MEComposeSessionHandler> handler_;

  QComboBox* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QLineEdit* cc_ = nullptr;
  QLineEdit* bcc_ = nullptr;
  QLabel* toNotes_ = nullptr;
  QLabel* ccNotes_ = nullptr;
  QLabel* bccNotes_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QPlainTextEdit* body_ = nullptr;
  QListWidget* attachments_ = nullptr;
  QAction* send_ = nullptr;
  QAction* extension_ = nullptr;
  // The panel shown under the toolbar button, while it is open.
  std::unique_ptr<hosts::PanelWindow> popup_;
  class QToolBar* toolbar_ = nullptr;
  QTimer* annotationTimer_ = nullptr;

  std::vector<std::string> attachmentBytes_;
  std::vector<std::pair<std::string, std::string>> shown_;
  std::uint64_t annotationRequest_ = 0;   // the newest request made
  std::uint64_t annotationAnswered_ = 0;  // the newest request answered
  bool sending_ = false;
  bool sessionEnded_ = false;
  std::filesystem::path sentFile_;
};

}  // namespace mailhost
