// Filing one outgoing mail as Mail's send does, for velkor-sendmail: the
// plug-in loaded by the same host code as mailhost's, one compose window for
// the message, the panel's steps a user would take before sending, then the
// send question and its result sentence. Whatever goes wrong here, the mail
// still goes on: every outcome is one line on standard error.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hosts::sendmail {

struct FilingRequest {
  // The message as it goes on to the real sendmail.
  std::string message;
  // Recipients named on the command line (each argument as written), filed
  // at beside those of To, Cc and Bcc; empty when the real sendmail takes
  // its recipients from the headers.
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
};

// How long the steps may take. The panel's steps (the recipient rows and the
// annotations) share `prepare`; the send question has the extension's own
// limit of 15 seconds and `send` only keeps a broken plug-in from hanging.
struct FilingLimits {
  std::chrono::milliseconds prepare{15'000};
  std::chrono::milliseconds send{25'000};
  // The whole run in its own process, load and shutdown included.
  std::chrono::milliseconds whole{45'000};
};

// Files `request.message` in this process and writes the result sentence,
// or why nothing was filed, to standard error. Never throws.
void fileMessage(const FilingRequest& request, const FilingLimits& limits = {});

// The same in a child process of its own, so that neither a crash nor a hang
// of the plug-in can keep the mail from going on: waits for it at most
// `limits.whole`, then ends it. Never throws.
void fileMessageApart(const FilingRequest& request, const FilingLimits& limits = {});

}  // namespace hosts::sendmail
