#include "hosts/sendmail/MailFiling.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "hosts/common/Application.h"
#include "hosts/common/CommandLine.h"
#include "hosts/common/ExtensionHost.h"
#include "hosts/common/HostStart.h"
#include "hosts/common/MessageReader.h"
#include "hosts/common/PanelWork.h"
#include "platform/text/Text.h"

namespace hosts::sendmail {

using platform::mailkit::AddressAnnotations;
using platform::mailkit::AddressRef;
using platform::mailkit::MEMessage;
using Clock = std::chrono::steady_clock;
using hosts::describeError;
using hosts::printError;
using hosts::systemErrorText;

namespace {

// The compose window's message: the recipients of the headers, then those
// named only on the command line (a Bcc given to sendmail as an argument is
// in no header), as Bcc recipients.
MEMessage composedMessage(const FilingRequest& request) {
  MEMessage message = messageFromBytes(request.message, "Die Standardeingabe");
  std::set<std::string> known;
  for (const auto& recipient : message.allRecipientAddresses()) {
    if (recipient->addressString) known.insert(platform::text::asciiLowercased(*recipient->addressString));
  }
  for (const auto& argument : request.argumentRecipients) {
    for (auto& address : addressesFromList(argument)) {
      if (known.insert(platform::text::asciiLowercased(*address->addressString)).second) {
        message.bccAddresses.push_back(std::move(address));
      }
    }
  }
  if (!message.fromAddress && request.envelopeSender) {
    if (auto sender = addressesFromList(*request.envelopeSender); !sender.empty()) message.fromAddress = sender.front();
  }
  return message;
}

// Runs the main thread until `done` holds or `deadline` passes; whether it
// holds.
bool waitUntil(ExtensionHost& host, const std::function<bool()>& done, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return done();
  return host.waitUntil(done, left);
}

// The steps in the window, with the host loaded and the state folder in use.
void fileInWindow(ExtensionHost& host, const FilingRequest& request, const FilingLimits& limits) {
  Window window = host.openWindow(composedMessage(request));
  struct EndSession {
    Window& window;
    ~EndSession() { window.handler->mailComposeSessionDidEnd(window.session); }
  } endSession{window};

  const auto signedInAs = window.panel->signedInEmail();
  if (!signedInAs) {
    printError("nicht abgelegt, nicht angemeldet: " + request.loginCommand + " --email ADRESSE");
    return;
  }
  // The panel's steps a user takes: filing chosen, the recipient rows
  // looked at (they store the contact proposals that the send files with),
  // with --no-create each proposal unticked.
  const auto prepared = Clock::now() + limits.prepare;
  const PanelOutcome outcome =
      workInPanel(host, window, {.decision = true, .noProposals = request.noCreate}, limits.prepare, "abgelegt");
  if (outcome == PanelOutcome::signedOut) {
    printError("nicht abgelegt, nicht angemeldet: " + request.loginCommand + " --email ADRESSE");
    return;
  }
  if (outcome == PanelOutcome::expired) {
    printError("nicht abgelegt, Sitzung abgelaufen, bitte neu anmelden: " + request.loginCommand + " --email " +
               *signedInAs);
    return;
  }
  // Mail asks for the annotations again after the choice and each switched
  // proposal. After stalled rows they would only stall as well.
  if (outcome == PanelOutcome::done) {
    auto annotated = std::make_shared<bool>(false);
    window.handler->annotateAddressesForSession(window.session, [annotated](AddressAnnotations) { *annotated = true; });
    (void)waitUntil(host, [annotated] { return *annotated; }, prepared);
  }

  auto answered = std::make_shared<bool>(false);
  window.handler->allowMessageSendForSession(window.session, [answered](std::exception_ptr) { *answered = true; });
  if (!waitUntil(host, [answered] { return *answered; }, Clock::now() + limits.send)) {
    printError("nicht abgelegt: Die Erweiterung hat die Sendefrage nicht beantwortet. Die Mail wird trotzdem gesendet.");
    return;
  }
  if (auto sentence = window.panel->lastResult()) {
    printError(*sentence);
  } else {
    printError("Das Ergebnis der Ablage konnte nicht gespeichert werden (Ordner von --state prüfen).");
  }
}

}  // namespace

void fileMessage(const FilingRequest& request, const FilingLimits& limits) {
  try {
    int argc = 1;
    char name[] = "velkor-sendmail";
    char* argv[] = {name, nullptr};
    const auto application = makeApplication(argc, argv, Screen::offscreen);
    ExtensionHost host;
    // An installed velkor-sendmail has no build tree's plug-in: it loads the
    // installed extension, as Mail finds it.
    (void)hosts::startHost(host, {.stateDirectory = request.stateDir,
                                  .keychain = request.keychain,
                                  .plugin = request.plugin.empty() ? std::nullopt : std::optional(request.plugin)});
    fileInWindow(host, request, limits);
  } catch (const std::exception& error) {
    printError("nicht abgelegt: " + describeError(error) + " Die Mail wird trotzdem gesendet.");
  } catch (...) {
    printError("nicht abgelegt: Unbekannter Fehler. Die Mail wird trotzdem gesendet.");
  }
}

void fileMessageApart(const FilingRequest& request, const FilingLimits& limits) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    printError("nicht abgelegt: " + systemErrorText(errno) + ". Die Mail wird trotzdem gesendet.");
    return;
  }
  if (child == 0) {
    // Standard output belongs to the real sendmail; the filing only talks
    // on standard error, and reads nothing.
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    fileMessage(request, limits);
    std::fflush(nullptr);
    // The host has joined the extension's jobs; nothing is left to tidy
    // that would matter after the process ends.
    ::_exit(0);
  }
  const auto deadline = Clock::now() + limits.whole;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return;
    if (Clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      printError("nicht abgelegt: Die Ablage wurde nach " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.whole).count()) +
                 " s abgebrochen. Die Mail wird trotzdem gesendet.");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFSIGNALED(status)) {
    printError("nicht abgelegt: Die Erweiterung ist abgestürzt (Signal " + std::to_string(WTERMSIG(status)) +
               "). Die Mail wird trotzdem gesendet.");
  }
}

}  // namespace hosts::sendmail
