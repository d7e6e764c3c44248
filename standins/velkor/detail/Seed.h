// The stand-in's seed: the accounts that can sign in and the contact records
// of every tenant, read from JSON (the format is in VelkorStandin.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin::detail {

struct Account {
  std::string email;
  std::string password;
  std::string tenant;
  std::string token;
  std::string name;
  std::optional<std::string> twoFactorCode;
  std::vector<std::string> recoveryCodes;  // the ones not used yet

  [[nodiscard]] bool hasTwoFactor() const { return twoFactorCode.has_value() || !recoveryCodes.empty(); }
};

struct Seed {
  std::vector<Account> accounts;
  std::vector<nlohmann::json> contacts;  // with "tenant", in the seed's order
};

// Throws std::runtime_error with a German message that names the fault.
[[nodiscard]] Seed parseSeed(std::string_view jsonText);
// As parseSeed; the message starts with the file's name.
[[nodiscard]] Seed readSeedFile(const std::filesystem::path& file);

}  // namespace standin::detail
