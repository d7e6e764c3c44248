// The conventions every command-line program of the project keeps, as users
// of the usual Unix tools expect them: `--help` on every command, with a line
// for every option and its default, `--version`, usage errors on stderr with
// exit status 2, other failures with 1, every error line starting with the
// program's name, and all of it in German, CLI11's own texts included.
//
//   platform::cli::CommandLine cli("mailhost", "Spielt Mail für die Erweiterung.");
//   CLI::App& app = cli.app();
//   app.add_option("--state", dir, "…");          // default shown in --help
//   auto* send = cli.addCommand("send", "…");
//   return cli.run(argc, argv, [&] { return work(); });
#pragma once

#include <CLI/CLI.hpp>

#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform::cli {

// The program's name that error lines start with: the one the last
// CommandLine was made with, else "velkor".
[[nodiscard]] const std::string& programName();

// Writes `message` to stderr, every line starting with "PROGRAM: ".
void printError(std::string_view message);

// `error` as a German sentence for the user: a filesystem error names the
// path and says what went wrong in words ("Der Ordner /proc/nope kann nicht
// angelegt werden: Keine Berechtigung."); an exception that already carries a
// German message keeps it; anything else becomes a general sentence.
[[nodiscard]] std::string describeError(const std::exception& error);
[[nodiscard]] std::string describeError(std::exception_ptr error);

// The system error `code` (an errno value) in German words, without a full stop.
[[nodiscard]] std::string systemErrorText(int code);

// "PROGRAM VERSION (Build N)", from the build's project version and build number.
[[nodiscard]] std::string versionText(const std::string& program);

// Validators with German messages, for CLI11's English ones.
[[nodiscard]] CLI::Validator oneOf(std::vector<std::string> values);
[[nodiscard]] CLI::Validator existingFile();

class CommandLine {
 public:
  // Sets up the app: German help and version flags, German formatter and
  // group names, defaults captured for --help. `usageStatus` is the exit
  // status of a usage error: 2, or 64 (EX_USAGE) for a sendmail program.
  CommandLine(std::string program, std::string description, int usageStatus = 2);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  [[nodiscard]] CLI::App& app() { return app_; }
  // A command of the program, under the heading "Befehle".
  CLI::App* addCommand(const std::string& name, const std::string& description);

  // Parses the arguments and runs `body`, returning its exit status. --help
  // and --version print to stdout and return 0; a usage error prints its
  // German text and a hint to --help on stderr and returns the usage
  // status; an exception
  // from `body` prints describeError() and returns 1 (a CLI::ParseError
  // thrown by `body` counts as a usage error).
  [[nodiscard]] int run(int argc, char** argv, const std::function<int()>& body);

  // The German text of a CLI11 parse error of the last run (without the
  // program's name), from what the parser holds, never from its English
  // message.
  [[nodiscard]] std::string usageMessage(const CLI::Error& error) const;

 private:
  void germanize(CLI::App& app);
  int usageError(const CLI::Error& error);

  std::string program_;
  int usageStatus_;
  CLI::App app_;
  // The arguments of the last run, without the program's name.
  std::vector<std::string> arguments_;
};

}  // namespace platform::cli
