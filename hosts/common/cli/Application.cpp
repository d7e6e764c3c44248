#include "hosts/common/cli/Application.h"

#include <QApplication>

#include <cstdlib>

#include "platform/cli/CommandLine.h"

using platform::cli::printError;

namespace hosts {

std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv, Screen screen) {
  if (screen == Screen::none) return std::make_unique<QCoreApplication>(argc, argv);
  if (screen == Screen::display) return std::make_unique<QApplication>(argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) printError(text.toStdString());
  });
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace hosts
