// Filing one outgoing mail as Mail's send does, for velkor-sendmail: the
// plug-in loaded by the same host code as mailhost's, one compose window for
// the message, the panel's steps a user would take before sending, then the
// send question and this mail's result sentence. It runs once the real
// sendmail has taken the mail; every outcome is a line on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/mailkit/MEMessage.h"

namespace hosts::sendmail {

struct FilingRequest {
  // The message as the real sendmail read it (messageAsSent).
  std::string message;
  // Recipients named on the command line (each argument as written), filed
  // at beside those of To, Cc and Bcc.
  std::vector<std::string> argumentRecipients;
  // The envelope sender (-f), the sender when the message has no From.
  std::optional<std::string> envelopeSender;
  // --no-create: every contact proposal switched off in its row.
  bool noCreate = false;
  std::filesystem::path stateDir;
  std::string keychain = "auto";
  std::string plugin;
  // How to sign in, for the line that says so: "velkor-sendmail … login".
  std::string loginCommand;
  // The journal entry written for the mail before it was handed on, which
  // the filing finishes.
  std::optional<std::int64_t> journalEntry;
};

// The compose window's message of `request`: the recipients of the headers,
// then those named only on the command line (a Bcc given to sendmail as an
// argument is in no header), as Bcc recipients. Throws with a German
// message when the bytes are no message.
[[nodiscard]] platform::mailkit::MEMessage composedMessage(const FilingRequest& request);

// One deadline holds the whole filing of a mail: loading the plug-in, the
// panel's steps (the recipient rows and the annotations) and the send
// question, whose filing the extension ends at the same moment. What the
// extension needs to wind down after it (a request abandoned, at most a few
// tens of milliseconds) comes on top, up to `kWindDown`.
using SendDeadline = std::chrono::steady_clock::time_point;
inline constexpr std::chrono::seconds kFilingLimit{15};
inline constexpr std::chrono::milliseconds kWindDown{400};

// Files `request.message` in this process and writes this mail's result
// sentence, or why nothing was filed, to standard error; waits for the send
// question's answer until `deadline` + kWindDown at most. Never throws.
void fileMessage(const FilingRequest& request, SendDeadline deadline);

// The same in a child process of its own, so that neither a crash nor a hang
// of the plug-in can hold the mail program: the child is ended when it has
// not finished by `deadline` + `windDown` + a moment for its last line.
// Never throws.
void fileMessageApart(const FilingRequest& request, SendDeadline deadline,
                      std::chrono::milliseconds windDown = kWindDown);

}  // namespace hosts::sendmail
