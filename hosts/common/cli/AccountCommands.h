// The account commands every host offers on its command line: signing in
// through the panel's form, signing out, and the sentence of the last
// filing. Each returns the process's exit status and writes its messages
// itself.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "hosts/common/loading/ExtensionHost.h"
#include "platform/cli/CommandLine.h"

namespace hosts {

struct LoginRequest {
  std::string email;
  // The password from the first line of standard input; else it is asked
  // for on the terminal without echo.
  bool passwordFromStdin = false;
  // The two-factor or recovery code from the next line of standard input
  // (after the password's with passwordFromStdin), read before signing in.
  bool codeFromStdin = false;
  // The code given on the command line (--code, for scripts only: every
  // user of the machine sees it in the process list). When the service
  // demands a code and none is given, it is asked for on a terminal.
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
// Signs out; 0. When the session stays (the keychain could not delete it,
// or cannot be asked whether it did): why on stderr, and 1.
[[nodiscard]] int logout(ExtensionHost& host);
// The end of a line that says why nothing was filed for want of a session:
// "nicht angemeldet: HINT", or, when the keychain cannot be read (a Secret
// Service that does not answer, a folder without rights), that and why.
[[nodiscard]] std::string whyNotSignedIn(std::string_view signInHint);
// The stored "lastResult" and 0; nothing stored: a line on stderr and 1.
[[nodiscard]] int printLastResult(ExtensionHost& host);

// The settings of the extension: `config` lists them, `config service-host`
// shows the service's address and where it is set, `config service-host
// ADDRESS` sets the user's own (https only, http to a loopback host), and
// `config service-host --reset` goes back to the machine's or the built-in
// one. A change of the address signs out first (a session belongs to one
// service); when that fails, nothing is changed. 0, or why on stderr and 1.
struct ConfigRequest {
  std::string name;
  std::optional<std::string> value;
  bool reset = false;
};
[[nodiscard]] int configure(ExtensionHost& host, const ConfigRequest& request);

// The account commands on a program's command line: `login`, `logout` and
// `config` (added first), `last-result` (added when the program says, after
// its own commands), and running whichever was given.
class AccountCommandLine {
 public:
  explicit AccountCommandLine(platform::cli::CommandLine& cli);
  void addLastResult(platform::cli::CommandLine& cli);

  // The exit status of the account command given, or nothing when the
  // command line named another.
  [[nodiscard]] std::optional<int> run(ExtensionHost& host) const;

 private:
  LoginRequest login_;
  ConfigRequest config_;
  const CLI::App* loginCommand_ = nullptr;
  const CLI::App* configCommand_ = nullptr;
  const CLI::App* logoutCommand_ = nullptr;
  const CLI::App* lastResultCommand_ = nullptr;
};

}  // namespace hosts
