// What filing a mail again needs besides its bytes, as a journal entry keeps
// it while the filing is open: the message's addresses as the host read
// them, its subject and the contact proposals it was sent with. A plain
// value and its JSON text; reading bad text gives nothing, never a throw.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::journal {

struct StoredAddress {
  std::string raw;                     // as typed or picked
  std::optional<std::string> address;  // the bare address the host parsed
  bool operator==(const StoredAddress&) const = default;
};

struct StoredDraft {
  bool create = false;
  std::string firstName;
  std::string lastName;
  std::string company;
  bool isColleague = false;
  bool operator==(const StoredDraft&) const = default;
};

struct StoredMessage {
  std::optional<StoredAddress> from;
  std::vector<StoredAddress> to;
  std::vector<StoredAddress> cc;
  std::vector<StoredAddress> bcc;
  std::string subject;
  std::map<std::string, StoredDraft> drafts;  // by plain address
  bool operator==(const StoredMessage&) const = default;
};

[[nodiscard]] std::string encoded(const StoredMessage& message);
[[nodiscard]] std::optional<StoredMessage> decodedStoredMessage(std::string_view text);

}  // namespace velkor::journal
