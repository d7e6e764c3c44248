// mailhost: plays Mail for the extension on a machine without Mail. It loads
// the plug-in as Mail would, opens one compose window per command from a
// message file, and asks the handler what Mail asks it.
#include <CLI/CLI.hpp>
#include <QApplication>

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
#include "hosts/common/ExtensionFinder.h"
#include "hosts/common/ExtensionHost.h"
#include "hosts/common/Outbox.h"
#include "hosts/common/StateDirectory.h"
#include "hosts/mailhost/ComposeCommand.h"
#include "hosts/mailhost/PanelCommand.h"
#include "hosts/common/MessageReader.h"
#include "velkor/BuildSettings.h"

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
  (void)hosts::keepInOutbox(stateDir / "outbox", fs::path(path).filename().string(),
                            window.session->mailMessage().rawData.value_or(std::string{}));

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
  std::vector<fs::path> extensionFolders;
  auto* pluginOption = app.add_option("--plugin", plugin, "Pfad der Erweiterung (.so)")->type_name("DATEI");
  app.add_option("--extensions", extensionFolders,
                 "Ordner mit Programmpaketen (*.app), in denen die Erweiterung zuerst gesucht wird (mehrfach möglich)")
      ->type_name("ORDNER");

  hosts::AccountCommandLine account(cli);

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

  account.addLastResult(cli);

  std::optional<std::string> screenshot;
  auto* panelCmd = cli.addCommand("panel", "Das Bedienfeld der Erweiterung für eine Nachricht zeigen (ohne Bildschirm)");
  panelCmd->add_option("MSG", message, "Nachricht (.eml)")->required()->check(hosts::existingFile());
  panelCmd->add_option("--decision", decision, "im Bedienfeld " + decisionHelp)->check(hosts::oneOf({"file", "no-file"}));
  panelCmd->add_option("--screenshot", screenshot, "ein Bild des Bedienfelds als PNG schreiben")->type_name("DATEI");

  mailhost::ComposeRequest composeRequest;
  std::string composeMessage;
  auto* composeCmd = cli.addCommand("compose", "Ein Fenster zum Verfassen öffnen, wie Mail es zeigt");
  composeCmd->add_option("MSG", composeMessage, "Nachricht, mit der das Fenster öffnet (.eml)")->check(hosts::existingFile());
  composeCmd->add_option("--decision", decision, "im Bedienfeld gleich " + decisionHelp)
      ->check(hosts::oneOf({"file", "no-file"}));
  composeCmd->add_option("--from", composeRequest.fromAddresses, "eigene Absenderadresse zur Auswahl (mehrfach möglich)")
      ->type_name("ADRESSE");
  composeCmd->add_option("--attach", composeRequest.attachments, "Datei anhängen (mehrfach möglich)")
      ->check(hosts::existingFile())
      ->type_name("DATEI");
  composeCmd->add_option("--screenshot", composeRequest.screenshot,
                         "ein Bild des Fensters mit seinen Markierungen als PNG schreiben und schließen (ohne Bildschirm)")
      ->type_name("DATEI");

  return cli.run(argc, argv, [&]() -> int {
    std::vector<Edit> edits;
    for (const auto& text : editTexts) edits.push_back(parseEdit(text));
    // The panel is shown offscreen; the compose window on the display, or
    // offscreen for a screenshot. The other commands show nothing.
    const auto screen = panelCmd->parsed() || (composeCmd->parsed() && composeRequest.screenshot)
                            ? mailhost::Screen::offscreen
                        : composeCmd->parsed() ? mailhost::Screen::display
                                               : mailhost::Screen::none;
    const auto application = mailhost::makeApplication(argc, argv, screen);
    const fs::path state = hosts::useStateDirectory(stateDir);
    setenv("VELKOR_KEYCHAIN", keychain.c_str(), 1);

    ExtensionHost host;
    host.load(hosts::extensionToLoad(pluginOption->count() > 0 ? std::optional(plugin) : std::nullopt,
                                     VELKOR_PLUGIN_PATH, extensionFolders, velkor::build::kKeychainService));
    if (auto status = account.run(host)) return *status;
    if (annotateCmd->parsed()) return annotate(host, message, parseDecision(decision));
    if (sendCmd->parsed()) return send(host, message, parseDecision(decision), {create, noCreate, edits}, state);
    if (composeCmd->parsed()) {
      if (!composeMessage.empty()) composeRequest.messageFile = composeMessage;
      composeRequest.stateDirectory = state;
      composeRequest.decision = parseDecision(decision);
      return mailhost::compose(host, composeRequest);
    }
    if (panelCmd->parsed()) return mailhost::showPanel(host, message, parseDecision(decision), screenshot);
    return 2;
  });
}
