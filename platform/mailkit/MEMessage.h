// The message being composed, as Mail hands it to an extension: the
// addresses, the decoded subject and the complete RFC 822 bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/mailkit/MEEmailAddress.h"

namespace platform::mailkit {

struct MEMessage {
  AddressRef fromAddress;  // the sender; null only when Mail has none
  std::vector<AddressRef> toAddresses;
  std::vector<AddressRef> ccAddresses;
  std::vector<AddressRef> bccAddresses;
  std::string subject;                 // decoded; empty when there is none
  std::optional<std::string> rawData;  // the whole message, bytes as sent

  // Every recipient of all recipient fields in Mail's order: To, Cc, Bcc.
  [[nodiscard]] std::vector<AddressRef> allRecipientAddresses() const {
    std::vector<AddressRef> all;
    all.reserve(toAddresses.size() + ccAddresses.size() + bccAddresses.size());
    all.insert(all.end(), toAddresses.begin(), toAddresses.end());
    all.insert(all.end(), ccAddresses.begin(), ccAddresses.end());
    all.insert(all.end(), bccAddresses.begin(), bccAddresses.end());
    return all;
  }
};

}  // namespace platform::mailkit
