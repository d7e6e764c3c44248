// velkor-sendmail: a sendmail program for the mail programs that hand every
// outgoing mail to one (neomutt, mutt, git send-email, mailx). It reads the
// message from standard input, lets the extension file it as Mail's send
// does, and then hands the unchanged bytes to the real sendmail, whose exit
// status it exits with. Filing never keeps a mail back: only the real
// sendmail's failure is velkor-sendmail's failure.
#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/AccountCommands.h"
#include "hosts/common/ExtensionHost.h"
#include "hosts/common/StateDirectory.h"
#include "hosts/sendmail/FilingChoice.h"
#include "hosts/sendmail/MailFiling.h"
#include "hosts/sendmail/Messages.h"
#include "hosts/sendmail/RealSendmail.h"
#include "hosts/sendmail/SendmailArguments.h"

using namespace hosts::sendmail;

namespace {

constexpr const char* kProgram = "velkor-sendmail";

const char* const kHelp =
    R"(velkor-sendmail – legt jede gesendete Mail in Velkor ab und gibt sie dann unverändert an das
eigentliche sendmail weiter. Für Mailprogramme, die über ein sendmail-Programm senden.

Aufruf:
  velkor-sendmail [OPTIONEN] [SENDMAIL-ARGUMENTE …] < NACHRICHT
  velkor-sendmail [--state ORDNER] [--keychain …] login --email E-MAIL [--password-stdin] [--code CODE]
  velkor-sendmail [--state ORDNER] [--keychain …] logout
  velkor-sendmail [--state ORDNER] [--keychain …] last-result

Optionen (nur vor den sendmail-Argumenten):
  --decision file|no-file  ablegen oder nicht; eine Kopfzeile „X-Velkor-Ablage: ja|nein“ in der Mail
                           geht vor und wird vor dem Weitergeben entfernt (Vorgabe: keine Wahl, nichts
                           wird abgelegt)
  --no-create              keine neuen Kontakte für Empfänger ohne Kontakt anlegen
  --state ORDNER           Einstellungen und Datei-Schlüsselbund (Vorgabe: $XDG_STATE_HOME/velkor-sendmail)
  --keychain auto|secret-service|file
                           wo die Anmeldung liegt (Vorgabe: auto)
  --sendmail PROGRAMM      das eigentliche sendmail (Vorgabe: /usr/sbin/sendmail, sonst /usr/lib/sendmail)
  --plugin PFAD            die Erweiterung
  --help                   diese Hilfe
  --version                die Version

Alle übrigen Argumente (-oi, -t, -f ADRESSE, -F NAME, Empfänger, --) gehen unverändert an das
eigentliche sendmail. Abgelegt wird bei den Empfängern aus To, Cc und Bcc und, ohne -t, auch bei den
Empfängern der Argumente. Die Ablage dauert höchstens 15 Sekunden; ihr Ergebnis steht als ein Satz auf
der Standardfehlerausgabe. Was auch immer bei der Ablage schiefgeht, die Mail geht weiter.

Befehle (als erstes Argument nach den Optionen):
  login       bei Velkor anmelden (fragt Passwort und Code am Terminal)
  logout      abmelden
  last-result das letzte Ablage-Ergebnis

Rückgabewert: der des eigentlichen sendmail; 2 bei falschen Optionen von velkor-sendmail.
)";

std::filesystem::path stateDirectory(const Options& options) {
  return options.stateDir ? std::filesystem::path(*options.stateDir) : hosts::defaultStateDirectory(kProgram);
}

std::string shellWord(const std::string& word) {
  if (word.find_first_of(" \t'\"\\$`") == std::string::npos) return word;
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
  return argument == "login" || argument == "logout" || argument == "last-result";
}

// login, logout and last-result, as mailhost has them.
int runAccountCommand(const Options& options, std::vector<std::string> arguments, int argc, char** argv) {
  if (options.decision || options.noCreate || options.sendmail) {
    say("--decision, --no-create und --sendmail gelten nicht für " + arguments.front() + ".");
    return 2;
  }
  CLI::App command{"velkor-sendmail " + arguments.front()};
  command.name(std::string(kProgram) + " " + arguments.front());
  std::string email;
  bool passwordStdin = false;
  std::optional<std::string> code;
  if (arguments.front() == "login") {
    command.add_option("--email", email, "E-Mail-Adresse")->required();
    command.add_flag("--password-stdin", passwordStdin, "Passwort aus der ersten Zeile der Standardeingabe");
    command.add_option("--code", code, "Bestätigungscode (2FA) oder Wiederherstellungscode");
  }
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
  try {
    command.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::cout << command.help();
    return 0;
  } catch (const CLI::ParseError& error) {
    say(error.what());
    return 2;
  }

  QCoreApplication application(argc, argv);
  try {
    hosts::useStateDirectory(stateDirectory(options));
    setenv("VELKOR_KEYCHAIN", options.keychain.c_str(), 1);
    hosts::ExtensionHost host;
    host.load(options.plugin.value_or(VELKOR_PLUGIN_PATH));
    if (arguments.front() == "login") return hosts::login(host, {email, passwordStdin, code});
    if (arguments.front() == "logout") return hosts::logout(host);
    return hosts::printLastResult(host);
  } catch (const std::exception& error) {
    say(describe(error));
    return 1;
  }
}

// All of standard input; nothing when it cannot be read to its end.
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
  const SendmailCall call = readSendmailArguments(arguments);
  std::string program;
  try {
    program = findRealSendmail(options.sendmail);
  } catch (const std::exception& error) {
    // Nothing read yet: the mail program keeps the mail and says so.
    say(error.what());
    return kExitUnavailable;
  }
  if (!call.submitsMessage) {
    say(execRealSendmail(program, arguments));
    return kExitUnavailable;
  }
  auto input = readStandardInput();
  if (!input) {
    say(std::string("Die Nachricht kann nicht von der Standardeingabe gelesen werden: ") + std::strerror(errno) + ".");
    return kExitIOError;
  }

  FilingChoice choice = takeFilingChoice(std::move(*input));
  for (const auto& value : choice.unknownValues) {
    say(std::string("Die Kopfzeile ") + kFilingChoiceField + ": „" + value + "“ ist weder „ja“ noch „nein“; sie gilt nicht.");
  }
  const std::optional<bool> decision = choice.file ? choice.file : options.decision;
  if (!decision) {
    say(std::string("Nicht in Velkor abgelegt: keine Wahl getroffen (--decision file oder die Kopfzeile „") +
        kFilingChoiceField + ": ja“).");
  } else if (*decision) {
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
    say(error.what());
    return kExitOSError;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Invocation invocation;
  try {
    invocation = splitArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    say(error.what());
    say("Hilfe: velkor-sendmail --help");
    return 2;
  }
  const Options& options = invocation.options;
  if (options.help) {
    std::cout << kHelp;
    return 0;
  }
  if (options.version) {
    std::cout << kProgram << " " << VELKOR_VERSION << "\n";
    return 0;
  }
  auto& arguments = invocation.sendmailArguments;
  if (!arguments.empty() && isAccountCommand(arguments.front())) {
    return runAccountCommand(options, arguments, argc, argv);
  }
  return submit(options, arguments);
}
