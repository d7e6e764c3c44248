// The command line of velkor-standin, with the conventions of every program
// of the project (platform/cli): --help and --version, help and messages in
// German, usage errors on standard error with exit status 2, every error line
// starting with the program's name.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace standin {

inline constexpr const char* kProgramName = "velkor-standin";
inline constexpr int kDefaultPort = 18643;

struct Arguments {
  int port = kDefaultPort;
  std::optional<std::string> seedFile;
  std::optional<std::string> tlsCertFile;
  std::optional<std::string> tlsKeyFile;
};

// The example seed that comes with the program: PREFIX/share/velkor-standin/
// seed.json beside the program, else the one of the installed package.
[[nodiscard]] std::filesystem::path exampleSeedFile();

// Parses the arguments and runs `serve` with them, returning its exit status;
// 0 after --help or --version, 2 after a usage error, 1 when `serve` throws
// (its message written as an error line).
[[nodiscard]] int runCommandLine(int argc, char** argv, const std::function<int(const Arguments&)>& serve);

}  // namespace standin
