/*
 * Prepares a sent mail for filing in one of two ways: by cutting the X-Mozilla-* fields out of a
 * raw copy, or by writing a message from the compose details and reading it back. Both are
 * stateless.
 */
#include "hosts/thunderbird/SentCopy.h"

#include "hosts/common/messages/MessageReader.h"
#include "hosts/common/messages/MessageWriter.h"
#include "platform/text/Text.h"

namespace hosts::thunderbird {

namespace {

// Skips no entries: "a@x" and "b@x" become "a@x, b@x", and an empty list gives "".
std::string joined(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& entry : list) {
    if (!text.empty()) text += ", ";
    text += entry;
  }
  return text;
}

// Compares without regard to case, so "X-Mozilla-Status:" and "x-mozilla-keys:" both match.
bool isMozillaField(std::string_view line) {
  constexpr std::string_view kPrefix = "x-mozilla-";
  if (line.size() < kPrefix.size()) return false;
  return platform::text::asciiLowercased(std::string(line.substr(0, kPrefix.size()))) == kPrefix;
}

}  // namespace

std::string withoutMozillaLines(std::string_view raw) {
  std::string kept;
  kept.reserve(raw.size());
  // Carries the decision about a field over to its folded lines, which begin with a space or tab
  // and so cannot be recognised by name.
  bool dropping = false;
  std::size_t at = 0;
  while (at < raw.size()) {
    std::size_t end = raw.find('\n', at);
    // The line keeps its line break, so kept lines are copied byte for byte, LF or CRLF; a last
    // line without one ends at the end of the text.
    end = end == std::string_view::npos ? raw.size() : end + 1;
    const std::string_view line = raw.substr(at, end - at);
    if (line == "\n" || line == "\r\n") {
      // The header block ends here; the body stays as it is.
      kept.append(raw.substr(at));
      return kept;
    }
    const bool continuation = line.front() == ' ' || line.front() == '\t';
    if (!continuation) dropping = isMozillaField(line);
    if (!dropping) kept.append(line);
    at = end;
  }
  return kept;
}

platform::mailkit::MEMessage composedMessage(const ComposeDetails& details) {
  ComposedMessage composed;
  composed.from = details.from;
  composed.to = joined(details.to);
  composed.cc = joined(details.cc);
  composed.bcc = joined(details.bcc);
  composed.subject = details.subject;
  composed.body = details.plainTextBody;
  return messageFromBytes(writeMessage(composed), "Die Angaben des Verfassen-Fensters");
}

}  // namespace hosts::thunderbird
