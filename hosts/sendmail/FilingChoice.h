// The per-mail filing choice a message may carry in its header: a field
// "X-Velkor-Ablage: ja", "nein" or "nur-bekannte", which the mail program's
// user adds while writing. The field is for velkor-sendmail only and is taken
// out before the message goes on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hosts::sendmail {

inline constexpr const char* kFilingChoiceField = "X-Velkor-Ablage";

enum class FilingWish {
  // "ja", "yes": filed, with the contact proposals as the rows make them.
  file,
  // "nur-bekannte", "known-only": filed at the contacts there are, and no
  // new contact created (a circular to many strangers, say).
  fileKnownOnly,
  // "nein", "no".
  noFile,
};

struct FilingChoice {
  // The message without any X-Velkor-Ablage field: every other byte as it
  // came, line ends included; a folded field goes with its continuation
  // lines. The unchanged message when it has no such field.
  std::string message;
  // The value of every such field, unfolded and trimmed, in order.
  std::vector<std::string> values;
  // What the fields say, when there is at least one and every one says the
  // same known value (case-blind). Nothing also when a value is unknown or
  // two fields disagree: such a mail is not filed, whatever --decision says.
  std::optional<FilingWish> wish;

  // Whether the mail carries fields that say nothing clear.
  [[nodiscard]] bool unclear() const { return !values.empty() && !wish; }
};

// What `value` says, case-blind; nothing when it is none of the known words.
[[nodiscard]] std::optional<FilingWish> filingWishOf(const std::string& value);

// Looks for the field in the header block of `message` (up to the first empty
// line, or the whole message when it has none; a line ends with LF, CR LF or a
// lone CR). Never fails.
[[nodiscard]] FilingChoice takeFilingChoice(std::string message);

}  // namespace hosts::sendmail
