// The per-mail filing choice a message may carry in its header: a field
// "X-Velkor-Ablage: ja" or "X-Velkor-Ablage: nein", which the mail program's
// user adds while writing. The field is for velkor-sendmail only and is taken
// out before the message goes on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hosts::sendmail {

inline constexpr const char* kFilingChoiceField = "X-Velkor-Ablage";

struct FilingChoice {
  // The message without any X-Velkor-Ablage field: every other byte as it
  // came, line ends included; a folded field goes with its continuation
  // lines. The unchanged message when it has no such field.
  std::string message;
  // "ja": true, "nein": false (case-blind, white space around ignored), from
  // the first field that says one of them; nothing when no field does.
  std::optional<bool> file;
  // The values of fields that said neither, unfolded and trimmed, for a
  // warning.
  std::vector<std::string> unknownValues;
};

// Looks for the field in the header block of `message` (up to the first empty
// line, or the whole message when it has none). Never fails.
[[nodiscard]] FilingChoice takeFilingChoice(std::string message);

}  // namespace hosts::sendmail
