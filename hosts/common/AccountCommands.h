// The account commands every host offers on its command line: signing in
// through the panel's form, signing out, and the sentence of the last
// filing. Each returns the process's exit status and writes its messages
// itself.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "hosts/common/ExtensionHost.h"

namespace hosts {

struct LoginRequest {
  std::string email;
  // The password from the first line of standard input; else it is asked
  // for on the terminal without echo.
  bool passwordFromStdin = false;
  // The two-factor or recovery code; when the service demands one and none
  // is given, it is asked for on a terminal.
  std::optional<std::string> code;
};

// Signs in through the panel's model, as its form does, also while someone
// is signed in: the stored session is replaced only when the new sign-in
// succeeds. A code the service demands goes into the code field. "Angemeldet
// als E" and 0, or the status line's text on stderr and 1; the sign-in's
// typed outcome decides, never its text. At a terminal a wrong or empty code
// is asked for again (three tries in all), the password kept; a keychain
// that does not keep the session is named with why.
[[nodiscard]] int login(ExtensionHost& host, const LoginRequest& request);
// Signs out; 0.
[[nodiscard]] int logout(ExtensionHost& host);
// The stored "lastResult" and 0; nothing stored: a line on stderr and 1.
[[nodiscard]] int printLastResult(ExtensionHost& host);

class CommandLine;

// The account commands on a program's command line: `login` and `logout`
// (added first), `last-result` (added when the program says, after its own
// commands), and running whichever was given.
class AccountCommandLine {
 public:
  explicit AccountCommandLine(CommandLine& cli);
  void addLastResult(CommandLine& cli);

  // The exit status of the account command given, or nothing when the
  // command line named another.
  [[nodiscard]] std::optional<int> run(ExtensionHost& host) const;

 private:
  LoginRequest login_;
  const CLI::App* loginCommand_ = nullptr;
  const CLI::App* logoutCommand_ = nullptr;
  const CLI::App* lastResultCommand_ = nullptr;
};

}  // namespace hosts
