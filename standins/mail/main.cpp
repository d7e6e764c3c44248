// mailhost: plays Mail for the extension on a machine without Mail. It loads
// the plug-in as Mail would, opens one compose window per command from a
// message file, and asks the handler what Mail asks it.
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "extension/PanelActions.h"
#include "platform/async/Job.h"
#include "platform/async/QtMainThread.h"
#include "platform/mailkit/MEExtensionEntry.h"
#include "standins/mail/EmlReader.h"

#include <dlfcn.h>

namespace fs = std::filesystem;
using platform::async::QtMainThread;
using platform::mailkit::MEComposeSession;
using platform::mailkit::MEComposeSessionHandler;
using platform::mailkit::MEMessage;
using velkor::PanelActions;

namespace {

// The message is fixed at construction, and callers get a copy of it, so a window shows the same
// content for its whole life.
class ComposeWindow final : public MEComposeSession {
 public:
  explicit ComposeWindow(MEMessage message) : message_(std::move(message)) {}
  [[nodiscard]] MEMessage mailMessage() const override { return message_; }
  // The host has no view to refresh, and annotate asks for the marks itself, so a request to
  // reload is ignored.
  void reloadSession() override {}

 private:
  MEMessage message_;
};

// Owns the main-thread loop and the loaded extension for the length of one command. The panel
// pointer comes from the plug-in and is not owned here, so it must not be used once the extension
// is gone.
struct Host {
  QtMainThread loop;
  std::unique_ptr<platform::mailkit::MEExtension> extension;
  PanelActions* panel = nullptr;

  // Installed before load() runs, so the plug-in's code finds a main thread from its first call
  // on.
  Host() { platform::async::installMainThread(&loop); }
  ~Host() {
    // Continuations still queued are dropped with the main thread: running
    // them now could start jobs after the join.
    platform::async::stopAndJoinAllJobs();
    // Released by hand between the two neighbouring steps: the joined jobs can no longer use the
    // extension, and its destructor still finds a main thread installed. Left to member
    // destruction, it would run after the main thread is taken away.
    extension.reset();
    platform::async::installMainThread(nullptr);
  }

  // Two steps are needed because the extension object does not give access to the panel: the panel
  // is fetched through a separate symbol that the plug-in exports.
  void load(const std::string& pluginPath) {
    extension = platform::mailkit::loadExtension(pluginPath.c_str());
    // RTLD_NOLOAD loads nothing; it gives a handle only if the library is already in the process.
    // The symbol is thus looked up in the same copy that supplied the extension, and a null handle
    // ends in the exception below.
    void* self = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto entry = self != nullptr ? reinterpret_cast<VelkorPanelActionsFn>(dlsym(self, VELKOR_PANEL_ACTIONS_SYMBOL))
                                 : nullptr;
    if (entry == nullptr) throw std::runtime_error("Die Erweiterung bietet kein Bedienfeld an.");
    panel = entry();
  }

