#include "hosts/common/cli/Application.h"

#include <QApplication>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/cli/CommandLine.h"

using platform::cli::printError;

namespace hosts {

std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv, Screen screen) {
  if (screen == Screen::none) return std::make_unique<QCoreApplication>(argc, argv);
  if (screen == Screen::display) {
    // Without a display the toolkit gives up with a fatal message and an
    // abort; the program says so in one line of its own and ends with
    // status 1. The toolkit's notes while it starts are passed on once it
    // has started.
    static std::vector<std::pair<QtMsgType, QString>> notes;
    const QtMessageHandler toolkit = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type != QtFatalMsg) {
        notes.emplace_back(type, text);
        return;
      }
      printError("Das Fenster kann nicht geöffnet werden: kein Bildschirm erreichbar (DISPLAY oder WAYLAND_DISPLAY).");
      std::_Exit(1);
    });
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(toolkit);
    for (const auto& [type, text] : notes) qt_message_output(type, QMessageLogContext(), text);
    notes.clear();
    return application;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) printError(text.toStdString());
  });
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace hosts
