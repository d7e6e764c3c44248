// velkor-sendmail: a sendmail program for the mail programs that hand every
// outgoing mail to one (neomutt, mutt, git send-email, mailx). It reads the
// message from standard input, hands the unchanged bytes to the real
// sendmail, whose exit status it exits with, and once that has taken the
// mail lets the extension file it as Mail's send does. Filing never keeps a
// mail back, and a mail that did not go out is never filed.
#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/cli/AccountCommands.h"
#include "hosts/common/cli/Application.h"
#include "hosts/common/cli/JournalCommands.h"
#include "platform/cli/CommandLine.h"
#include "hosts/common/loading/ExtensionHost.h"
#include "hosts/common/loading/HostStart.h"
#include "hosts/common/loading/StateDirectory.h"
#include "hosts/common/messages/MessageReader.h"
#include "hosts/sendmail/FilingChoice.h"
#include "hosts/sendmail/MailFiling.h"
#include "hosts/sendmail/RealSendmail.h"
#include "hosts/sendmail/SendmailArguments.h"

using platform::cli::printError;
using platform::cli::systemErrorText;
using platform::cli::oneOf;

using namespace hosts::sendmail;
using velkor::journal::RecipientState;

namespace {

constexpr const char* kProgram = "velkor-sendmail";

const char* const kDescription =
    "Gibt jede Mail unverändert an das eigentliche sendmail weiter und legt sie dann in Velkor ab;\n"
    "für Mailprogramme, die über ein sendmail-Programm senden (neomutt, mutt, s-nail, git send-email, …).\n\n"
    "  velkor-sendmail [OPTIONEN] [SENDMAIL-ARGUMENTE …] < NACHRICHT\n"
    "  velkor-sendmail [--state ORDNER] [--keychain …] login|logout|config|last-result|history|refile …\n";

const char* const kFooter =
    "Die Optionen von velkor-sendmail gelten überall vor „--“; alle anderen Argumente (-oi, -t, -f ADRESSE, -F NAME,\n"
    "Empfänger, --) gehen unverändert an das eigentliche sendmail. Die Mail geht zuerst dorthin;\n"
    "abgelegt wird nur eine Mail, die es angenommen hat (Rückgabewert 0), bei den Empfängern, an die es sie\n"
    "sendet (To, Cc, Bcc und die der Argumente). Eine Kopfzeile „X-Velkor-Ablage: ja“, „nein“ oder „nur-bekannte“ (ablegen,\n"
    "aber keine neuen Kontakte anlegen) geht --decision vor und wird vor dem Weitergeben entfernt; jeder andere\n"
    "Wert legt nichts ab. Die Ablage dauert höchstens 15 Sekunden, ihr Ergebnis steht auf der\n"
    "Standardfehlerausgabe. Rückgabewert: der des eigentlichen sendmail; 69 ohne eigentliches sendmail, 64 bei\n"
    "falschen Optionen von velkor-sendmail.";

std::filesystem::path stateDirectory(const Options& options) {
  // Without one, the extension keeps its data where it does for every host.
  return options.stateDir ? std::filesystem::path(*options.stateDir) : std::filesystem::path{};
}

std::string shellWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t'\"\\$`;&|<>()*?[]#~") == std::string::npos) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// How to sign in with the same state folder and keychain.
std::string loginCommand(const Options& options) {
  std::string command = kProgram;
  if (options.stateDir) command += " --state " + shellWord(*options.stateDir);
  if (options.keychain != "auto") command += " --keychain " + options.keychain;
  return command + " login";
}

bool isAccountCommand(const std::string& argument) {
  return argument == "login" || argument == "logout" || argument == "config" || argument == "last-result" ||
         argument == "history" || argument == "refile";
}

// All of standard input; nothing (and errno set) when it cannot be read to
// its end.
std::optional<std::string> readStandardInput() {
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// Why the mail's own X-Velkor-Ablage fields file nothing; nothing when they
// say something clear or are not there.
std::optional<std::string> unclearChoice(const FilingChoice& choice) {
  if (!choice.unclear()) return std::nullopt;
  for (const auto& value : choice.values) {
    if (filingWishOf(value)) continue;
    return std::string("nicht abgelegt: Die Kopfzeile ") + kFilingChoiceField + ": „" + value +
           "“ sagt weder „ja“ noch „nein“ noch „nur-bekannte“.";
  }
  std::string values;
  for (const auto& value : choice.values) values += (values.empty() ? "„" : ", „") + value + "“";
  return std::string("nicht abgelegt: Die Kopfzeilen ") + kFilingChoiceField + " widersprechen sich (" + values + ").";
}

// The journal entry of the mail being sent, begun before it is handed on.
struct Journaled {
  platform::mailkit::MEMessage message;
  std::optional<bool> decision;
  std::optional<std::int64_t> entry;

  Journaled(const std::string& bytes, std::optional<bool> shownDecision) : decision(shownDecision) {
    try {
      message = hosts::messageFromBytes(bytes, "Die Standardeingabe");
    } catch (const std::exception&) {
      // Not a message GMime can read: the entry has no recipients.
      message.rawData = bytes;
    }
    entry = hosts::recordSentWithoutFiling(message, decision, RecipientState::pending);
  }
  // The send ended without a filing, for `reason`.
  void end(RecipientState reason) const {
    if (entry) (void)hosts::recordSentWithoutFiling(message, decision, reason, entry);
  }
  // The mail went out and `request` files it next, in a child process: the
  // entry keeps the mail for refiling should that child never begin, and
  // is held against refiling for as long as the child may run.
  void handedOn(const FilingRequest& request, std::chrono::milliseconds childTime) const {
    if (!entry) return;
    try {
      const auto seconds = std::chrono::ceil<std::chrono::seconds>(childTime).count();
      (void)hosts::keepForRefiling(composedMessage(request), *entry, static_cast<int>(seconds));
    } catch (const std::exception&) {
      // Not a message GMime can read: the filing says so; nothing to keep.
    }
  }
  // The child ended: refiling may take the entry, should it be open.
  void released() const {
    if (entry) hosts::releaseRefilingHold(*entry);
  }
};

int submit(const Options& options, const std::vector<std::string>& arguments) {
  // A mail program that stops reading velkor-sendmail's messages must not
  // end it before the mail is passed on; the real sendmail gets the signal's
  // usual behaviour back.
  std::signal(SIGPIPE, SIG_IGN);
  const SendmailCall call = readSendmailArguments(arguments);
  std::string program;
  try {
    program = findRealSendmail(options.sendmail);
  } catch (const std::exception& error) {
    // Nothing read yet: the mail program keeps the mail and says so.
    printError(error.what());
    return kExitUnavailable;
  }
  if (!call.submitsMessage) {
    printError(execRealSendmail(program, arguments));
    return kExitUnavailable;
  }
  auto input = readStandardInput();
  if (!input) {
    printError("Die Nachricht kann nicht von der Standardeingabe gelesen werden: " + systemErrorText(errno) + ".");
    return kExitIOError;
  }

  // The mail goes out first; only a mail the real sendmail took is filed.
  FilingChoice choice = takeFilingChoice(std::move(*input));
  std::optional<FilingWish> wish = choice.wish;
  if (!wish && options.decision) wish = *options.decision ? FilingWish::file : FilingWish::noFile;
  const auto unclear = unclearChoice(choice);
  // The journal holds every mail handed on: its entry is written first, and
  // says how the send ended once that is known.
  if (options.stateDir) {
    try {
      (void)hosts::useStateDirectory(stateDirectory(options));
    } catch (const std::exception&) {
      // The filing says what is wrong with the folder; the journal has no place.
    }
  }
  const Journaled journaled(choice.message, unclear || !wish ? std::nullopt : std::optional(*wish != FilingWish::noFile));
  int status = 0;
  try {
    status = runRealSendmail(program, arguments, choice.message);
  } catch (const std::exception& error) {
    journaled.end(RecipientState::notSent);
    printError(std::string("nicht abgelegt: ") + error.what());
    return kExitOSError;
  }
  if (status != 0) {
    journaled.end(RecipientState::notSent);
    printError("nicht abgelegt: " + program + " hat die Mail nicht angenommen (Rückgabewert " + std::to_string(status) +
               ").");
    return status;
  }
  const auto deadline = std::chrono::steady_clock::now() + kFilingLimit;

  if (unclear) {
    journaled.end(RecipientState::noDecision);
    printError(*unclear);
  } else if (!wish) {
    journaled.end(RecipientState::noDecision);
    printError(std::string("nicht abgelegt, keine Entscheidung getroffen: mit --decision file oder der Kopfzeile „") +
               kFilingChoiceField + ": ja“ wird abgelegt");
  } else if (*wish == FilingWish::noFile) {
    journaled.end(RecipientState::declined);
    printError(choice.wish ? std::string("nicht abgelegt, „Nicht ablegen“ gewählt (") + kFilingChoiceField + ": " +
                                 choice.values.front() + ")"
                           : std::string("nicht abgelegt, „Nicht ablegen“ gewählt (--decision no-file)"));
  } else {
    FilingRequest request;
    // What the real sendmail read of it is what is filed, at the recipients
    // it sent to.
    request.message = messageAsSent(choice.message, !call.ignoresDots && !readsToEndOfInput(program));
    if (!call.recipientsFromHeaders || !dropsArgumentRecipientsWithT(program)) request.argumentRecipients = call.recipients;
    request.envelopeSender = call.envelopeSender;
    request.noCreate = options.noCreate || *wish == FilingWish::fileKnownOnly;
    request.stateDir = stateDirectory(options);
    request.keychain = options.keychain;
    request.plugin = options.plugin.value_or(VELKOR_PLUGIN_PATH);
    request.loginCommand = loginCommand(options);
    request.journalEntry = journaled.entry;
    // The child lives until the deadline and its wind-down at most.
    journaled.handedOn(request, kFilingLimit + kWindDown + std::chrono::seconds(1));
    fileMessageApart(request, deadline);
    journaled.released();
  }
  return 0;
}

// Some mail programs run their sendmail with standard error closed (GNU
// mail does). A file opened later would then get its number, and a message
// meant for standard error would land in it: each of the three is opened on
// /dev/null when it is closed.
void openStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  openStandardDescriptors();
  platform::cli::CommandLine cli(kProgram, kDescription, kExitUsage);
  CLI::App& app = cli.app();
  // The options as --help shows them and as the commands take them; a mail
  // is read by splitArguments, which passes what is not among them on.
  std::string decision;
  bool noCreate = false;
  std::string stateDir;
  std::string keychain = "auto";
  std::string sendmail;
  std::string plugin = VELKOR_PLUGIN_PATH;
  app.add_option("--decision", decision,
                 "file: in Velkor ablegen, no-file: nicht ablegen; ohne Angabe und ohne Kopfzeile X-Velkor-Ablage "
                 "wird nichts abgelegt")
      ->check(oneOf({"file", "no-file"}));
  app.add_flag("--no-create", noCreate, "keine neuen Kontakte für Empfänger ohne Kontakt anlegen");
  app.add_option("--state", stateDir,
                 "Ordner für Einstellungen und Datei-Schlüsselbund (ohne Angabe: die Daten der Erweiterung des "
                 "Benutzers, die alle Hosts teilen)")
      ->type_name("ORDNER");
  app.add_option("--keychain", keychain,
                 "Schlüsselbund: secret-service, file (im Ordner von --state) oder auto (file ohne Secret Service)")
      ->check(oneOf({"auto", "secret-service", "file"}));
  app.add_option("--sendmail", sendmail, "das eigentliche sendmail (Vorgabe: /usr/sbin/sendmail, sonst /usr/lib/sendmail)")
      ->type_name("PROGRAMM");
  app.add_option("--plugin", plugin, "Pfad der Erweiterung (.so)")->type_name("DATEI");

  hosts::AccountCommandLine account(cli);
  account.addLastResult(cli);
  hosts::JournalCommandLine journal(cli);
  // After the commands, which would take it over.
  app.footer(kFooter);

  Invocation invocation;
  try {
    invocation = splitArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    printError(std::string(error.what()) + "\nMehr dazu: " + kProgram + " --help");
    return kExitUsage;
  }
  const auto& arguments = invocation.sendmailArguments;
  const bool command = !arguments.empty() && isAccountCommand(arguments.front());
  if (!command && !invocation.options.help && !invocation.options.version) {
    return submit(invocation.options, arguments);
  }

  // The account commands, as mailhost has them.
  return cli.run(argc, argv, [&]() -> int {
    for (const char* option : {"--decision", "--no-create", "--sendmail"}) {
      if (app.count(option) > 0) throw CLI::ValidationError(option, "gilt nur für das Senden, nicht für Befehle");
    }
    // Signing in is done in the panel's form, shown offscreen.
    const auto application = hosts::makeApplication(argc, argv, hosts::Screen::offscreen);
    hosts::ExtensionHost host;
    (void)hosts::startHost(host, {.stateDirectory = stateDir,
                                  .keychain = keychain,
                                  .plugin = plugin.empty() ? std::nullopt : std::optional(plugin)});
    if (auto status = account.run(host)) return *status;
    if (auto status = journal.run(host)) return *status;
    return kExitUsage;
  });
}
