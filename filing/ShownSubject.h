// The subject as a filing shows it, in the comment's title and in the result
// sentence.
#pragma once

#include <string_view>

namespace velkor {

// `subject` unchanged, or "(ohne Betreff)" when it is empty (length zero; a
// subject of spaces stays as it is). Never fails.
[[nodiscard]] inline std::string_view shownSubject(std::string_view subject) {
  return subject.empty() ? std::string_view("(ohne Betreff)") : subject;
}

}  // namespace velkor