  // Runs the main thread until `done` holds; a filing is bounded by its own
  // time limit, so the bound here only guards against a hang.
  void waitFor(const std::function<bool()>& done) {
    if (!loop.runUntil(done, std::chrono::minutes(5))) throw std::runtime_error("Zeitüberschreitung im Mail-Host.");
  }
};

// Talks to the controlling terminal instead of standard input and output, so prompts work even
// when those are redirected. Throws when there is no terminal or the input ends before a character
// is read.
std::string readLineFromTerminal(const std::string& prompt, bool echo) {
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) throw std::runtime_error("Kein Terminal für die Eingabe vorhanden.");
  std::fputs(prompt.c_str(), tty);
  std::fflush(tty);
  termios old{};
  const int fd = fileno(tty);
  // True only if echo is to be off and the current settings could be read, so the restoring step
  // never writes back the zeroed structure.
  const bool restore = !echo && tcgetattr(fd, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed but not yet read, so earlier keystrokes do not end up in
    // the password.
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  char buffer[1024];
  const bool got = std::fgets(buffer, sizeof buffer, tty) != nullptr;
  // Restored before the check that may throw, or an ended input would leave the terminal without
  // echo. The line break is written because the user's own Enter was not shown.
  if (restore) {
    tcsetattr(fd, TCSAFLUSH, &old);
    std::fputs("\n", tty);
  }
  std::fclose(tty);
  if (!got) throw std::runtime_error("Keine Eingabe erhalten.");
  std::string line(buffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Lets login() decide whether it can ask for a code at all, instead of running into the exception
// of readLineFromTerminal().
bool hasTerminal() {
  FILE* tty = std::fopen("/dev/tty", "r");
  if (tty == nullptr) return false;
  std::fclose(tty);
  return true;
}

// Redirects the XDG directories into the state directory, overriding inherited values: /tmp/s
// gives /tmp/s/config, /tmp/s/data and /tmp/s/state. Must run before the plug-in is loaded, so
// that its code sees these values from the start.
void setStateDirectory(const fs::path& dir) {
  fs::create_directories(dir);
  // Replacing the mode also removes group and other rights from a directory that existed before;
  // it holds copies of sent mails.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
}

// With XDG_STATE_HOME=/x the result is /x/velkor-mailhost; with it unset or empty and HOME=/home/u
// it is /home/u/.local/state/velkor-mailhost. main() calls this before setStateDirectory()
// overwrites the variable, otherwise the path would be nested in itself.
fs::path defaultStateDirectory() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
    return fs::path(state) / "velkor-mailhost";
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : ".") / ".local/state/velkor-mailhost";
}

// Keeps three cases apart: no option given (nothing), "file" (true) and "no-file" (false). The
// option check in main() admits no other text.
std::optional<bool> parseDecision(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value == "file";
}

// Signs in through the panel, at most twice: first with the code from the command line, if any,
// then with one typed at the terminal. Returns the exit status, 0 only if the panel also reports a
// signed-in address afterwards.
int login(Host& host, const std::string& email, bool passwordFromStdin, const std::optional<std::string>& code) {
  std::string password;
  if (passwordFromStdin) {
    std::getline(std::cin, password);
    // getline removes the line feed only; input with CRLF line ends would otherwise add a carriage
    // return to the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
  } else {
    password = readLineFromTerminal("Passwort: ", false);
  }
  auto window = std::make_shared<ComposeWindow>(MEMessage{});
  // Shared with the completion, which may still come after a time-out here.
  auto result = std::make_shared<std::optional<PanelActions::SignInResult>>();
  auto attempt = [&](std::optional<std::string> withCode) {
    // Clears the first answer; without this the wait of a second attempt would end at once with
    // the old result.
    result->reset();
    host.panel->signIn(window, email, password, std::move(withCode),
                       [result](PanelActions::SignInResult r) { *result = std::move(r); });
    host.waitFor([&] { return result->has_value(); });
  };
  attempt(code);
  // Asks only if no code came with the command, so a code from the command line that fails is
  // reported and not asked for again.
  if ((*result)->needsCode && !code && hasTerminal()) {
    attempt(readLineFromTerminal("Bestätigungscode (2FA): ", true));
  }
  if (!(*result)->signedIn) {
    std::cerr << (*result)->status << "\n";
    return 1;
  }
  const auto signedInAs = host.panel->signedInEmail();
  if (!signedInAs) {
    std::cerr << "Die Anmeldung konnte nicht im Schlüsselbund gespeichert werden.\n";
    return 1;
  }
  std::cout << "Angemeldet als " << *signedInAs << "\n";
  return 0;
}

struct Window {
  std::shared_ptr<ComposeWindow> session;
  std::shared_ptr<MEComposeSessionHandler> handler;
};

// The order matters: the file is read first, so an unreadable message throws before the extension
// hears of a window, and the decision is passed on only after the session has begun. The caller
// must report the end of the session.
Window openWindow(Host& host, const std::string& path, std::optional<bool> decision) {
  Window window;
  window.session = std::make_shared<ComposeWindow>(mailhost::readEml(path));
  window.handler = host.extension->handlerForComposeSession(window.session);
  window.handler->mailComposeSessionDidBegin(window.session);
  if (decision) host.panel->choose(*window.handler, window.session, *decision);
  return window;
}

// Prints a line for each recipient: the raw address, a tab and the annotation's text. Without an
// annotation nothing follows the tab.
int annotate(Host& host, const std::string& path, std::optional<bool> decision) {
  Window window = openWindow(host, path, decision);
  // The outer optional records that the answer has come, so an empty set of annotations also ends
  // the wait.
  auto annotations = std::make_shared<std::optional<platform::mailkit::AddressAnnotations>>();
  window.handler->annotateAddressesForSession(window.session,
                                              [annotations](auto result) { *annotations = std::move(result); });
  host.waitFor([&] { return annotations->has_value(); });
  for (const auto& recipient : window.session->mailMessage().allRecipientAddresses()) {
    std::cout << recipient->rawString << "\t";
    if (auto it = (*annotations)->find(recipient); it != (*annotations)->end()) {
      std::cout << it->second.localizedDescription;
    }
    std::cout << "\n";
  }
  window.handler->mailComposeSessionDidEnd(window.session);
  return 0;
}

struct Edit {
  std::string address;
  PanelActions::DraftField field;
  std::string value;
};

Edit parseEdit(const std::string& text) {
  const auto colon = text.find(':');
  const auto equals = text.find('=', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || equals == std::string::npos) {
    throw CLI::ValidationError("--edit", "erwartet ADRESSE:firstName|lastName|company=WERT");
  }
  static const std::map<std::string, PanelActions::DraftField> fields = {
      {"firstName", PanelActions::DraftField::firstName},
      {"lastName", PanelActions::DraftField::lastName},
      {"company", PanelActions::DraftField::company}};
  const auto field = fields.find(text.substr(colon + 1, equals - colon - 1));
  if (field == fields.end()) throw CLI::ValidationError("--edit", "Feld muss firstName, lastName oder company sein");
  return {text.substr(0, colon), field->second, text.substr(equals + 1)};
}

// Keeps a copy of a message that was allowed to go; the user's file stays where it is.
void keepInOutbox(const std::string& path, const fs::path& stateDir) {
  const fs::path outbox = stateDir / "outbox";
  fs::create_directories(outbox);
  const auto stamp = std::to_string(std::time(nullptr));
  fs::path target = outbox / (stamp + "-" + fs::path(path).filename().string());
  // Two sends of a.eml in the same second would share a name, and copy_file throws if its target
  // exists. The names tried are 1700000000-a.eml, then 1700000000-1-a.eml, then
  // 1700000000-2-a.eml.
  for (int n = 1; fs::exists(target); ++n) {
    target = outbox / (stamp + "-" + std::to_string(n) + "-" + fs::path(path).filename().string());
  }
  fs::copy_file(path, target);
}

// Plays the press of the send button: applies the options to the panel's rows, asks the handler
// for permission and copies the message to the outbox only if that is granted. A refusal leaves as
// the handler's own exception, so main() prints its text and returns 1.
int send(Host& host, const std::string& path, std::optional<bool> decision, const std::vector<std::string>& create,
         const std::vector<std::string>& noCreate, const std::vector<Edit>& edits, const fs::path& stateDir) {
  Window window = openWindow(host, path, decision);
  if (host.panel->signedInEmail()) {
    // The panel's recipient rows store a draft for every recipient without a
    // contact; the options then do what the user would do in those rows.
    auto rows = std::make_shared<std::optional<std::optional<std::vector<PanelActions::RecipientRow>>>>();
    // The outer optional says that the callback has run, the inner one is its result and may be
    // empty. Waiting on the outer one therefore ends even when there are no rows to show.
    host.panel->loadRecipients(window.handler, window.session, [rows](auto result) { *rows = std::move(result); });
    host.waitFor([&] { return rows->has_value(); });
    auto warnUnless = [](bool found, const std::string& address) {
      if (!found) std::cerr << "Kein Kontaktvorschlag für " << address << " (kein Empfänger ohne Kontakt).\n";
    };
    for (const auto& address : create) {
      warnUnless(host.panel->toggleCreate(*window.handler, window.session, address, true), address);
    }
    // Runs after the --create loop, so an address named in both options ends with the call that
    // turns creation off.
    for (const auto& address : noCreate) {
      warnUnless(host.panel->toggleCreate(*window.handler, window.session, address, false), address);
    }
    for (const auto& edit : edits) {
      warnUnless(host.panel->editDraft(*window.handler, edit.address, edit.field, edit.value), edit.address);
    }
  }
  // The rows may have found the session expired and deleted it; then the
  // mail goes without a filing and no sentence is written.
  const bool files = host.panel->signedInEmail().has_value() && decision == true;
  // A null error means that the mail may go, so the error alone could not tell "allowed" from "not
  // answered yet"; the flag does.
  struct Answer {
    bool given = false;
    std::exception_ptr error;
  };
  auto answer = std::make_shared<Answer>();
  window.handler->allowMessageSendForSession(window.session, [answer](std::exception_ptr e) {
    answer->error = e;
    answer->given = true;
  });
  host.waitFor([&] { return answer->given; });
  // Comes before the rethrow, so the handler learns of the end of the session after a refusal too.
  window.handler->mailComposeSessionDidEnd(window.session);
  if (answer->error) std::rethrow_exception(answer->error);
  keepInOutbox(path, stateDir);
  if (files) {
    if (auto result = host.panel->lastResult()) std::cout << *result << "\n";
  }
  return 0;
}

}  // namespace

