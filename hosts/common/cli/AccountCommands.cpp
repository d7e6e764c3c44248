/*
 * Carries out the account commands by driving the extension's panel in a window the host opens,
 * and turns what the panel reports into German messages and an exit status. When a session was not
 * kept or not removed, separate checks of the session bus and the keychain work out the reason
 * afterwards. A change of the service address goes through the logout path first and is stored
 * only once that has succeeded. AccountCommandLine binds the parsed options to the request structs
 * and runs the command that was given.
 */
#include "hosts/common/cli/AccountCommands.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "platform/cli/CommandLine.h"
#include "hosts/common/cli/Terminal.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/http/ServiceAddress.h"
#include "platform/keychain/GenericPasswordStore.h"
#include "velkor/BuildSettings.h"
#include "platform/mailkit/MEPanelModel.h"

using platform::cli::printError;
using platform::cli::programName;
using platform::cli::oneOf;

namespace hosts {

using platform::mailkit::MEMessage;

namespace {

using platform::mailkit::MESignInOutcome;

constexpr int kCodeTries = 3;
constexpr const char* kCodePrompt = "Bestätigungscode oder Wiederherstellungscode: ";

// Why the session bus's Secret Service did not keep the item, asked within
// a short bound: no bus, no Secret Service on it, or its collection locked.
struct SecretServiceProblem {
  // There is no Secret Service to ask: "auto" keeps the session in the file.
  bool absent = false;
  // Ends with its own full stop, unlike the problem from sessionStoreProblem, to which the callers
  // add one.
  std::string text;
};

// Narrows the cause down step by step: bus address, connection, owner of the service's name, then
// the Locked property of the default collection. A step is asked only when the one before it held.
// The last text is what remains when the collection turns out to be there and unlocked.
SecretServiceProblem secretServiceProblem() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    // This text reaches the user only when VELKOR_KEYCHAIN is secret-service, hence its advice to
    // switch to the file. With auto, `absent` makes keychainProblem describe the file keychain
    // instead.
    return {true,
            "Es gibt keinen D-Bus-Sitzungsbus (DBUS_SESSION_BUS_ADDRESS ist nicht gesetzt); --keychain file "
            "speichert stattdessen im Ordner von --state."};
  }
  const QString name = QStringLiteral("velkor-keychain-check");
  SecretServiceProblem problem;
  {
    // The connection has a name of its own, so closing it below does not touch one that other code
    // in the process uses. The inner block ends the life of `bus` before disconnectFromBus; a
    // connection object still alive then would keep the connection from being freed.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    if (!bus.isConnected()) {
      problem.text = "Der D-Bus-Sitzungsbus ist nicht erreichbar.";
    } else {
      // Applies to each call separately, so the two calls together wait about four seconds at
      // worst.
      constexpr int kBoundMs = 2000;
      QDBusMessage owner = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
      owner << QStringLiteral("org.freedesktop.secrets");
      // Puts the question to the bus itself. NameHasOwner does not start anything, whereas a
      // message to the service's own name could make the bus activate it. An error or an empty
      // reply counts as absent, just like the answer false.
      const QDBusMessage running = bus.call(owner, QDBus::Block, kBoundMs);
      if (running.type() != QDBusMessage::ReplyMessage || running.arguments().isEmpty() ||
          !running.arguments().first().toBool()) {
        problem = {true,
                   "Auf dem Sitzungsbus läuft kein Secret Service (etwa gnome-keyring-daemon); --keychain file "
                   "speichert stattdessen im Ordner von --state."};
      } else {
        // Properties.Get wraps the value in a variant, which is why the bool is taken out of a
        // QDBusVariant below.
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        const QDBusMessage locked = bus.call(get, QDBus::Block, kBoundMs);
        // These two errors mean that the name has an owner which did not answer in time. Any other
        // error is taken to mean that the default alias leads to no collection.
        if (locked.type() == QDBusMessage::ErrorMessage &&
            (locked.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
             locked.errorName() == QStringLiteral("org.freedesktop.DBus.Error.Timeout"))) {
          problem.text = "Der Secret Service antwortet nicht (etwa ein angehaltener gnome-keyring-daemon).";
        } else if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty()) {
          problem.text = "Der Secret Service hat keinen Standard-Schlüsselbund; bitte einen anlegen und erneut anmelden.";
        } else if (locked.arguments().first().value<QDBusVariant>().variant().toBool()) {
          problem.text = "Der Schlüsselbund ist gesperrt; bitte entsperren und erneut anmelden.";
        } else {
          problem.text = "Der Secret Service hat die Anmeldung nicht gespeichert oder nicht rechtzeitig geantwortet.";
        }
      }
    }
  }
  QDBusConnection::disconnectFromBus(name);
  return problem;
}

