// mailhost's panel: the extension's compose panel for one message, shown
// offscreen as Mail would show it, printed as text and photographed.
#pragma once

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <string>

namespace hosts {
class ExtensionHost;
}

namespace mailhost {

// Where a command shows its widgets: nowhere, on the offscreen platform (no
// display needed), or on the user's display.
enum class Screen { none, offscreen, display };

// The application for a command: without widgets for Screen::none, else
// with them on the platform `screen` names.
[[nodiscard]] std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv, Screen screen);

// `mailhost panel MSG.eml [--decision file|no-file] [--screenshot FILE.png]`:
// one compose window's panel; the decision clicked in its segments; once
// its rows are filled, one line per view on standard output and, when
// asked for, a PNG of it. Returns the exit status.
int showPanel(hosts::ExtensionHost& host, const std::string& messagePath, std::optional<bool> decision,
              const std::optional<std::string>& screenshotPath);

}  // namespace mailhost
