/*
 * Carries out one PanelWork in a freshly shown panel, from the filing choice to the name fields.
 * It checks for a signed-in account before and after waiting for the rows and leaves early without
 * one. The panel window is a local object, so it closes on every way out.
 */
#include "hosts/common/panel/PanelWork.h"

#include <algorithm>

#include "platform/cli/CommandLine.h"
#include "hosts/common/panel/PanelUser.h"
#include "hosts/common/panel/PanelWindow.h"

using platform::cli::printError;

namespace hosts {

PanelOutcome workInPanel(ExtensionHost& host, const Window& window, const PanelWork& work,
                         std::chrono::steady_clock::time_point rowsDeadline, const std::string& goingOn) {
  using namespace std::chrono;
  PanelWindow panel(window.handler->viewControllerForSession(window.session));
  panel.show();
  PanelUser user(host, panel);
  if (!user.signedInAs()) return PanelOutcome::signedOut;
  if (work.decision) user.choose(*work.decision);
  // A deadline 200 ms in the past gives -200, which is raised to 0 below.
  const auto left = duration_cast<milliseconds>(rowsDeadline - steady_clock::now());
  if (!user.waitForRows(std::max(left, milliseconds(0)))) {
    printError("Die Empfängerzeilen sind bis zur Frist nicht fertig (Velkor antwortet nicht); " + goingOn +
               " wird mit den Entwürfen, die es bis dahin gab.");
  }
  const bool rowsFilled = user.rowsFilled();
  // The wait also ends when the panel falls back to the sign-in form, so the account is checked
  // again.
  if (!user.signedInAs()) return PanelOutcome::expired;

  using RowChange = PanelUser::RowChange;
  auto report = [](RowChange change, const std::string& address) {
    if (change == RowChange::noProposal) {
      printError("Kein Kontaktvorschlag für " + address + " (kein Empfänger ohne Kontakt).");
    } else if (change == RowChange::fieldsLocked) {
      printError("Die Namensfelder für " + address +
                 " sind gesperrt, solange der Vorschlag nicht angekreuzt ist (--create " + address + ").");
    }
  };
  // The order matters: an address in both lists ends unticked, noProposals overrides `create`, and
  // the edits come last because a name field is locked until its proposal is ticked.
  for (const auto& address : work.create) report(user.tickProposal(address, true), address);
  for (const auto& address : work.noCreate) report(user.tickProposal(address, false), address);
  if (work.noProposals) user.untickEveryProposal();
  for (const auto& edit : work.edits) report(user.typeIntoProposal(edit.address, edit.field, edit.value), edit.address);
  return rowsFilled ? PanelOutcome::done : PanelOutcome::rowsGivenUp;
}

}  // namespace hosts
