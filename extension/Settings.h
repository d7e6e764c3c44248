// The extension's user defaults: the German sentence of the last filing
// attempt, under "lastResult", and the user's default filing decision for
// new compose windows, under "defaultDecision" ("file", "noFile"; anything
// else, or nothing, asks each time).
#pragma once

#include <optional>
#include <string>

#include "platform/defaults/UserDefaults.h"
#include "platform/mailkit/MEPanelModel.h"

namespace velkor::Settings {

inline constexpr const char* kLastResult = "lastResult";
inline constexpr const char* kDefaultDecision = "defaultDecision";

// The process's standard user defaults.
[[nodiscard]] inline platform::defaults::UserDefaults& defaults() {
  return platform::defaults::UserDefaults::standard();
}

[[nodiscard]] inline platform::mailkit::MEDefaultDecision defaultDecision() {
  using platform::mailkit::MEDefaultDecision;
  const auto stored = defaults().string(kDefaultDecision);
  if (stored == "file") return MEDefaultDecision::file;
  if (stored == "noFile") return MEDefaultDecision::noFile;
  return MEDefaultDecision::ask;
}

// Whether it was stored.
inline bool setDefaultDecision(platform::mailkit::MEDefaultDecision value) {
  using platform::mailkit::MEDefaultDecision;
  switch (value) {
    case MEDefaultDecision::file: return defaults().set(kDefaultDecision, "file");
    case MEDefaultDecision::noFile: return defaults().set(kDefaultDecision, "noFile");
    case MEDefaultDecision::ask: break;
  }
  return defaults().set(kDefaultDecision, "ask");
}

// A new window's decision under the setting: nothing while asking.
[[nodiscard]] inline std::optional<bool> initialDecision() {
  switch (defaultDecision()) {
    case platform::mailkit::MEDefaultDecision::file: return true;
    case platform::mailkit::MEDefaultDecision::noFile: return false;
    case platform::mailkit::MEDefaultDecision::ask: break;
  }
  return std::nullopt;
}

}  // namespace velkor::Settings