std::string fileKeychainProblem() {
  const std::string folder = platform::defaults::extensionDataDirectory().string();
  return "Der Datei-Schlüsselbund in " + folder + " kann nicht geschrieben werden (Rechte oder Platz prüfen).";
}

// Why the keychain that VELKOR_KEYCHAIN picks did not keep the session.
std::string keychainProblem() {
  // Unset counts as auto, and so does any value other than the two tested below.
  const char* choice = std::getenv("VELKOR_KEYCHAIN");
  const std::string kind = choice != nullptr ? choice : "auto";
  if (kind == "file") return fileKeychainProblem();
  if (kind == "secret-service") return secretServiceProblem().text;
  // auto: the Secret Service when the bus offers one, else the file.
  const SecretServiceProblem problem = secretServiceProblem();
  return problem.absent ? fileKeychainProblem() : problem.text;
}

// Why the stored session cannot be read, or empty when the keychain was
// asked and answered (with the session or without one).
std::string sessionStoreProblem() {
  return platform::keychain::lookup(velkor::build::kKeychainService, "session").problem;
}

}  // namespace

std::string whyNotSignedIn(std::string_view signInHint) {
  // Asked first, because as long as the keychain gives no answer, "nicht angemeldet" would only be
  // a guess.
  const std::string problem = sessionStoreProblem();
  if (!problem.empty()) return "die Anmeldung kann nicht gelesen werden: " + problem + ".";
  std::string line = "nicht angemeldet: " + std::string(signInHint);
  // A session signed in from the desktop lies in its Secret Service, which
  // a process without a session bus cannot ask.
  const char* choice = std::getenv("VELKOR_KEYCHAIN");
  const bool automatic = choice == nullptr || std::string_view(choice) == "auto";
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A bus socket in the runtime directory counts as a known bus even when no address is set. With
  // XDG_RUNTIME_DIR=/run/user/1000 the path tested is /run/user/1000/bus; a relative value is
  // ignored.
  const bool busKnown = (address != nullptr && *address != '\0') ||
                        (runtime != nullptr && *runtime == '/' && std::filesystem::exists(std::string(runtime) + "/bus"));
  if (automatic && !busKnown) line += " (ohne D-Bus-Sitzungsbus wird nur im Datei-Schlüsselbund gesucht)";
  return line;
}

