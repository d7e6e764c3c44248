#include "hosts/common/AccountCommands.h"

#include <iostream>
#include <memory>

#include "hosts/common/Terminal.h"

namespace hosts {

using platform::mailkit::MEMessage;
using platform::mailkit::MEPanelActions;

int login(ExtensionHost& host, const LoginRequest& request) {
  const auto& [email, passwordFromStdin, code] = request;
  std::string password;
  if (passwordFromStdin) {
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
  } else {
    password = readLineFromTerminal("Passwort: ", false);
  }
  Window window = host.openWindow(MEMessage{});
  // Shared with the completion, which may still come after a time-out here.
  auto result = std::make_shared<std::optional<MEPanelActions::SignInResult>>();
  auto attempt = [&](std::optional<std::string> withCode) {
    result->reset();
    window.panel->signIn(email, password, std::move(withCode),
                         [result](MEPanelActions::SignInResult r) { *result = std::move(r); });
    host.waitFor([&] { return result->has_value(); });
  };
  attempt(code);
  if ((*result)->needsCode && !code && hasTerminal()) {
    attempt(readLineFromTerminal("Bestätigungscode (2FA): ", true));
  }
  if (!(*result)->signedIn) {
    std::cerr << (*result)->status << "\n";
    return 1;
  }
  const auto signedInAs = window.panel->signedInEmail();
  if (!signedInAs) {
    std::cerr << "Die Anmeldung konnte nicht im Schlüsselbund gespeichert werden.\n";
    return 1;
  }
  std::cout << "Angemeldet als " << *signedInAs << "\n";
  return 0;
}

int logout(ExtensionHost& host) {
  host.openWindow(MEMessage{}).panel->signOut();
  return 0;
}

int printLastResult(ExtensionHost& host) {
  const auto result = host.openWindow(MEMessage{}).panel->lastResult();
  if (!result) return 1;
  std::cout << *result << "\n";
  return 0;
}

}  // namespace hosts
