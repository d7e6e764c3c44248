// The extension's user defaults. The filing keeps the German sentence of
// the last filing attempt there, under "lastResult"; the user may set two
// more: "journalRetentionDays" (how many days the filing journal keeps an
// entry, 90 unless set) and "notifications" ("off" or "aus": no desktop
// notification of a filing's outcome).
#pragma once

#include <charconv>
#include <string>

#include "journal/Journal.h"
#include "platform/defaults/UserDefaults.h"

namespace velkor::Settings {

inline constexpr const char* kLastResult = "lastResult";
inline constexpr const char* kJournalRetentionDays = "journalRetentionDays";
inline constexpr const char* kNotifications = "notifications";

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

}  // namespace velkor::Settings
