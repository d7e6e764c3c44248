#include "hosts/sendmail/MailFiling.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "hosts/common/cli/AccountCommands.h"
#include "hosts/common/cli/Application.h"
#include "platform/cli/CommandLine.h"
#include "hosts/common/loading/ExtensionHost.h"
#include "hosts/common/loading/HostStart.h"
#include "hosts/common/messages/MessageReader.h"
#include "hosts/common/panel/PanelWork.h"
#include "journal/Journal.h"
#include "platform/text/Text.h"

using platform::cli::printError;
using platform::cli::describeError;
using platform::cli::systemErrorText;

namespace hosts::sendmail {

using platform::mailkit::AddressAnnotations;
using platform::mailkit::AddressRef;
using platform::mailkit::MEMessage;
using Clock = std::chrono::steady_clock;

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

namespace {

// Runs the main thread until `done` holds or `deadline` passes; whether it
// holds.
bool waitUntil(ExtensionHost& host, const std::function<bool()>& done, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return done();
  return host.waitUntil(done, left);
}

// The steps in the window, with the host loaded and the state folder in use.
void fileInWindow(ExtensionHost& host, const FilingRequest& request, SendDeadline deadline) {
  Window window = host.openWindow(composedMessage(request), deadline);
  struct EndSession {
    Window& window;
    ~EndSession() { window.handler->mailComposeSessionDidEnd(window.session); }
  } endSession{window};

  // Without a session the send question is answered at once; asking it
  // records the mail, to be filed once someone signs in.
  auto recordNotSignedIn = [&window] {
    window.panel->choose(true);
    window.handler->allowMessageSendForSession(window.session, [](std::exception_ptr) {});
  };
  const auto signedInAs = window.panel->signedInEmail();
  if (!signedInAs) {
    recordNotSignedIn();
    printError("nicht abgelegt, " + whyNotSignedIn(request.loginCommand + " --email ADRESSE"));
    return;
  }
  // The panel's steps a user takes: filing chosen, the recipient rows
  // looked at (they store the contact proposals that the send files with),
  // with --no-create each proposal unticked.
  const PanelOutcome outcome =
      workInPanel(host, window, {.decision = true, .noProposals = request.noCreate}, deadline, "abgelegt");
  if (outcome == PanelOutcome::signedOut) {
    recordNotSignedIn();
    printError("nicht abgelegt, " + whyNotSignedIn(request.loginCommand + " --email ADRESSE"));
    return;
  }
  if (outcome == PanelOutcome::expired) {
    recordNotSignedIn();
    printError("nicht abgelegt, Sitzung abgelaufen, bitte neu anmelden: " + request.loginCommand + " --email " +
               *signedInAs);
    return;
  }
  // Mail asks for the annotations again after the choice and each switched
  // proposal. After stalled rows they would only stall as well.
  if (outcome == PanelOutcome::done) {
    auto annotated = std::make_shared<bool>(false);
    window.handler->annotateAddressesForSession(window.session, [annotated](AddressAnnotations) { *annotated = true; });
    (void)waitUntil(host, [annotated] { return *annotated; }, deadline);
  }

  // The extension ends its filing at the deadline; its wind-down follows.
  auto answered = std::make_shared<bool>(false);
  window.handler->allowMessageSendForSession(window.session, [answered](std::exception_ptr) { *answered = true; });
  if (!waitUntil(host, [answered] { return *answered; }, deadline + kWindDown)) {
    printError("nicht abgelegt: Die Erweiterung hat die Sendefrage nicht beantwortet. Die Mail wurde gesendet.");
    return;
  }
  if (auto sentence = window.panel->sendResult()) {
    printError(*sentence);
  } else {
    printError("Das Ergebnis der Ablage konnte nicht gespeichert werden (Ordner von --state prüfen).");
  }
}

}  // namespace

void fileMessage(const FilingRequest& request, SendDeadline deadline) {
  try {
    int argc = 1;
    char name[] = "velkor-sendmail";
    char* argv[] = {name, nullptr};
    if (request.journalEntry) setenv(velkor::journal::Journal::kHostEntryVariable, std::to_string(*request.journalEntry).c_str(), 1);
    const auto application = makeApplication(argc, argv, Screen::offscreen);
    ExtensionHost host;
    // An installed velkor-sendmail has no build tree's plug-in: it loads the
    // installed extension, as Mail finds it.
    (void)hosts::startHost(host, {.stateDirectory = request.stateDir,
                                  .keychain = request.keychain,
                                  .plugin = request.plugin.empty() ? std::nullopt : std::optional(request.plugin)});
    fileInWindow(host, request, deadline);
    unsetenv(velkor::journal::Journal::kHostEntryVariable);
  } catch (const std::exception& error) {
    unsetenv(velkor::journal::Journal::kHostEntryVariable);
    printError("nicht abgelegt: " + describeError(error) + " Die Mail wurde gesendet.");
  } catch (...) {
    printError("nicht abgelegt: Unbekannter Fehler. Die Mail wurde gesendet.");
  }
}

namespace {

// Waits for `child` until `until`; whether it ended, with its status.
bool waitForChild(pid_t child, Clock::time_point until, int& status) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  while (true) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) {
      if (pidfd >= 0) ::close(pidfd);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      if (pidfd >= 0) ::close(pidfd);
      return false;
    }
    if (pidfd >= 0) {
      // Readable once the child has ended.
      pollfd ended{.fd = pidfd, .events = POLLIN, .revents = 0};
      (void)::poll(&ended, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
}

}  // namespace

void fileMessageApart(const FilingRequest& request, SendDeadline deadline, std::chrono::milliseconds windDown) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    printError("nicht abgelegt: " + systemErrorText(errno) + ". Die Mail wurde gesendet.");
    return;
  }
  if (child == 0) {
    // Standard output belongs to the mail program; the filing only talks
    // on standard error, and reads nothing.
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    fileMessage(request, deadline);
    std::fflush(nullptr);
    // The send question is answered: the sentence is stored, an expired
    // session deleted. What may still run (a recipient row's lookup) is not
    // waited for.
    ::_exit(0);
  }
  int status = 0;
  // A moment beyond the child's own wait for its last line.
  if (!waitForChild(child, deadline + windDown + std::chrono::milliseconds(200), status)) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    printError("nicht abgelegt: Die Ablage hat ihre Frist überschritten und wurde abgebrochen. Die Mail wurde gesendet.");
    return;
  }
  if (WIFSIGNALED(status)) {
    printError("nicht abgelegt: Die Erweiterung ist abgestürzt (Signal " + std::to_string(WTERMSIG(status)) +
               "). Die Mail wurde gesendet.");
  }
}

}  // namespace hosts::sendmail
