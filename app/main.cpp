// VelkorMail: shows the setup window. `VelkorMail --screenshot FILE.png`
// renders the window offscreen into a PNG and exits, without a display.
#include <QApplication>
#include <QPixmap>

#include <cstring>
#include <iostream>
#include <string>

#include "app/SetupWindow.h"
#include "app/VelkorMailApp.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/Workspace.h"

namespace {

constexpr const char* kUsage =
    "Aufruf: VelkorMail [--screenshot DATEI.png]\n"
    "Zeigt, welche Mailprogramme hier die Velkor-Erweiterung nutzen und wie man sie einschaltet.\n"
    "\n"
    "  --screenshot DATEI.png  das Fenster ohne Bildschirm als PNG speichern und beenden\n"
    "  --help                  diese Hilfe\n"
    "  --version               die Version\n";

int usageError(const std::string& message) {
  std::cerr << "VelkorMail: " << message << "\n" << "Mehr mit: VelkorMail --help\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own options come first, so that help, version and usage
  // errors need no display; the window is drawn offscreen for a screenshot.
  std::string screenshot;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (argument == "--version") {
      // The same form as every program of the package: "NAME 1.2.3 (Build 7)".
      std::string version = app::VelkorMailApp::version(platform::bundle::Bundle::main());
      if (const auto open = version.rfind(" ("); open != std::string::npos) version.insert(open + 2, "Build ");
      std::cout << "VelkorMail " << version << "\n";
      return 0;
    }
    if (argument == "--screenshot") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return usageError("--screenshot erwartet einen Dateinamen.");
      screenshot = argv[++i];
    } else if (argument.rfind("--", 0) == 0) {
      return usageError("unbekannte Option „" + argument + "“.");
    }
  }
  if (!screenshot.empty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);  // takes Qt's own options (-style, …) out of argv
  // Lets the desktop match the window to its entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("de.velkor.mail"));
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0) {
      ++i;
    } else {
      return usageError(std::string("unbekanntes Argument „") + argv[i] + "“.");
    }
  }

  auto window = app::VelkorMailApp::body(platform::bundle::Bundle::main(), platform::bundle::Workspace::shared());
  window->show();
  if (!screenshot.empty()) {
    QApplication::processEvents();
    if (!window->grab().save(QString::fromLocal8Bit(screenshot.c_str()), "PNG")) {
      std::cerr << "VelkorMail: Das Bildschirmfoto konnte nicht gespeichert werden: " << screenshot << "\n";
      return 1;
    }
    return 0;
  }
  return QApplication::exec();
}
