#include "hosts/sendmail/FilingChoice.h"

#include <string_view>

#include "platform/text/Text.h"

namespace hosts::sendmail {

using platform::text::equalsIgnoringASCIICase;

namespace {

// The end of the line that starts at `begin`: just past its LF, or the end.
std::size_t lineEnd(std::string_view text, std::size_t begin) {
  const auto lf = text.find('\n', begin);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

bool isBlankLine(std::string_view line) { return line == "\n" || line == "\r\n" || line.empty(); }

// The field's value with its line breaks taken out and the white space at
// both ends trimmed.
std::string unfoldedValue(std::string_view field) {
  const auto colon = field.find(':');
  std::string value;
  for (char c : field.substr(colon + 1)) {
    if (c != '\r' && c != '\n') value += c;
  }
  return std::string(platform::text::trimmingCharacters(value, " \t"));
}

}  // namespace

FilingChoice takeFilingChoice(std::string message) {
  FilingChoice choice;
  const std::string_view text(message);
  const std::string_view name(kFilingChoiceField);
  std::string kept;
  bool removed = false;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t end = lineEnd(text, position);
    if (isBlankLine(text.substr(position, end - position))) break;
    // A field runs on over the lines that begin with a space or a tab.
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) end = lineEnd(text, end);
    const std::string_view field = text.substr(position, end - position);
    const auto colon = field.find(':');
    std::string_view fieldName = colon == std::string_view::npos ? std::string_view() : field.substr(0, colon);
    while (!fieldName.empty() && (fieldName.back() == ' ' || fieldName.back() == '\t')) fieldName.remove_suffix(1);
    if (equalsIgnoringASCIICase(fieldName, name)) {
      const std::string value = unfoldedValue(field);
      std::optional<bool> said;
      if (equalsIgnoringASCIICase(value, "ja")) said = true;
      if (equalsIgnoringASCIICase(value, "nein")) said = false;
      if (!said) choice.unknownValues.push_back(value);
      if (said && !choice.file) choice.file = said;
      if (!removed) kept.assign(text.substr(0, position));
      removed = true;
    } else if (removed) {
      kept.append(field);
    }
    position = end;
  }
  if (removed) {
    kept.append(text.substr(position));
    choice.message = std::move(kept);
  } else {
    choice.message = std::move(message);
  }
  return choice;
}

}  // namespace hosts::sendmail
