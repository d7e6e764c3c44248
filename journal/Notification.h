// What a desktop notification of a filing's outcome says. Showing it is the
// Qt-linked piece in notify/; the filing only fills it in.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace velkor::journal {

struct DesktopNotification {
  std::string summary;  // the title line: the mail's subject
  std::string body;     // the outcome sentence and, for a failure, how to file it again
  bool failure = false;
  // Given up at this moment, if sooner than each step's own bound: a send
  // whose filing ended at its deadline is not held past it by the desktop.
  std::optional<std::chrono::steady_clock::time_point> until;
};

}  // namespace velkor::journal
