// The command line of velkor-standin, with the conventions of the project's
// programs: --help and --version, help and messages in German, usage errors
// on standard error with exit status 2, every error line starting with the
// program's name.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>

namespace standin {

inline constexpr const char* kProgramName = "velkor-standin";
inline constexpr int kDefaultPort = 18643;
inline constexpr int kUsageErrorStatus = 2;

struct Arguments {
  int port = kDefaultPort;
  std::optional<std::string> seedFile;
  std::optional<std::string> tlsCertFile;
  std::optional<std::string> tlsKeyFile;
};

// The example seed that comes with the program: PREFIX/share/velkor-standin/
// seed.json beside the program, else the one of the installed package.
[[nodiscard]] std::filesystem::path exampleSeedFile();

// "velkor-standin 1.0.0 (Build 0)": the project's version and build number.
[[nodiscard]] std::string versionLine();

// The arguments to serve with; or, when the program ends here, its exit
// status: 0 after --help or --version (printed to `out`), 2 after a usage
// error (printed to `err`).
[[nodiscard]] std::variant<Arguments, int> parseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                                            std::ostream& err);

}  // namespace standin
