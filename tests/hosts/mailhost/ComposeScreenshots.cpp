// compose_screenshots OUTDIR MAILS_DIR STATE_DIR: the README's pictures of
// mailhost's compose window beyond the one `mailhost compose --screenshot`
// draws: 22 recipients with their annotations, and the window after "Senden"
// with what came of the mail. The window runs against the service the build's
// plug-in talks to, signed in under STATE_DIR as `mailhost --state` keeps it
// (docs/make-screenshots does both), on the offscreen platform. Prints each
// file written.
#include <QApplication>
#include <QLineEdit>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "hosts/common/cli/Application.h"
#include "hosts/common/loading/ExtensionHost.h"
#include "hosts/common/loading/HostStart.h"
#include "hosts/common/messages/MessageReader.h"
#include "hosts/common/messages/Outbox.h"
#include "hosts/mailhost/ComposeWindow.h"

namespace fs = std::filesystem;

namespace {

// The message is taken by value because its raw bytes are removed and the rest is moved into the
// window. The window deletes itself when closed, so the returned pointer must not be used after
// close().
mailhost::ComposeWindow* openWindow(hosts::ExtensionHost& host, platform::mailkit::MEMessage message,
                                    const fs::path& outbox) {
  mailhost::ComposeOptions options;
  options.fromAddresses = {"Anna Berg <anna.berg@velkor-demo.de>"};
  // The filing choice is made beforehand, so Send files the mail without the panel being opened.
  options.decision = true;
  // The parts are read out before the raw data is dropped and the message moved away. Without raw
  // data the content stays at its default.
  if (message.rawData) options.content = hosts::messageContent(*message.rawData);
  message.rawData.reset();
  // The path is captured by value, since the window calls this on sending, long after openWindow
  // has returned.
  options.keepSent = [outbox](const std::string& bytes) { return hosts::keepInOutbox(outbox, "gesendet.eml", bytes); };
  auto* window = new mailhost::ComposeWindow(host.extension(), std::move(message), std::move(options));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  return window;
}

void photograph(mailhost::ComposeWindow* window, const fs::path& file) {
  // Qt puts layout changes off as posted events. Delivering them now, for all receivers, gives the
  // picture the final sizes.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // A failed save, for example into a folder that does not exist, ends the program through the
  // handler in main with exit code 1.
  if (!window->grab().save(QString::fromStdString(file.string()), "PNG")) {
    throw std::runtime_error("Das Bild " + file.string() + " konnte nicht geschrieben werden.");
  }
  std::cout << file.string() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "Aufruf: compose_screenshots AUSGABEVERZEICHNIS MAILVERZEICHNIS ZUSTANDSVERZEICHNIS\n";
    return 2;
  }
  const fs::path out = argv[1], mails = argv[2], state = argv[3];
  // The application is made before any widget and outside the try block, so it outlives the host
  // and the windows.
  const auto application = hosts::makeApplication(argc, argv, hosts::Screen::offscreen);
  try {
    hosts::ExtensionHost host;
    (void)hosts::startHost(host, {.stateDirectory = state, .keychain = "file", .buildTreePlugin = VELKOR_PLUGIN_PATH});
    const fs::path outbox = state / "screenshot-outbox";
    auto settled = [&](mailhost::ComposeWindow* window) {
      host.waitFor([window] { return !window->annotating(); }, std::chrono::seconds(30));
    };

    {
      mailhost::ComposeWindow* window = openWindow(host, {}, outbox);
      // Two named recipients and the 20 from the loop make 22. The quotes keep the comma in "Lang,
      // Eva" apart from the commas that join the list.
      QStringList recipients{"Hans Müller <hans.mueller@mueller-bau.de>", "\"Lang, Eva\" <eva.lang@lang-partner.de>"};
      // The number replaces both marks: 1 gives "Kunde 1 <einkauf@kunde1-bau.de>".
      for (int i = 1; i <= 20; ++i) recipients << QString("Kunde %1 <einkauf@kunde%1-bau.de>").arg(i);
      window->toField()->setText(recipients.join(", "));
      window->subjectField()->setText("Einladung zum Tag der offenen Tür");
      settled(window);
      photograph(window, out / "compose-many-recipients.png");
      window->close();
    }
    {
      mailhost::ComposeWindow* window = openWindow(host, hosts::readMessageFile((mails / "angebot.eml").string()), outbox);
      settled(window);
      window->sendAction()->trigger();
      // Sending goes on after trigger() returns, so the picture has to wait until the outcome is
      // there.
      host.waitFor([window] { return !window->outcome().isEmpty(); }, std::chrono::seconds(30));
      photograph(window, out / "compose-sent.png");
      window->close();
    }
  } catch (const std::exception& error) {
    std::cerr << "compose_screenshots: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
