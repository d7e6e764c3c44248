// What follows a filing's outcome, once Mail has its answer: the journal
// entry finished, and the desktop told (unless the user turned that off).
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "extension/FilingRecord.h"
#include "journal/Notification.h"

namespace velkor {

// Shows a filing's outcome on the desktop; whether it was shown. The
// plug-in hands in the one on the session bus (journal/notify), so that the
// core stays without Qt; until then nothing is shown.
using DesktopNotifier = bool (*)(const journal::DesktopNotification& notification);
void setDesktopNotifier(DesktopNotifier notifier);

// `error` is the filing's failure, or null; the desktop is told until
// `noticeUntil` at the latest, where given. Never throws.
void reportOutcome(FilingRecord& record, std::string_view subject, const std::string& sentence,
                   std::exception_ptr error,
                   std::optional<std::chrono::steady_clock::time_point> noticeUntil = std::nullopt);

// The sentence of a filing that failed with `failure` (see failureSentence);
// an expired session is deleted first, as its sentence says.
[[nodiscard]] std::string failedFilingSentence(const std::exception_ptr& failure);

// How the user files `record`'s mail again: "PROGRAM refile 'KEY'".
[[nodiscard]] std::string refileCommand(const FilingRecord& record);

}  // namespace velkor
