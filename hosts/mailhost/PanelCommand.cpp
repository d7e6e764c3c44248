/*
 * Opens a compose window for one message file, works its panel as a user would and reports what it
 * then holds. The order matters: the panel is shown, the decision clicked and the rows awaited
 * before text, JSON or screenshot is taken, so the output includes what the lookups filled in.
 */
#include "hosts/mailhost/PanelCommand.h"

#include <chrono>
#include <iostream>
#include <string>

#include "platform/cli/CommandLine.h"
#include "hosts/common/loading/ExtensionHost.h"
#include "hosts/common/messages/MessageReader.h"
#include "hosts/common/panel/PanelUser.h"
#include "hosts/common/panel/PanelWindow.h"
#include "hosts/common/panel/ViewText.h"
#include "platform/mailkit/MEPanelModel.h"
#include "platform/mailkit/ui/MEExtensionViewController.h"

using platform::cli::printError;

namespace mailhost {
namespace {

constexpr auto kRowsLimit = std::chrono::seconds(15);

}  // namespace

int showPanel(hosts::ExtensionHost& host, const std::string& messagePath, std::optional<bool> decision,
              const std::optional<std::string>& screenshotPath, bool json) {
  hosts::Window window = host.openWindow(hosts::readMessageFile(messagePath));
  {
    // The inner block makes sure the panel window and its user are destroyed before the session is
    // ended below.
    hosts::PanelWindow panel(window.handler->viewControllerForSession(window.session));
    panel.show();
    hosts::PanelUser user(host, panel);
    // A refused click or rows that stay unfinished only print a line on the way; the panel is
    // still output and the status remains 0.
    if (decision && !user.choose(*decision)) {
      printError("Nicht bei Velkor angemeldet; die Wahl zeigt das Bedienfeld erst nach der Anmeldung.");
    }
    // Lookups run one after the other, each within the service's request
    // limit; a stalled service would hold the command for all of them.
    if (!user.waitForRows(kRowsLimit)) {
      printError("Die Empfängerzeilen sind nach " + std::to_string(kRowsLimit.count()) +
                        " s nicht fertig (Velkor antwortet nicht); gezeigt wird das Bedienfeld, wie es bis dahin ist.");
    }
    if (json) {
      std::cout << panel.panel().representedObject()->json() << "\n";
    } else {
      for (const std::string& line : hosts::viewText(panel.view())) std::cout << line << "\n";
    }
    if (screenshotPath) panel.writeScreenshot(*screenshotPath);
  }
  window.handler->mailComposeSessionDidEnd(window.session);
  return 0;
}

}  // namespace mailhost