int login(ExtensionHost& host, const LoginRequest& request) {
  // The names bind by position to the members of LoginRequest. Swapping the two flags in that
  // struct would still compile here and exchange their meaning.
  const auto& [email, passwordFromStdin, codeFromStdin, givenCode] = request;
  // Kept for every try, as the panel's password field keeps it.
  const std::string password = passwordFromStdin ? readLineFromStdin() : readLineFromTerminal("Passwort: ", false);
  // Has to follow the password, since both come from the same standard input: of the piped lines
  // PASSWORT and CODE the first is the password, the second the code. Both are read before the
  // window is opened.
  const std::optional<std::string> code = codeFromStdin ? std::optional(readLineFromStdin()) : givenCode;
  Window window = host.openWindow(MEMessage{});
  const auto model = window.handler->panelModelForSession(window.session);
  if (!model) throw std::runtime_error("Die Erweiterung bietet kein Bedienfeld an.");
  using Field = platform::mailkit::MEPanelModel::FormField;
  // A new sign-in while signed in: the stored session stays until the new
  // one has succeeded, so a wrong password leaves the working session.
  auto signIn = [&] {
    // The call only starts the attempt. The outcome is read once the form is no longer busy;
    // earlier it would not yet belong to this attempt.
    model->signIn();
    host.waitFor([&] { return !model->state().form.busy; });
    return model->state().form.outcome;
  };
  model->setFormText(Field::email, email);
  model->setFormText(Field::password, password);
  MESignInOutcome outcome = signIn();
  auto wantsCode = [&] { return outcome == MESignInOutcome::codeDemanded || outcome == MESignInOutcome::wrongCode; };
  // A code given in advance is entered only after the service has asked for one, so for an account
  // that needs none it has no effect.
  if (code && wantsCode()) {
    model->setFormText(Field::code, *code);
    outcome = signIn();
  }
  if (wantsCode() && hasTerminal()) {
    // Counts prompts, not requests to the service: a blank line uses up a try as well. A code
    // given in advance does not count, so a wrong --code followed by three wrong entries sends
    // four codes in all.
    for (int tries = 0; tries < kCodeTries && wantsCode(); ++tries) {
      // Explains every prompt after the first. The first one gets the status line only when a code
      // has already been refused.
      if (tries > 0 || outcome == MESignInOutcome::wrongCode) std::cerr << model->state().form.status << "\n";
      std::string typed = readLineFromTerminal(kCodePrompt, true);
      if (typed.find_first_not_of(" \t") == std::string::npos) {
        // Nothing typed: the service is not asked; the next prompt says why.
        outcome = MESignInOutcome::codeDemanded;
        continue;
      }
      model->setFormText(Field::code, typed);
      outcome = signIn();
    }
  }
  const auto& state = model->state();
  switch (outcome) {
    case MESignInOutcome::signedIn:
      std::cout << "Angemeldet als " << state.account.email << "\n";
      return 0;
    case MESignInOutcome::notStored: {
      // The service signed in, but the keychain kept nothing; say why.
      std::string message = state.form.status;
      // The reason follows after a colon, so a closing full stop has to go: "X." becomes "X:
      // reason".
      if (!message.empty() && message.back() == '.') message.pop_back();
      printError(message + ": " + keychainProblem());
      return 1;
    }
    case MESignInOutcome::codeDemanded:
      // Without a terminal the prompt loop was skipped, so the message shows how to pipe the code
      // in. With one, the prompts are used up and the plain status line below is enough.
      if (!hasTerminal()) {
        printError(state.form.status +
                   "\nOhne Terminal den Code in der Zeile nach dem Passwort angeben: printf '%s\\n' PASSWORT CODE | " +
                   programName() + " login --email " + email + " --password-stdin --code-stdin");
        return 1;
      }
      break;
    default: break;
  }
  printError(state.form.status);
  return 1;
}

int logout(ExtensionHost& host) {
  const auto panel = host.openWindow(MEMessage{}).panel;
  panel->signOut();
  // A session still there, or a keychain that cannot say, would sign the
  // next send in as the user who meant to leave.
  if (panel->signedInEmail()) {
    printError("Die Abmeldung ist fehlgeschlagen, die Anmeldung bleibt gespeichert: " + keychainProblem());
    return 1;
  }
  // No e-mail address may just mean that the keychain could not be read. Asking the store directly
  // tells that apart from a session that is really gone.
  if (const std::string problem = sessionStoreProblem(); !problem.empty()) {
    printError("Die Abmeldung ist fehlgeschlagen, die Anmeldung kann noch gespeichert sein: " + problem + ".");
    return 1;
  }
  // Also reached when nobody was signed in, so a repeated logout succeeds.
  return 0;
}

