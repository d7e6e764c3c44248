// What a desktop notification of a filing's outcome says. Showing it is the
// Qt-linked piece in notify/; the filing only fills it in.
#pragma once

#include <string>

namespace velkor::journal {

struct DesktopNotification {
  std::string summary;  // the title line: the mail's subject
  std::string body;     // the outcome sentence and, for a failure, how to file it again
  bool failure = false;
};

}  // namespace velkor::journal
