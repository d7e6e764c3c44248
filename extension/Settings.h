// The extension's user defaults. It keeps exactly one value there: the
// German sentence of the last filing attempt, under "lastResult".
#pragma once

#include "platform/defaults/UserDefaults.h"

namespace velkor::Settings {

inline constexpr const char* kLastResult = "lastResult";

// The process's standard user defaults.
[[nodiscard]] inline platform::defaults::UserDefaults& defaults() {
  return platform::defaults::UserDefaults::standard();
}

}  // namespace velkor::Settings