namespace {

constexpr const char* kServiceHost = "service-host";

// The address in effect: the user's, the machine's or the built-in one.
platform::http::ChosenAddress currentServiceAddress() {
  return platform::http::chooseServiceAddress(
      platform::defaults::UserDefaults::standard().string(platform::http::kServiceHostDefault),
      platform::http::kMachineSettingsFile, velkor::build::kBaseURL);
}

std::string sourceText(const platform::http::ChosenAddress& chosen) {
  // There is no default label, so a compiler that checks switches over enums can point here when a
  // source is added.
  switch (chosen.source) {
    case platform::http::AddressSource::user:
      return "eigene Einstellung";
    case platform::http::AddressSource::machine:
      return std::string("aus ") + platform::http::kMachineSettingsFile;
    case platform::http::AddressSource::builtIn:
      break;
  }
  return "Vorgabe";
}

int showServiceHost() {
  const auto chosen = currentServiceAddress();
  // An unusable address is still shown with its source, because that tells the user which setting
  // to correct. The line then carries the raw value instead of the base URL.
  if (!chosen.address) {
    std::cout << kServiceHost << " = " << chosen.value << " (" << sourceText(chosen) << ")\n";
    printError(chosen.address.problem);
    return 1;
  }
  std::cout << kServiceHost << " = " << chosen.address.baseURL << " (" << sourceText(chosen) << ")\n";
  return 0;
}

// Replaces the user's setting by `value` (nothing: removes it), signing out
// first when the address in effect changes.
int changeServiceHost(ExtensionHost& host, const std::optional<std::string>& value) {
  auto& defaults = platform::defaults::UserDefaults::standard();
  // Taken before anything changes: it decides whether the address moves and names the old one in
  // the messages.
  const auto before = currentServiceAddress();
  if (value) {
    if (const auto typed = platform::http::serviceAddress(*value); !typed) {
      printError(typed.problem);
      return 1;
    }
  }
  // Works out which address would apply, without storing it. For a reset that is the machine's or
  // the built-in one, and a bad machine setting is thus noticed before the user is signed out.
  const auto after = platform::http::chooseServiceAddress(value, platform::http::kMachineSettingsFile,
                                                          velkor::build::kBaseURL);
  if (!after.address) {
    printError(after.address.problem);
    return 1;
  }
  // Compares the resolved addresses, not where they are set. Setting explicitly what is already
  // the default, or resetting to an equal default, therefore keeps the session.
  const bool moves = before.address.baseURL != after.address.baseURL;
  // Must be asked before logout, after which the answer would be no; the closing message needs it.
  const bool wasSignedIn = host.openWindow(MEMessage{}).panel->signedInEmail().has_value();
  // logout runs only when the address moves. If it fails, it has printed why, and the return comes
  // before the setting is written, so the remaining session still matches its service.
  if (moves && logout(host) != 0) {
    printError("Die Velkor-Adresse bleibt " + before.value + ".");
    return 1;
  }
  // Stores the checked base URL, not the text as typed.
  const bool stored = value ? defaults.set(platform::http::kServiceHostDefault, after.address.baseURL)
                            : defaults.remove(platform::http::kServiceHostDefault);
  if (!stored) {
    printError("Die Einstellung kann nicht gespeichert werden: " + platform::defaults::configHome().string() +
               "/velkor-mail ist nicht beschreibbar (Rechte oder Platz prüfen).");
    return 1;
  }
  std::cout << kServiceHost << " = " << after.address.baseURL << " (" << sourceText(after) << ")\n";
  if (moves && wasSignedIn) std::cout << "Abgemeldet: die Anmeldung galt für " << before.address.baseURL << ".\n";
  return 0;
}

}  // namespace

