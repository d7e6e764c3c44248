/*
 * Connects the account commands of the command line to the extension. AccountCommandLine registers
 * the commands, parsing fills its LoginRequest, and run calls the function whose command was
 * parsed. Those functions each open a window on an empty message, since the panel and its model
 * are reached through a window. Signing in fills the model's form, waits for each try to end and
 * lets the last outcome choose the message and exit status. When the session could not be stored,
 * the helpers in the unnamed namespace look into the cause afterwards, only to word the error.
 */
#include "hosts/common/AccountCommands.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "hosts/common/CommandLine.h"
#include "hosts/common/Terminal.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/mailkit/MEPanelModel.h"

namespace hosts {

using platform::mailkit::MEMessage;

namespace {

using platform::mailkit::MESignInOutcome;

// Counts prompts at the terminal. A code given with --code is sent before them and uses up none.
constexpr int kCodeTries = 3;
constexpr const char* kCodePrompt = "Bestätigungscode oder Wiederherstellungscode: ";

// Why the session bus's Secret Service did not keep the item, asked within
// a short bound: no bus, no Secret Service on it, or its collection locked.
struct SecretServiceProblem {
  // There is no Secret Service to ask: "auto" keeps the session in the file.
  bool absent = false;
  std::string text;
};

// Checks the bus address, the connection, the owner of the service name and the lock of the
// default collection in that order, and the first obstacle gives the text. Only a missing address
// or a missing service sets `absent`; an unreachable bus or a locked collection does not.
SecretServiceProblem secretServiceProblem() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    return {true,
            "Es gibt keinen D-Bus-Sitzungsbus (DBUS_SESSION_BUS_ADDRESS ist nicht gesetzt); --keychain file "
            "speichert stattdessen im Ordner von --state."};
  }
  const QString name = QStringLiteral("velkor-keychain-check");
  SecretServiceProblem problem;
  {
    // The inner block ends the life of this connection object before disconnectFromBus, because Qt
    // keeps a named connection open while an object still refers to it.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    if (!bus.isConnected()) {
      problem.text = "Der D-Bus-Sitzungsbus ist nicht erreichbar.";
    } else {
      // Holds for each call separately, so the two calls below can block for about four seconds
      // together.
      constexpr int kBoundMs = 2000;
      QDBusMessage owner = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
      // The question goes to the bus daemon, which answers for itself and does not start the
      // service, as a call to the service's own name could.
      owner << QStringLiteral("org.freedesktop.secrets");
      const QDBusMessage running = bus.call(owner, QDBus::Block, kBoundMs);
      // An error reply or a timeout counts as "not running" too, not only the answer false.
      if (running.type() != QDBusMessage::ReplyMessage || running.arguments().isEmpty() ||
          !running.arguments().first().toBool()) {
        problem = {true,
                   "Auf dem Sitzungsbus läuft kein Secret Service (etwa gnome-keyring-daemon); --keychain file "
                   "speichert stattdessen im Ordner von --state."};
      } else {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        const QDBusMessage locked = bus.call(get, QDBus::Block, kBoundMs);
        if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty()) {
          // Properties.Get returns its value wrapped in a variant, so the argument is unwrapped
          // once before it is read as a boolean.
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
  const std::string folder = (platform::defaults::dataHome() / "velkor-mail").string();
  return "Der Datei-Schlüsselbund in " + folder + " kann nicht geschrieben werden (Rechte oder Platz prüfen).";
}

// Why the keychain that VELKOR_KEYCHAIN picks did not keep the session.
std::string keychainProblem() {
  const char* choice = std::getenv("VELKOR_KEYCHAIN");
  // Unset means "auto", and a value other than the two names tested below is handled like "auto"
  // as well.
  const std::string kind = choice != nullptr ? choice : "auto";
  if (kind == "file") return fileKeychainProblem();
  if (kind == "secret-service") return secretServiceProblem().text;
  // auto: the Secret Service when the bus offers one, else the file.
  const SecretServiceProblem problem = secretServiceProblem();
  // With "auto" the file is to blame only when there was no service to use; a locked collection,
  // for example, is reported as such.
  return problem.absent ? fileKeychainProblem() : problem.text;
}

}  // namespace

int login(ExtensionHost& host, const LoginRequest& request) {
  const auto& [email, passwordFromStdin, code] = request;
  // Kept for every try, as the panel's password field keeps it.
  const std::string password = passwordFromStdin ? readLineFromStdin() : readLineFromTerminal("Passwort: ", false);
  Window window = host.openWindow(MEMessage{});
  const auto model = window.handler->panelModelForSession(window.session);
  if (!model) throw std::runtime_error("Die Erweiterung bietet kein Bedienfeld an.");
  using Field = platform::mailkit::MEPanelModel::FormField;
  // A new sign-in while signed in: the stored session stays until the new
  // one has succeeded, so a wrong password leaves the working session.
  auto signIn = [&] {
    // Starts one try with what the form holds now. The outcome is read only after `busy` has
    // fallen, so that it belongs to this try and not to the one before.
    model->signIn();
    host.waitFor([&] { return !model->state().form.busy; });
    return model->state().form.outcome;
  };
  model->setFormText(Field::email, email);
  model->setFormText(Field::password, password);
  MESignInOutcome outcome = signIn();
  // Captures `outcome` by reference, so each call judges the latest try.
  auto wantsCode = [&] { return outcome == MESignInOutcome::codeDemanded || outcome == MESignInOutcome::wrongCode; };
  // The first try goes out without the code, which is entered only once the service has asked for
  // one. An account that needs no second factor therefore ignores --code.
  if (code && wantsCode()) {
    model->setFormText(Field::code, *code);
    outcome = signIn();
  }
  if (wantsCode() && hasTerminal()) {
    for (int tries = 0; tries < kCodeTries && wantsCode(); ++tries) {
      // The status is shown before a prompt that follows a failure. After a plain demand the first
      // prompt comes without it; after a rejected --code even the first prompt has it.
      if (tries > 0 || outcome == MESignInOutcome::wrongCode) std::cerr << model->state().form.status << "\n";
      std::string typed = readLineFromTerminal(kCodePrompt, true);
      if (typed.find_first_not_of(" \t") == std::string::npos) {
        // Nothing typed: the service is not asked; the next prompt says why.
        outcome = MESignInOutcome::codeDemanded;
        // An empty line still uses up a try: three of them end the loop with codeDemanded, and the
        // status line is printed as the error.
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
      // Drops the full stop so that the reason can follow a colon: "Text." becomes "Text: reason".
      if (!message.empty() && message.back() == '.') message.pop_back();
      printError(message + ": " + keychainProblem());
      return 1;
    }
    case MESignInOutcome::codeDemanded:
      // Without a terminal nobody could be prompted, so the message spells out a command that
      // supplies the code.
      if (!hasTerminal()) {
        printError(state.form.status + "\nOhne Terminal den Code mit --code angeben: " + programName() +
                   " login --email " + email + " --password-stdin --code CODE");
        return 1;
      }
      break;
    // Every other outcome, a code still wrong after the last prompt included, ends with the form's
    // status line and exit status 1.
    default: break;
  }
  printError(state.form.status);
  return 1;
}

int logout(ExtensionHost& host) {
  // The window is a temporary that lives until the end of this statement, so it is still open
  // while signOut runs.
  host.openWindow(MEMessage{}).panel->signOut();
  return 0;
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

// CLI11 keeps references to the members of `login_` and writes to them while parsing, so this
// object must stay at its address until parsing is done.
AccountCommandLine::AccountCommandLine(CommandLine& cli) {
  auto* login = cli.addCommand("login", "Bei Velkor anmelden, im Formular des Bedienfelds");
  login->add_option("--email", login_.email, "E-Mail-Adresse des Velkor-Kontos")->required()->type_name("ADRESSE");
  login->add_flag("--password-stdin", login_.passwordFromStdin,
                  "Passwort aus der ersten Zeile der Standardeingabe (sonst am Terminal ohne Echo gefragt)");
  login->add_option("--code", login_.code,
                    "Bestätigungscode (2FA) oder Wiederherstellungscode (sonst am Terminal gefragt, wenn nötig)")
      ->type_name("CODE");
  loginCommand_ = login;
  logoutCommand_ = cli.addCommand("logout", "Abmelden, wie das Bedienfeld");
}

void AccountCommandLine::addLastResult(CommandLine& cli) {
  lastResultCommand_ = cli.addCommand("last-result", "Das Ergebnis der letzten Ablage zeigen");
}

// Meaningful only after the command line has been parsed. `lastResultCommand_` stays null in a
// program that never called addLastResult, hence the extra test.
std::optional<int> AccountCommandLine::run(ExtensionHost& host) const {
  if (loginCommand_->parsed()) return login(host, login_);
  if (logoutCommand_->parsed()) return logout(host);
  if (lastResultCommand_ != nullptr && lastResultCommand_->parsed()) return printLastResult(host);
  return std::nullopt;
}

}  // namespace hosts
