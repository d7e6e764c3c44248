// The extension's user defaults: the German sentence of the last filing
// attempt, under "lastResult", and the user's default filing decision for
// new compose windows, under "defaultDecision" ("file", "noFile"; anything
// else, or nothing, asks each time). The user may set two more:
// "journalRetentionDays" (how many days the filing journal keeps an entry,
// 90 unless set) and "notifications" ("off" or "aus": no desktop
// notification of a filing's outcome).
#pragma once

#include <charconv>
#include <optional>
#include <string>

#include "journal/Journal.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/mailkit/MEPanelModel.h"

namespace velkor::Settings {

inline constexpr const char* kLastResult = "lastResult";
inline constexpr const char* kJournalRetentionDays = "journalRetentionDays";
inline constexpr const char* kNotifications = "notifications";
inline constexpr const char* kDefaultDecision = "defaultDecision";

// The process's standard user defaults.
[[nodiscard]] inline platform::defaults::UserDefaults& defaults() {
  return platform::defaults::UserDefaults::standard();
}

// Days the journal keeps an entry: the setting when it is a whole number
// from 1 to 36500, else 90.
[[nodiscard]] inline int journalRetentionDays() {
  const auto value = defaults().string(kJournalRetentionDays);
  int days = 0;
  if (value) {
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), days);
    if (error == std::errc{} && end == value->data() + value->size() && days >= 1 && days <= 36500) return days;
  }
  return journal::Journal::kDefaultRetentionDays;
}

// Whether a filing's outcome is shown as a desktop notification.
[[nodiscard]] inline bool notificationsShown() {
  const auto value = defaults().string(kNotifications);
  return !value || (*value != "off" && *value != "aus");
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
