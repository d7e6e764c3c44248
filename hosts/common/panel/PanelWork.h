// What a command asks the user to do in the extension's panel before the
// send goes on: choose whether to file, look at the recipient rows, and tick
// and type into their contact proposals. Both hosts do it this way.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/loading/ExtensionHost.h"
#include "platform/mailkit/MEPanelModel.h"

namespace hosts {

struct DraftEdit {
  std::string address;
  // The row's name field.
  platform::mailkit::MEDraftField field;
  std::string value;
};

struct PanelWork {
  // The segment to click: for filing (true) or for not filing.
  std::optional<bool> decision{};
  // Addresses whose proposal is to be ticked, then those to be unticked.
  std::vector<std::string> create{};
  std::vector<std::string> noCreate{};
  // Every proposal unticked.
  bool noProposals = false;
  std::vector<DraftEdit> edits{};
  [[nodiscard]] bool any() const {
    return decision || !create.empty() || !noCreate.empty() || noProposals || !edits.empty();
  }
};

enum class PanelOutcome {
  done,
  // The panel shows the sign-in form: nobody to do anything for.
  signedOut,
  // The rows found the session expired; the panel went back to the form.
  expired,
  // The rows did not fill within the limit; the proposals were left alone.
  rowsGivenUp,
};

// Shows `window`'s panel offscreen, clicks the decision's segment, waits
// until `rowsDeadline` at most for the recipient rows (a send passes its one
// deadline, which the send question keeps to as well), then ticks and types
// into them, and
// closes the panel. A line on stderr says what could not be done: rows given
// up on (`goingOn` says what happens next: "gesendet", "abgelegt"), an
// address without a proposal, a name field locked while its proposal is not
// ticked. Needs a QApplication.
PanelOutcome workInPanel(ExtensionHost& host, const Window& window, const PanelWork& work,
                         std::chrono::steady_clock::time_point rowsDeadline, const std::string& goingOn);

}  // namespace hosts
