/*
 * Turns a request into a compose window and stays until that window is done with. An optional
 * message file supplies the fields and the body, and a callback keeps the sent bytes in the
 * outbox. With a screenshot requested, the window is grabbed and closed by the code; otherwise an
 * event loop runs until the user has closed it.
 */
#include "hosts/mailhost/ComposeCommand.h"

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>

#include <iostream>

#include "hosts/common/messages/MessageReader.h"
#include "hosts/common/messages/Outbox.h"
#include "hosts/mailhost/ComposeWindow.h"

namespace mailhost {

int compose(hosts::ExtensionHost& host, const ComposeRequest& request) {
  ComposeOptions options;
  options.fromAddresses = request.fromAddresses;
  options.decision = request.decision;
  for (const auto& file : request.attachments) options.attachments.emplace_back(file);
  const auto outbox = request.stateDirectory / "outbox";
  // The path is captured by value, so the callback does not depend on this function's locals.
  options.keepSent = [outbox](const std::string& bytes) { return hosts::keepInOutbox(outbox, "gesendet.eml", bytes); };

  platform::mailkit::MEMessage message;
  if (request.messageFile) {
    message = hosts::readMessageFile(*request.messageFile);
    options.content = hosts::messageContent(message.rawData.value_or(""));
    message.rawData.reset();  // the window writes its own when it sends
  }

  auto* window = new ComposeWindow(host.extension(), std::move(message), std::move(options));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();

  if (request.screenshot) {
    host.waitFor([window] { return !window->annotating(); }, std::chrono::seconds(30));
    // The annotations' rows take their room before the picture is taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The window is grabbed before close(), which leads to its deletion.
    const bool saved = window->grab().save(QString::fromStdString(*request.screenshot), "PNG");
    window->close();
    if (!saved) {
      std::cerr << "mailhost: Das Bildschirmfoto " << *request.screenshot << " konnte nicht geschrieben werden.\n";
      return 1;
    }
    return 0;
  }
  QEventLoop loop;
  // destroyed arrives because of WA_DeleteOnClose; without that attribute closing would only hide
  // the window and the loop would go on.
  QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  loop.exec();
  return 0;
}

}  // namespace mailhost
