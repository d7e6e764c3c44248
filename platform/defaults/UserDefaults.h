// The user defaults: a persistent map from keys to strings, private to the
// user, in one file ($XDG_CONFIG_HOME/velkor-mail/defaults.json, mode 0600,
// directory 0700) that is replaced atomically on every write. A damaged file
// reads as empty and is replaced on the next write. Safe from any thread.
//
// A write tells whether it was stored: false when the file could not be
// written (a full disk, no home directory) or would grow beyond what can be
// read back (PrivateFile::kMaxFileBytes); the stored values are then as they
// were.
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
  [[nodiscard]] bool set(std::string_view key, std::string_view value);
  // True also when the key was not there.
  [[nodiscard]] bool remove(std::string_view key);

 private:
  UserDefaults() = default;
};

}  // namespace platform::defaults
