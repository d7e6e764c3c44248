/*
 * Derives lookup keys from mail address objects in three layers: plainAddress picks the text,
 * usablePlainAddress drops an empty result, and senderDomain builds on the latter, so an empty
 * sender address never reaches ContactDraft::domain.
 */
#include "filing/PlainAddress.h"

#include "filing/ContactDraft.h"
#include "platform/text/Text.h"

namespace velkor {

namespace text = platform::text;

std::optional<std::string> plainAddress(const platform::mailkit::MEEmailAddress& address) {
  if (address.addressString && address.addressString->find('@') != std::string::npos) {
    return text::lowercased(*address.addressString);
  }
  const std::string& raw = address.rawString;
  const auto open = raw.rfind('<');
  const auto close = raw.rfind('>');
  if (open != std::string::npos && close != std::string::npos && open < close) {
    return text::lowercased(std::string_view(raw).substr(open + 1, close - open - 1));
  }
  if (raw.find('@') != std::string::npos) {
    return text::lowercased(text::trimmingWhitespace(raw));
  }
  return std::nullopt;
}

std::optional<std::string> usablePlainAddress(const platform::mailkit::MEEmailAddress& address) {
  auto plain = plainAddress(address);
  if (plain && plain->empty()) return std::nullopt;
  return plain;
}

std::optional<std::string> senderDomain(const platform::mailkit::MEMessage& message) {
  if (!message.fromAddress) return std::nullopt;
  const auto sender = usablePlainAddress(*message.fromAddress);
  return sender ? ContactDraft::domain(*sender) : std::nullopt;
}

}  // namespace velkor
