// mailhost: plays Mail for the extension on a machine without Mail. It loads
// the plug-in as Mail would, opens one compose window per command from a
// message file, and asks the handler what Mail asks it.
#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "hosts/common/AccountCommands.h"
#include "hosts/common/CommandLine.h"
#include "hosts/common/ExtensionHost.h"
#include "hosts/common/StateDirectory.h"
#include "hosts/common/MessageReader.h"

namespace fs = std::filesystem;
using hosts::ExtensionHost;
using hosts::Window;
using platform::mailkit::MEComposeSessionHandler;
using platform::mailkit::MEMessage;
using platform::mailkit::MEPanelActions;

namespace {

// What to do when nobody is signed in, for the lines that say what did not happen.
constexpr const char* kSignInHint = "mailhost login --email ADRESSE";

std::optional<bool> parseDecision(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value == "file";
}

Window openWindow(ExtensionHost& host, const std::string& path, std::optional<bool> decision) {
  Window window = host.openWindow(hosts::readMessageFile(path));
  if (decision) window.panel->choose(*decision);
  return window;
}

int annotate(ExtensionHost& host, const std::string& path, std::optional<bool> decision) {
  Window window = openWindow(host, path, decision);
  if (!window.panel->signedInEmail()) {
    hosts::printError(std::string("keine Markierungen, nicht angemeldet: ") + kSignInHint);
  }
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
  MEPanelActions::DraftField field;
  std::string value;
};

Edit parseEdit(const std::string& text) {
  const auto colon = text.find(':');
  const auto equals = text.find('=', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || equals == std::string::npos) {
    throw CLI::ValidationError("--edit", "erwartet ADRESSE:firstName|lastName|company=WERT");
  }
  static const std::map<std::string, MEPanelActions::DraftField> fields = {
      {"firstName", MEPanelActions::DraftField::firstName},
      {"lastName", MEPanelActions::DraftField::lastName},
      {"company", MEPanelActions::DraftField::company}};
  const auto field = fields.find(text.substr(colon + 1, equals - colon - 1));
  if (field == fields.end()) throw CLI::ValidationError("--edit", "Feld muss firstName, lastName oder company sein");
  return {text.substr(0, colon), field->second, text.substr(equals + 1)};
}

// The outbox keeps every sent mail under a name of its own: written to a
// temporary file in the outbox, flushed to disk, then linked to a name no
// other file has (link fails rather than replace one), so that concurrent
// sends never take each other's name and a kill or a full disk never leaves
// a partial mail under a final name.
void keepInOutbox(const std::string& bytes, const std::string& sourcePath, const fs::path& stateDir) {
  const fs::path outbox = stateDir / "outbox";
  fs::create_directories(outbox);
  auto failure = [&](int error) {
    return std::runtime_error("Die Nachricht wurde gesendet, kann aber nicht im Postausgang " + outbox.string() +
                              " abgelegt werden: " + hosts::systemErrorText(error) + ".");
  };
  const std::string name = fs::path(sourcePath).filename().string();
  std::string temporary = (outbox / ("." + name + ".XXXXXX")).string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw failure(errno);
  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure(error);
  };
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail(errno);
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) throw fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw failure(error);
  }
  const std::string stamp = std::to_string(std::time(nullptr));
  for (int n = 0;; ++n) {
    const fs::path target = outbox / (stamp + "-" + (n == 0 ? "" : std::to_string(n) + "-") + name);
    if (::link(temporary.c_str(), target.c_str()) == 0) break;
    if (errno == EEXIST) continue;
    const int error = errno;
    ::unlink(temporary.c_str());
    throw failure(error);
  }
  ::unlink(temporary.c_str());
  if (const int dir = ::open(outbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// A user gives up on a panel whose rows do not fill; the send then goes on
// with the drafts the rows stored so far.
constexpr auto kRowsLimit = std::chrono::seconds(15);

struct RowOptions {
  const std::vector<std::string>& create;
  const std::vector<std::string>& noCreate;
  const std::vector<Edit>& edits;
  [[nodiscard]] bool any() const { return !create.empty() || !noCreate.empty() || !edits.empty(); }
};

// The panel's recipient rows, as far as they fill in time, then what the
// options do in them. False when the rows found the session expired.
bool applyRowOptions(ExtensionHost& host, Window& window, const RowOptions& options) {
  auto rows = std::make_shared<std::optional<std::optional<std::vector<MEPanelActions::RecipientRow>>>>();
  window.panel->loadRecipients([rows](auto result) { *rows = std::move(result); });
  if (!host.waitUntil([&] { return rows->has_value(); }, kRowsLimit)) {
    hosts::printError("Die Empfängerzeilen sind nach " + std::to_string(kRowsLimit.count()) +
                      " s nicht fertig (Velkor antwortet nicht); gesendet wird mit den Entwürfen, die es bis dahin gab.");
  } else if (!rows->value()) {
    return false;
  }
  auto warnUnless = [](bool found, const std::string& address) {
    if (!found) hosts::printError("Kein Kontaktvorschlag für " + address + " (kein Empfänger ohne Kontakt).");
  };
  for (const auto& address : options.create) warnUnless(window.panel->toggleCreate(address, true), address);
  for (const auto& address : options.noCreate) warnUnless(window.panel->toggleCreate(address, false), address);
  for (const auto& edit : options.edits) {
    warnUnless(window.panel->editDraft(edit.address, edit.field, edit.value), edit.address);
  }
  return true;
}

int send(ExtensionHost& host, const std::string& path, std::optional<bool> decision, const RowOptions& options,
         const fs::path& stateDir) {
  Window window = openWindow(host, path, decision);
  const auto signedInAs = window.panel->signedInEmail();
  // The rows are what the panel shows; only the options act on them, so
  // they are loaded only for those.
  bool expiredInRows = false;
  if (signedInAs && options.any()) expiredInRows = !applyRowOptions(host, window, options);
  const bool files = signedInAs && !expiredInRows && decision == true;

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
  window.handler->mailComposeSessionDidEnd(window.session);
  if (answer->error) std::rethrow_exception(answer->error);
  keepInOutbox(window.session->mailMessage().rawData.value_or(std::string{}), path, stateDir);

  if (files) {
    if (auto result = window.panel->lastResult()) {
      std::cout << *result << "\n";
    } else {
      hosts::printError("Das Ergebnis der Ablage konnte nicht gespeichert werden (Ordner von --state prüfen).");
    }
  }
  const bool expired = signedInAs && !window.panel->signedInEmail();
  if (!signedInAs) {
    hosts::printError(std::string("nicht abgelegt, nicht angemeldet: ") + kSignInHint);
  } else if (expired) {
    hosts::printError("nicht abgelegt, Sitzung abgelaufen, bitte neu anmelden: mailhost login --email " + *signedInAs);
  } else if (!decision) {
    hosts::printError("nicht abgelegt, keine Entscheidung getroffen: mit --decision file wird abgelegt");
  } else if (!*decision) {
    hosts::printError("nicht abgelegt, „Nicht ablegen“ gewählt (--decision no-file)");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  hosts::CommandLine cli("mailhost", "Spielt Mail für die Velkor-Erweiterung: anmelden, Empfänger markieren, senden.");
  CLI::App& app = cli.app();
  app.require_subcommand(1);
  std::string stateDir = hosts::defaultStateDirectory("velkor-mailhost").string();
  std::string keychain = "auto";
  std::string plugin = VELKOR_PLUGIN_PATH;
  app.add_option("--state", stateDir, "Ordner für Einstellungen, Datei-Schlüsselbund und Postausgang")
      ->type_name("ORDNER");
  app.add_option("--keychain", keychain,
                 "Schlüsselbund: secret-service, file (im Ordner von --state) oder auto (file ohne Secret Service)")
      ->check(hosts::oneOf({"auto", "secret-service", "file"}));
  app.add_option("--plugin", plugin, "Pfad der Erweiterung (.so)")->type_name("DATEI");

  std::string email;
  bool passwordStdin = false;
  std::optional<std::string> code;
  auto* loginCmd = cli.addCommand("login", "Bei Velkor anmelden, wie das Formular des Bedienfelds");
  loginCmd->add_option("--email", email, "E-Mail-Adresse des Velkor-Kontos")->required()->type_name("ADRESSE");
  loginCmd->add_flag("--password-stdin", passwordStdin,
                     "Passwort aus der ersten Zeile der Standardeingabe (sonst am Terminal ohne Echo gefragt)");
  loginCmd->add_option("--code", code,
                       "Bestätigungscode (2FA) oder Wiederherstellungscode (sonst am Terminal gefragt, wenn nötig)")
      ->type_name("CODE");

  auto* logoutCmd = cli.addCommand("logout", "Abmelden, wie das Bedienfeld");

  std::string message;
  std::string decision;
  const std::string decisionHelp =
      "file: in Velkor ablegen, no-file: nicht ablegen; ohne Angabe bleibt die Entscheidung offen und nichts wird "
      "abgelegt";
  auto* annotateCmd = cli.addCommand("annotate", "Die Empfänger einer Nachricht markieren lassen, wie Mail fragt");
  annotateCmd->add_option("MSG", message, "Nachricht (.eml)")->required()->check(hosts::existingFile());
  annotateCmd->add_option("--decision", decision, decisionHelp)->check(hosts::oneOf({"file", "no-file"}));

  std::vector<std::string> create, noCreate, editTexts;
  auto* sendCmd = cli.addCommand("send", "Eine Nachricht senden: ablegen wie entschieden, dann in den Postausgang");
  sendCmd->add_option("MSG", message, "Nachricht (.eml)")->required()->check(hosts::existingFile());
  sendCmd->add_option("--decision", decision, decisionHelp)->check(hosts::oneOf({"file", "no-file"}));
  sendCmd->add_option("--create", create, "für ADRESSE einen Kontakt anlegen (mehrfach möglich)")->type_name("ADRESSE");
  sendCmd->add_option("--no-create", noCreate, "für ADRESSE keinen Kontakt anlegen (mehrfach möglich)")->type_name("ADRESSE");
  sendCmd->add_option("--edit", editTexts,
                      "Entwurf ändern: ADRESSE:firstName|lastName|company=WERT (mehrfach möglich)")
      ->type_name("ADRESSE:FELD=WERT");

  auto* lastResultCmd = cli.addCommand("last-result", "Das Ergebnis der letzten Ablage zeigen");

  return cli.run(argc, argv, [&]() -> int {
    std::vector<Edit> edits;
    for (const auto& text : editTexts) edits.push_back(parseEdit(text));
    QCoreApplication application(argc, argv);
    const fs::path state = hosts::useStateDirectory(stateDir);
    setenv("VELKOR_KEYCHAIN", keychain.c_str(), 1);

    ExtensionHost host;
    host.load(plugin);
    if (loginCmd->parsed()) return hosts::login(host, {email, passwordStdin, code});
    if (logoutCmd->parsed()) return hosts::logout(host);
    if (annotateCmd->parsed()) return annotate(host, message, parseDecision(decision));
    if (sendCmd->parsed()) return send(host, message, parseDecision(decision), {create, noCreate, edits}, state);
    if (lastResultCmd->parsed()) return hosts::printLastResult(host);
    return 2;
  });
}
