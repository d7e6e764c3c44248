// mailhost: plays Mail for the extension on a machine without Mail. It loads
// the plug-in as Mail would, opens one compose window per command from a
// message file, and asks the handler what Mail asks it.
#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/cli/AccountCommands.h"
#include "hosts/common/cli/Application.h"
#include "hosts/common/cli/JournalCommands.h"
#include "platform/cli/CommandLine.h"
#include "hosts/common/loading/ExtensionHost.h"
#include "hosts/common/loading/HostStart.h"
#include "hosts/common/messages/MessageReader.h"
#include "hosts/common/messages/Outbox.h"
#include "hosts/common/panel/PanelWork.h"
#include "hosts/common/loading/StateDirectory.h"
#include "hosts/mailhost/ComposeCommand.h"
#include "hosts/mailhost/PanelCommand.h"

using platform::cli::printError;
using platform::cli::oneOf;
using platform::cli::existingFile;

namespace fs = std::filesystem;
using hosts::ExtensionHost;
using hosts::Window;

namespace {

// What to do when nobody is signed in, for the lines that say what did not happen.
constexpr const char* kSignInHint = "mailhost login --email ADRESSE";

// Relies on the options' oneOf check having let through only "file" and "no-file": "file" gives
// true, and whatever else is not empty gives false. An option that was not given leaves the string
// empty and so yields nullopt, which callers treat as undecided, not as a no.
std::optional<bool> parseDecision(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value == "file";
}

// Splits at the first colon and at the first equals sign after it, so the value may itself contain
// both. "ADRESSE:company=A=B" has its colon at 7 and its equals sign at 15, which gives the
// address "ADRESSE", the field "company" and the value "A=B". An empty value is accepted; an empty
// field name is not.
hosts::DraftEdit parseEdit(const std::string& text) {
  const auto colon = text.find(':');
  // Searching from the colon keeps an equals sign inside the address from being taken for the
  // separator. Without a colon the start does not matter, as the next test throws anyway.
  const auto equals = text.find('=', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || equals == std::string::npos) {
    throw CLI::ValidationError("--edit", "erwartet ADRESSE:firstName|lastName|company=WERT");
  }
  // The option names the draft's member.
  using platform::mailkit::MEDraftField;
  // The keys are matched exactly, so "Company" is rejected. A new field needs an entry here and
  // its name in both error texts and in the help of --edit.
  static const std::map<std::string, MEDraftField> fields = {
      {"firstName", MEDraftField::firstName}, {"lastName", MEDraftField::lastName}, {"company", MEDraftField::company}};
  const auto field = fields.find(text.substr(colon + 1, equals - colon - 1));
  if (field == fields.end()) throw CLI::ValidationError("--edit", "Feld muss firstName, lastName oder company sein");
  return {text.substr(0, colon), field->second, text.substr(equals + 1)};
}

// A user gives up on a panel whose rows do not fill and goes on with the
// drafts the rows stored so far.
// How long a user waits for the panel's rows, and how long one send may take
// from the moment it was asked for: the panel's steps and the filing share it.
constexpr auto kRowsLimit = std::chrono::seconds(15);
constexpr auto kSendLimit = std::chrono::seconds(15);

// Prints one line per recipient: the raw address, a tab and the annotation's text. The outcome of
// the panel work is dropped on purpose of the flow here: signed out or out of time, the handler is
// still asked, and the status is 0.
int annotate(ExtensionHost& host, const std::string& path, std::optional<bool> decision) {
  Window window = host.openWindow(hosts::readMessageFile(path));
  if (!window.panel->signedInEmail()) {
    printError("keine Markierungen, " + hosts::whyNotSignedIn(kSignInHint));
  } else if (decision) {
    (void)hosts::workInPanel(host, window, {.decision = decision}, std::chrono::steady_clock::now() + kRowsLimit,
                             "markiert");
  }
  // The outer optional tells "not answered yet" from an answer with an empty map. The callback
  // holds its own share of the pointer, so the target stays valid for as long as the handler keeps
  // the callback.
  auto annotations = std::make_shared<std::optional<platform::mailkit::AddressAnnotations>>();
  window.handler->annotateAddressesForSession(window.session,
                                              [annotations](auto result) { *annotations = std::move(result); });
  // The loop below dereferences the optional, so it must not start before the callback has filled
  // it.
  host.waitFor([&] { return annotations->has_value(); });
  for (const auto& recipient : window.session->mailMessage().allRecipientAddresses()) {
    std::cout << recipient->rawString << "\t";
    // A recipient without an annotation still gets its line, with nothing after the tab, so the
    // output has as many lines as the message has recipients.
    if (auto it = (*annotations)->find(recipient); it != (*annotations)->end()) {
      std::cout << it->second.localizedDescription;
    }
    std::cout << "\n";
  }
  window.handler->mailComposeSessionDidEnd(window.session);
  return 0;
}

// Returns 0 once the send was allowed, even when nothing was filed; the lines on the error output
// say why. A send the handler refuses leaves through the rethrown exception instead.
int send(ExtensionHost& host, const std::string& path, const hosts::PanelWork& work, const fs::path& stateDir) {
  // Taken before the window opens, so opening it uses up the same budget: if opening and the
  // panel's steps take 4 s, 11 s of the 15 remain.
  const auto deadline = std::chrono::steady_clock::now() + kSendLimit;
  Window window = host.openWindow(hosts::readMessageFile(path), deadline);
  // Kept from before the panel work, because the session can end during it. Comparing this with a
  // later reading separates "was never signed in" from "expired on the way", and the address is
  // needed for the hint to sign in again.
  const auto signedInAs = window.panel->signedInEmail();
  // Deciding and changing the rows take the panel; a send without those
  // options never opens it, as a user who never looks at it.
  if (signedInAs && work.any()) (void)hosts::workInPanel(host, window, work, deadline, "gesendet");
  const bool expired = signedInAs && !window.panel->signedInEmail();
  // Comparing the optional with true is false both for no decision and for an explicit no, so only
  // a clear "file" counts.
  const bool files = signedInAs && !expired && work.decision == true;

  // The flag is separate from the error because a null error is a valid answer: it means the send
  // is allowed.
  struct Answer {
    bool given = false;
    std::exception_ptr error;
  };
  hosts::checkJournal();
  auto answer = std::make_shared<Answer>();
  window.handler->allowMessageSendForSession(window.session, [answer](std::exception_ptr e) {
    answer->error = e;
    answer->given = true;
  });
  host.waitFor([&] { return answer->given; });
  // Ending the session before the rethrow covers both answers, allowed and refused.
  window.handler->mailComposeSessionDidEnd(window.session);
  // Must stay ahead of the outbox step, so that a refused message is not kept there as if it had
  // been sent.
  if (answer->error) std::rethrow_exception(answer->error);
  (void)hosts::keepInOutbox(stateDir / "outbox", fs::path(path).filename().string(),
                            window.session->mailMessage().rawData.value_or(std::string{}));

  // The result is read only where filing was expected when the send question was asked; in the
  // other cases the chain below gives the reason.
  if (files) {
    if (auto result = window.panel->sendResult()) {
      std::cout << *result << "\n";
    } else {
      printError("Das Ergebnis der Ablage konnte nicht gespeichert werden (Ordner von --state prüfen).");
    }
  }
  // The order of the branches counts: the first one takes the empty signedInAs, which makes
  // dereferencing it in the second valid. The panel is asked afresh, so a session lost during the
  // send question is reported too, then in addition to the result above. A signed-in send with the
  // decision "file" matches no branch and prints nothing here.
  if (!signedInAs) {
    printError("nicht abgelegt, " + hosts::whyNotSignedIn(kSignInHint));
  } else if (!window.panel->signedInEmail()) {
    printError("nicht abgelegt, Sitzung abgelaufen, bitte neu anmelden: mailhost login --email " + *signedInAs);
  } else if (!work.decision) {
    printError("nicht abgelegt, keine Entscheidung getroffen: mit --decision file wird abgelegt");
  } else if (!*work.decision) {
    printError("nicht abgelegt, „Nicht ablegen“ gewählt (--decision no-file)");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::cli::CommandLine cli("mailhost", "Spielt Mail für die Velkor-Erweiterung: anmelden, Empfänger markieren, senden.");
  CLI::App& app = cli.app();
  // Exactly one subcommand runs per call. That is why several commands can bind their options to
  // the same `message` and `decision` variables without overwriting each other.
  app.require_subcommand(1);
  std::string stateDir;
  std::string keychain = "auto";
  std::string plugin = VELKOR_PLUGIN_PATH;
  app.add_option("--state", stateDir,
                 "Ordner für Einstellungen, Datei-Schlüsselbund und Postausgang (ohne Angabe: die Daten der "
                 "Erweiterung des Benutzers, die alle Hosts teilen, und der Postausgang in " +
                     hosts::defaultStateDirectory("velkor-mailhost").string() + ")")
      ->type_name("ORDNER");
  app.add_option("--keychain", keychain,
                 "Schlüsselbund: secret-service, file (im Ordner von --state) oder auto (file ohne Secret Service)")
      ->check(oneOf({"auto", "secret-service", "file"}));
  std::vector<fs::path> extensionFolders;
  // The pointer is kept because `plugin` already holds the build tree's path as its default; only
  // count() shows whether the user named a plug-in. Without the option, startHost gets nullopt as
  // the plug-in and the build path separately.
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
  annotateCmd->add_option("MSG", message, "Nachricht (.eml)")->required()->check(existingFile());
  annotateCmd->add_option("--decision", decision, decisionHelp)->check(oneOf({"file", "no-file"}));

  std::vector<std::string> create, noCreate, editTexts;
  auto* sendCmd = cli.addCommand("send", "Eine Nachricht senden: ablegen wie entschieden, dann in den Postausgang");
  sendCmd->add_option("MSG", message, "Nachricht (.eml)")->required()->check(existingFile());
  sendCmd->add_option("--decision", decision, decisionHelp)->check(oneOf({"file", "no-file"}));
  sendCmd->add_option("--create", create, "für ADRESSE einen Kontakt anlegen (mehrfach möglich)")->type_name("ADRESSE");
  sendCmd->add_option("--no-create", noCreate, "für ADRESSE keinen Kontakt anlegen (mehrfach möglich)")->type_name("ADRESSE");
  sendCmd->add_option("--edit", editTexts,
                      "Entwurf ändern: ADRESSE:firstName|lastName|company=WERT (mehrfach möglich)")
      ->type_name("ADRESSE:FELD=WERT");

  account.addLastResult(cli);
  hosts::JournalCommandLine journal(cli);

  std::optional<std::string> screenshot;
  auto* panelCmd = cli.addCommand("panel", "Das Bedienfeld der Erweiterung für eine Nachricht zeigen (ohne Bildschirm)");
  panelCmd->add_option("MSG", message, "Nachricht (.eml)")->required()->check(existingFile());
  panelCmd->add_option("--decision", decision, "im Bedienfeld " + decisionHelp)->check(oneOf({"file", "no-file"}));
  panelCmd->add_option("--screenshot", screenshot, "ein Bild des Bedienfelds als PNG schreiben")->type_name("DATEI");
  bool panelJson = false;
  panelCmd->add_flag("--json", panelJson,
                     "den Zustand des Bedienfelds als JSON ausgeben (Version 1, wie ihn Oberflächen ohne Qt zeigen)");

  // Filled in two stages: the options write the senders, attachments and screenshot directly,
  // while the callback adds the message file, state folder and decision.
  mailhost::ComposeRequest composeRequest;
  // Separate from `message` because compose can open without one; an empty string leaves the
  // request's messageFile unset.
  std::string composeMessage;
  auto* composeCmd = cli.addCommand("compose", "Ein Fenster zum Verfassen öffnen, wie Mail es zeigt");
  composeCmd->add_option("MSG", composeMessage, "Nachricht, mit der das Fenster öffnet (.eml)")->check(existingFile());
  composeCmd->add_option("--decision", decision, "im Bedienfeld gleich " + decisionHelp)
      ->check(oneOf({"file", "no-file"}));
  composeCmd->add_option("--from", composeRequest.fromAddresses, "eigene Absenderadresse zur Auswahl (mehrfach möglich)")
      ->type_name("ADRESSE");
  composeCmd->add_option("--attach", composeRequest.attachments, "Datei anhängen (mehrfach möglich)")
      ->check(existingFile())
      ->type_name("DATEI");
  composeCmd->add_option("--screenshot", composeRequest.screenshot,
                         "ein Bild des Fensters mit seinen Markierungen als PNG schreiben und schließen (ohne Bildschirm)")
      ->type_name("DATEI");

  // The callback captures the option variables by reference and reads them after parsing, so they
  // have to be declared in main and outlive this call.
  return cli.run(argc, argv, [&]() -> int {
    hosts::PanelWork work{.decision = parseDecision(decision), .create = create, .noCreate = noCreate};
    // Parsed before the application and the host start, so a malformed --edit fails without
    // loading the plug-in.
    for (const auto& text : editTexts) work.edits.push_back(parseEdit(text));
    // The commands work in the panel offscreen (no display needed); the
    // compose window shows on the display, or offscreen for a screenshot.
    const auto screen = composeCmd->parsed() && !composeRequest.screenshot ? hosts::Screen::display
                                                                            : hosts::Screen::offscreen;
    // Declared ahead of the host so that it is destroyed after it; swapping the two would leave
    // the host outliving the application object.
    const auto application = hosts::makeApplication(argc, argv, screen);
    ExtensionHost host;
    fs::path state =
        hosts::startHost(host, {.stateDirectory = stateDir,
                                .keychain = keychain,
                                .plugin = pluginOption->count() > 0 ? std::optional(plugin) : std::nullopt,
                                .buildTreePlugin = VELKOR_PLUGIN_PATH,
                                .extensionFolders = extensionFolders});
    // Comes after startHost, which has to see --state as it was given. The default folder steps in
    // only when startHost returns an empty path, and then serves send and compose.
    if (state.empty()) state = hosts::defaultStateDirectory("velkor-mailhost");
    // An empty status means the command was not one of this group, and the search goes on;
    // otherwise the value becomes the exit status. Both groups run with the host already started.
    if (auto status = account.run(host)) return *status;
    if (auto status = journal.run(host)) return *status;
    if (annotateCmd->parsed()) return annotate(host, message, parseDecision(decision));
    if (sendCmd->parsed()) return send(host, message, work, state);
    if (composeCmd->parsed()) {
      if (!composeMessage.empty()) composeRequest.messageFile = composeMessage;
      composeRequest.stateDirectory = state;
      composeRequest.decision = parseDecision(decision);
      return mailhost::compose(host, composeRequest);
    }
    if (panelCmd->parsed()) return mailhost::showPanel(host, message, parseDecision(decision), screenshot, panelJson);
    // Reached when no branch above took the parsed command, so a newly added subcommand needs its
    // own branch here or it ends with status 2.
    return 2;
  });
}
