// mailhost's panel: the extension's compose panel for one message, shown
// offscreen as Mail would show it, printed as text and photographed.
#pragma once

#include <optional>
#include <string>

namespace hosts {
class ExtensionHost;
}

namespace mailhost {

// `mailhost panel MSG.eml [--decision file|no-file] [--screenshot FILE.png]
// [--json]`: one compose window's panel; the decision clicked in its
// segments; once its rows are filled, one line per view on standard output
// (with --json instead the panel's model in its JSON form, one line) and,
// when asked for, a PNG of it. Returns the exit status.
int showPanel(hosts::ExtensionHost& host, const std::string& messagePath, std::optional<bool> decision,
              const std::optional<std::string>& screenshotPath, bool json);

}  // namespace mailhost
