// The user defaults: a persistent map from keys to strings, private to the
// user, in one file ($XDG_CONFIG_HOME/velkor-mail/defaults.json, mode 0600,
// directory 0700) that is replaced atomically on every write. A damaged file
// reads as empty and is replaced on the next write. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::defaults {

class UserDefaults {
 public:
  // The process's standard defaults, made on first use.
  [[nodiscard]] static UserDefaults& standard();

  [[nodiscard]] std::optional<std::string> string(std::string_view key) const;
  void set(std::string_view key, std::string_view value);
  void remove(std::string_view key);

 private:
  UserDefaults() = default;
};

}  // namespace platform::defaults