int configure(ExtensionHost& host, const ConfigRequest& request) {
  // Without a name nothing is changed; a value or --reset is not looked at.
  if (request.name.empty()) return showServiceHost();
  if (request.name != kServiceHost) {
    printError("Unbekannte Einstellung: " + request.name + " (bekannt: " + kServiceHost + ")");
    // Status 2 stands for a command line used wrongly, 1 for a command that was understood but
    // failed.
    return 2;
  }
  if (request.reset && request.value) {
    printError("Entweder eine Adresse oder --reset angeben, nicht beides.");
    return 2;
  }
  if (request.reset) return changeServiceHost(host, std::nullopt);
  if (request.value) return changeServiceHost(host, request.value);
  return showServiceHost();
}

int printLastResult(ExtensionHost& host) {
  const auto result = host.openWindow(MEMessage{}).panel->lastResult();
  if (!result) {
    printError("Noch kein Ablage-Ergebnis gespeichert (es entsteht beim ersten Senden mit --decision file).");
    return 1;
  }
  std::cout << *result << "\n";
  return 0;
}

// CLI11 keeps references to the members bound here and fills them while parsing. The object must
// therefore stay at its address, neither moved nor destroyed, until the command line has been
// parsed.
AccountCommandLine::AccountCommandLine(platform::cli::CommandLine& cli) {
  auto* login = cli.addCommand("login", "Bei Velkor anmelden, im Formular des Bedienfelds");
  login->add_option("--email", login_.email, "E-Mail-Adresse des Velkor-Kontos")->required()->type_name("ADRESSE");
  login->add_flag("--password-stdin", login_.passwordFromStdin,
                  "Passwort aus der ersten Zeile der Standardeingabe (sonst am Terminal ohne Echo gefragt)");
  login->add_flag("--code-stdin", login_.codeFromStdin,
                  "Bestätigungscode (2FA) oder Wiederherstellungscode aus der nächsten Zeile der Standardeingabe (nach "
                  "dem Passwort bei --password-stdin); ohne Angabe am Terminal gefragt, wenn nötig");
  // excludes looks its partner up by name, so --code-stdin has to be added before this option.
  login->add_option("--code", login_.code,
                    "Bestätigungscode auf der Befehlszeile, nur für Skripte: andere Benutzer sehen ihn in der "
                    "Prozessliste (besser --code-stdin)")
      ->type_name("CODE")
      ->excludes("--code-stdin");
  loginCommand_ = login;
  logoutCommand_ = cli.addCommand("logout", "Abmelden, wie das Bedienfeld");
  auto* config = cli.addCommand("config", "Einstellungen zeigen oder ändern (service-host: die Adresse von Velkor)");
  config->add_option("NAME", config_.name, "die Einstellung: service-host")->check(oneOf({kServiceHost}));
  config->add_option("WERT", config_.value,
                     "neue Adresse, etwa velkor.firma.de oder https://velkor.firma.de:8443 (nur https://, http:// nur "
                     "zu 127.0.0.1, localhost, ::1); ein Wechsel meldet ab")
      ->type_name("ADRESSE");
  config->add_flag("--reset", config_.reset,
                   std::string("die eigene Einstellung löschen: dann gilt die aus ") +
                       platform::http::kMachineSettingsFile + " oder die Vorgabe");
  configCommand_ = config;
}

void AccountCommandLine::addLastResult(platform::cli::CommandLine& cli) {
  lastResultCommand_ = cli.addCommand("last-result", "Das Ergebnis der letzten Ablage zeigen");
}

std::optional<int> AccountCommandLine::run(ExtensionHost& host) const {
  if (loginCommand_->parsed()) return login(host, login_);
  if (logoutCommand_->parsed()) return logout(host);
  if (configCommand_->parsed()) return configure(host, config_);
  // Stays null in a program that never called addLastResult; the other three are set in the
  // constructor and need no such test.
  if (lastResultCommand_ != nullptr && lastResultCommand_->parsed()) return printLastResult(host);
  return std::nullopt;
}

}  // namespace hosts