// Runs exactly one subcommand per process. Usage errors and --help leave through CLI11_PARSE,
// before any directory or plug-in is touched.
int main(int argc, char** argv) {
  CLI::App app{"Spielt Mail für die Velkor-Erweiterung: anmelden, Empfänger markieren, senden."};
  app.require_subcommand(1);
  std::string stateDir = defaultStateDirectory().string();
  std::string keychain = "auto";
  std::string plugin = VELKOR_PLUGIN_PATH;
  app.add_option("--state", stateDir, "Verzeichnis für Einstellungen, Datei-Schlüsselbund und Postausgang");
  app.add_option("--keychain", keychain, "Schlüsselbund")->check(CLI::IsMember({"auto", "secret-service", "file"}));
  app.add_option("--plugin", plugin, "Pfad der Erweiterung");

  std::string email;
  bool passwordStdin = false;
  std::optional<std::string> code;
  auto* loginCmd = app.add_subcommand("login", "Bei Velkor anmelden");
  loginCmd->add_option("--email", email)->required();
  loginCmd->add_flag("--password-stdin", passwordStdin, "Passwort aus der ersten Zeile der Standardeingabe");
  loginCmd->add_option("--code", code, "Bestätigungscode (2FA) oder Wiederherstellungscode");

  auto* logoutCmd = app.add_subcommand("logout", "Abmelden");

  // Shared by annotate and send, which cannot both be given in one call.
  std::string message;
  std::string decision;
  auto* annotateCmd = app.add_subcommand("annotate", "Empfänger einer Nachricht markieren lassen");
  annotateCmd->add_option("MSG", message)->required()->check(CLI::ExistingFile);
  annotateCmd->add_option("--decision", decision)->check(CLI::IsMember({"file", "no-file"}));

  std::vector<std::string> create, noCreate, editTexts;
  auto* sendCmd = app.add_subcommand("send", "Eine Nachricht senden");
  sendCmd->add_option("MSG", message)->required()->check(CLI::ExistingFile);
  sendCmd->add_option("--decision", decision)->check(CLI::IsMember({"file", "no-file"}));
  sendCmd->add_option("--create", create, "Kontakt für ADRESSE anlegen");
  sendCmd->add_option("--no-create", noCreate, "für ADRESSE keinen Kontakt anlegen");
  sendCmd->add_option("--edit", editTexts, "ADRESSE:firstName|lastName|company=WERT");

  auto* lastResultCmd = app.add_subcommand("last-result", "Das letzte Ablage-Ergebnis");

  CLI11_PARSE(app, argc, argv);
  // Must exist before the Host, whose loop needs a Qt application object, and is destroyed after
  // it.
  QCoreApplication application(argc, argv);

  try {
    // Parsed before anything is set up, so a malformed --edit ends as a usage error without side
    // effects.
    std::vector<Edit> edits;
    for (const auto& text : editTexts) edits.push_back(parseEdit(text));
    setStateDirectory(stateDir);
    setenv("VELKOR_KEYCHAIN", keychain.c_str(), 1);

    // Lives inside the try block, so on an exception its destructor has joined the jobs before a
    // handler below prints the message.
    Host host;
    host.load(plugin);
    if (loginCmd->parsed()) return login(host, email, passwordStdin, code);
    if (logoutCmd->parsed()) {
      auto window = std::make_shared<ComposeWindow>(MEMessage{});
      host.panel->signOut(window);
      return 0;
    }
    if (annotateCmd->parsed()) return annotate(host, message, parseDecision(decision));
    if (sendCmd->parsed()) return send(host, message, parseDecision(decision), create, noCreate, edits, stateDir);
    if (lastResultCmd->parsed()) {
      const auto result = host.panel->lastResult();
      // No result is no error text either: the command stays silent and only the exit status 1
      // tells.
      if (!result) return 1;
      std::cout << *result << "\n";
      return 0;
    }
  } catch (const CLI::Error& e) {
    // Prints the usage message and yields CLI11's own exit code. This handler has to stand first,
    // because CLI::Error is itself a std::exception.
    return app.exit(e);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 2;
}
