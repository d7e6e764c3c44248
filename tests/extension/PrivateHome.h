// A home of its own for each run of a suite: a fresh folder below the home
// ctest gives the suite (HOME and the XDG folders point into it), made before
// any test reads them and removed when the program ends. Several runs of the
// same suite at once (ctest --repeat, a loaded CI machine) then share no user
// defaults and no file keychain.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace testing_support {

inline std::filesystem::path makePrivateHome() {
  const char* home = std::getenv("HOME");
  const std::filesystem::path parent =
      home != nullptr && *home != '\0' ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(parent);
  std::string folder = (parent / "run-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no private home below " + parent.string());
  const std::filesystem::path made(folder);
  setenv("HOME", made.c_str(), 1);
  for (const auto& [variable, name] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                       std::pair{"XDG_STATE_HOME", "state"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
    setenv(variable, (made / name).c_str(), 1);
  }
  return made;
}

class PrivateHomeEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  static inline const std::filesystem::path home = makePrivateHome();
};

inline const auto* const kPrivateHomeEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

}  // namespace testing_support
