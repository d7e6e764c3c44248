// velkor-sendmail: a sendmail program for the mail programs that hand every
// outgoing mail to one (neomutt, mutt, git send-email, mailx). It reads the
// message from standard input, lets the extension file it as Mail's send
// does, and then hands the unchanged bytes to the real sendmail, whose exit
// status it exits with. Filing never keeps a mail back: only the real
// sendmail's failure is velkor-sendmail's failure.
#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/AccountCommands.h"
#include "hosts/common/Application.h"
#include "hosts/common/CommandLine.h"
#include "hosts/common/ExtensionHost.h"
#include "hosts/common/HostStart.h"
#include "hosts/common/StateDirectory.h"
#include "hosts/sendmail/FilingChoice.h"
#include "hosts/sendmail/MailFiling.h"
#include "hosts/sendmail/RealSendmail.h"
#include "hosts/sendmail/SendmailArguments.h"

using namespace hosts::sendmail;
using hosts::printError;

namespace {

constexpr const char* kProgram = "velkor-sendmail";

const char* const kDescription =
    "Legt jede gesendete Mail in Velkor ab und gibt sie dann unverändert an das eigentliche sendmail weiter;\n"
    "für Mailprogramme, die über ein sendmail-Programm senden (neomutt, mutt, git send-email).\n\n"
    "  velkor-sendmail [OPTIONEN] [SENDMAIL-ARGUMENTE …] < NACHRICHT\n"
    "  velkor-sendmail [--state ORDNER] [--keychain …] login|logout|config|last-result …\n";

const char* const kFooter =
    "Alle Argumente ab dem ersten, das keine dieser Optionen ist (-oi, -t, -f ADRESSE, -F NAME, Empfänger, --),\n"
    "gehen unverändert an das eigentliche sendmail. Abgelegt wird bei den Empfängern aus To, Cc und Bcc und,\n"
    "ohne -t, auch bei denen der Argumente. Eine Kopfzeile „X-Velkor-Ablage: ja“ oder „X-Velkor-Ablage: nein“\n"
    "in der Mail geht --decision vor und wird vor dem Weitergeben entfernt. Die Ablage dauert höchstens\n"
    "15 Sekunden, ihr Ergebnis steht auf der Standardfehlerausgabe; was auch immer dabei schiefgeht, die Mail\n"
    "geht weiter. Rückgabewert: der des eigentlichen sendmail; 69 ohne eigentliches sendmail, 2 bei falschen\n"
    "Optionen von velkor-sendmail.";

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
  return argument == "login" || argument == "logout" || argument == "config" || argument == "last-result";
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
    printError("Die Nachricht kann nicht von der Standardeingabe gelesen werden: " + hosts::systemErrorText(errno) + ".");
    return kExitIOError;
  }

  FilingChoice choice = takeFilingChoice(std::move(*input));
  for (const auto& value : choice.unknownValues) {
    printError(std::string("Die Kopfzeile ") + kFilingChoiceField + ": „" + value +
               "“ sagt weder „ja“ noch „nein“ und gilt nicht.");
  }
  const std::optional<bool> decision = choice.file ? choice.file : options.decision;
  if (!decision) {
    printError(std::string("nicht abgelegt, keine Entscheidung getroffen: mit --decision file oder der Kopfzeile „") +
               kFilingChoiceField + ": ja“ wird abgelegt");
  } else if (!*decision) {
    printError(choice.file ? std::string("nicht abgelegt, „Nicht ablegen“ gewählt (") + kFilingChoiceField + ": nein)"
                           : std::string("nicht abgelegt, „Nicht ablegen“ gewählt (--decision no-file)"));
  } else {
    FilingRequest request;
    // What the real sendmail will read of it is what is filed.
    request.message = std::string(call.ignoresDots ? std::string_view(choice.message)
                                                   : partReadUpToLoneDot(choice.message));
    if (!call.recipientsFromHeaders) request.argumentRecipients = call.recipients;
    request.envelopeSender = call.envelopeSender;
    request.noCreate = options.noCreate;
    request.stateDir = stateDirectory(options);
    request.keychain = options.keychain;
    request.plugin = options.plugin.value_or(VELKOR_PLUGIN_PATH);
    request.loginCommand = loginCommand(options);
    fileMessageApart(request);
  }

  try {
    return runRealSendmail(program, arguments, choice.message);
  } catch (const std::exception& error) {
    printError(error.what());
    return kExitOSError;
  }
}

}  // namespace

int main(int argc, char** argv) {
  hosts::CommandLine cli(kProgram, kDescription);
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
      ->check(hosts::oneOf({"file", "no-file"}));
  app.add_flag("--no-create", noCreate, "keine neuen Kontakte für Empfänger ohne Kontakt anlegen");
  app.add_option("--state", stateDir,
                 "Ordner für Einstellungen und Datei-Schlüsselbund (ohne Angabe: die Daten der Erweiterung des "
                 "Benutzers, die alle Hosts teilen)")
      ->type_name("ORDNER");
  app.add_option("--keychain", keychain,
                 "Schlüsselbund: secret-service, file (im Ordner von --state) oder auto (file ohne Secret Service)")
      ->check(hosts::oneOf({"auto", "secret-service", "file"}));
  app.add_option("--sendmail", sendmail, "das eigentliche sendmail (Vorgabe: /usr/sbin/sendmail, sonst /usr/lib/sendmail)")
      ->type_name("PROGRAMM");
  app.add_option("--plugin", plugin, "Pfad der Erweiterung (.so)")->type_name("DATEI");

  hosts::AccountCommandLine account(cli);
  account.addLastResult(cli);
  // After the commands, which would take it over.
  app.footer(kFooter);

  Invocation invocation;
  try {
    invocation = splitArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    printError(std::string(error.what()) + "\nMehr dazu: " + kProgram + " --help");
    return 2;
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
    return 2;
  });
}
