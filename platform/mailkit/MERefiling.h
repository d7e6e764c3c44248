// Filing a sent mail again, outside any compose window: what a host asks of
// an extension that keeps its own record of the mails it filed (its
// journal), for a mail whose filing did not complete. The host names the
// record's entry by the number the extension gave it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::mailkit {

struct MERefileRequest {
  std::int64_t entry = 0;
  // Post again also where an earlier post ended in a time-out (it may have
  // arrived).
  bool includeUnknown = false;
};

struct MERefileResult {
  // The outcome sentence, as after a send.
  std::string sentence;
  // Nothing is left to file for the mail.
  bool complete = false;
  // Something was posted or created by this refiling.
  bool changed = false;
};

// Called once, on the main thread; nothing when the extension keeps no such
// record or has no such entry.
using MERefileCompletion = std::function<void(std::optional<MERefileResult>)>;

}  // namespace platform::mailkit
