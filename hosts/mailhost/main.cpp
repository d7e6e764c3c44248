// mailhost: plays Mail for the extension on a machine without Mail. It loads
// the plug-in as Mail would, opens one compose window per command from a
// message file, and asks the handler what Mail asks it.
#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "hosts/common/AccountCommands.h"
#include "hosts/common/ExtensionFinder.h"
#include "hosts/common/ExtensionHost.h"
#include "hosts/common/StateDirectory.h"
#include "hosts/common/MessageReader.h"
#include "velkor/BuildSettings.h"

namespace fs = std::filesystem;
using hosts::ExtensionHost;
using hosts::Window;
using platform::mailkit::MEComposeSessionHandler;
using platform::mailkit::MEMessage;
using platform::mailkit::MEPanelActions;

namespace {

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

void keepInOutbox(const std::string& path, const fs::path& stateDir) {
  const fs::path outbox = stateDir / "outbox";
  fs::create_directories(outbox);
  const auto stamp = std::to_string(std::time(nullptr));
  fs::path target = outbox / (stamp + "-" + fs::path(path).filename().string());
  for (int n = 1; fs::exists(target); ++n) {
    target = outbox / (stamp + "-" + std::to_string(n) + "-" + fs::path(path).filename().string());
  }
  fs::copy_file(path, target);
}

int send(ExtensionHost& host, const std::string& path, std::optional<bool> decision, const std::vector<std::string>& create,
         const std::vector<std::string>& noCreate, const std::vector<Edit>& edits, const fs::path& stateDir) {
  Window window = openWindow(host, path, decision);
  if (window.panel->signedInEmail()) {
    // The panel's recipient rows store a draft for every recipient without a
    // contact; the options then do what the user would do in those rows.
    auto rows = std::make_shared<std::optional<std::optional<std::vector<MEPanelActions::RecipientRow>>>>();
    window.panel->loadRecipients([rows](auto result) { *rows = std::move(result); });
    host.waitFor([&] { return rows->has_value(); });
    auto warnUnless = [](bool found, const std::string& address) {
      if (!found) std::cerr << "Kein Kontaktvorschlag für " << address << " (kein Empfänger ohne Kontakt).\n";
    };
    for (const auto& address : create) {
      warnUnless(window.panel->toggleCreate(address, true), address);
    }
    for (const auto& address : noCreate) {
      warnUnless(window.panel->toggleCreate(address, false), address);
    }
    for (const auto& edit : edits) {
      warnUnless(window.panel->editDraft(edit.address, edit.field, edit.value), edit.address);
    }
  }
  // The rows may have found the session expired and deleted it; then the
  // mail goes without a filing and no sentence is written.
  const bool files = window.panel->signedInEmail().has_value() && decision == true;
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
  keepInOutbox(path, stateDir);
  if (files) {
    if (auto result = window.panel->lastResult()) std::cout << *result << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Spielt Mail für die Velkor-Erweiterung: anmelden, Empfänger markieren, senden."};
  app.require_subcommand(1);
  std::string stateDir = hosts::defaultStateDirectory("velkor-mailhost").string();
  std::string keychain = "auto";
  std::string plugin = VELKOR_PLUGIN_PATH;
  app.add_option("--state", stateDir, "Verzeichnis für Einstellungen, Datei-Schlüsselbund und Postausgang");
  app.add_option("--keychain", keychain, "Schlüsselbund")->check(CLI::IsMember({"auto", "secret-service", "file"}));
  std::vector<fs::path> extensionFolders;
  auto* pluginOption = app.add_option("--plugin", plugin, "Pfad der Erweiterung");
  app.add_option("--extensions", extensionFolders,
                 "Ordner mit Programmpaketen (*.app), in denen die Erweiterung zuerst gesucht wird");

  std::string email;
  bool passwordStdin = false;
  std::optional<std::string> code;
  auto* loginCmd = app.add_subcommand("login", "Bei Velkor anmelden");
  loginCmd->add_option("--email", email)->required();
  loginCmd->add_flag("--password-stdin", passwordStdin, "Passwort aus der ersten Zeile der Standardeingabe");
  loginCmd->add_option("--code", code, "Bestätigungscode (2FA) oder Wiederherstellungscode");

  auto* logoutCmd = app.add_subcommand("logout", "Abmelden");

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
  QCoreApplication application(argc, argv);

  try {
    std::vector<Edit> edits;
    for (const auto& text : editTexts) edits.push_back(parseEdit(text));
    hosts::useStateDirectory(stateDir);
    setenv("VELKOR_KEYCHAIN", keychain.c_str(), 1);

    ExtensionHost host;
    host.load(hosts::extensionToLoad(pluginOption->count() > 0 ? std::optional(plugin) : std::nullopt,
                                     VELKOR_PLUGIN_PATH, extensionFolders, velkor::settings::kKeychainService));
    if (loginCmd->parsed()) return hosts::login(host, {email, passwordStdin, code});
    if (logoutCmd->parsed()) {
      return hosts::logout(host);
    }
    if (annotateCmd->parsed()) return annotate(host, message, parseDecision(decision));
    if (sendCmd->parsed()) return send(host, message, parseDecision(decision), create, noCreate, edits, stateDir);
    if (lastResultCmd->parsed()) {
      return hosts::printLastResult(host);
    }
  } catch (const CLI::Error& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 2;
}
