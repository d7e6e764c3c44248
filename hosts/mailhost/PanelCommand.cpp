#include "hosts/mailhost/PanelCommand.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <iostream>

#include "hosts/common/ExtensionHost.h"
#include "hosts/common/MessageReader.h"
#include "hosts/common/MessageSession.h"
#include "hosts/common/PanelWindow.h"
#include "hosts/common/ViewText.h"

namespace mailhost {

namespace {

// The segment the user clicks for `decision`, found by its title as a
// user finds it; null when the panel shows none (nobody signed in).
QAbstractButton* segmentFor(QWidget* view, bool decision) {
  const QString title = decision ? QStringLiteral("Ablegen") : QStringLiteral("Nicht ablegen");
  for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
    if (button->isCheckable() && !button->isHidden() && button->text() == title) return button;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv, Screen screen) {
  if (screen == Screen::none) return std::make_unique<QCoreApplication>(argc, argv);
  if (screen == Screen::display) return std::make_unique<QApplication>(argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The toolkit's notes about the offscreen platform (no runtime directory,
  // window hints it ignores) are no messages of mailhost's; its errors are.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << "mailhost: " << text.toStdString() << "\n";
  });
  return std::make_unique<QApplication>(argc, argv);
}

int showPanel(hosts::ExtensionHost& host, const std::string& messagePath, std::optional<bool> decision,
              const std::optional<std::string>& screenshotPath) {
  auto session = std::make_shared<hosts::MessageSession>(hosts::readMessageFile(messagePath));
  auto handler = host.extension().handlerForComposeSession(session);
  handler->mailComposeSessionDidBegin(session);
  {
    hosts::PanelWindow window(handler->viewControllerForSession(session));
    window.show();
    if (decision) {
      if (QAbstractButton* segment = segmentFor(window.view(), *decision)) {
        segment->click();
      } else {
        std::cerr << "mailhost: Nicht bei Velkor angemeldet; die Wahl „Ablegen“ zeigt das Bedienfeld erst nach "
                     "der Anmeldung.\n";
      }
    }
    window.waitUntilRowsFilled(host);
    for (const std::string& line : hosts::viewText(window.view())) std::cout << line << "\n";
    if (screenshotPath) window.writeScreenshot(*screenshotPath);
  }
  handler->mailComposeSessionDidEnd(session);
  return 0;
}

}  // namespace mailhost
