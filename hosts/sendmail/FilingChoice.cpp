#include "hosts/sendmail/FilingChoice.h"

#include <string_view>

#include "platform/text/Text.h"

namespace hosts::sendmail {

using platform::text::equalsIgnoringASCIICase;

namespace {

// The end of the line that starts at `begin`: just past its LF, CR LF or
// lone CR, or the end.
std::size_t lineEnd(std::string_view text, std::size_t begin) {
  const auto end = text.find_first_of("\r\n", begin);
  if (end == std::string_view::npos) return text.size();
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

bool isBlankLine(std::string_view line) { return line.empty() || line == "\n" || line == "\r\n" || line == "\r"; }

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

std::optional<FilingWish> filingWishOf(const std::string& value) {
  for (const char* word : {"ja", "yes"}) {
    if (equalsIgnoringASCIICase(value, word)) return FilingWish::file;
  }
  for (const char* word : {"nur-bekannte", "known-only"}) {
    if (equalsIgnoringASCIICase(value, word)) return FilingWish::fileKnownOnly;
  }
  for (const char* word : {"nein", "no"}) {
    if (equalsIgnoringASCIICase(value, word)) return FilingWish::noFile;
  }
  return std::nullopt;
}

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
      choice.values.push_back(unfoldedValue(field));
      if (!removed) kept.assign(text.substr(0, position));
      removed = true;
    } else if (removed) {
      kept.append(field);
    }
    position = end;
  }
  for (const auto& value : choice.values) {
    const auto said = filingWishOf(value);
    if (!said || (choice.wish && *choice.wish != *said)) {
      choice.wish.reset();
      break;
    }
    choice.wish = said;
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
