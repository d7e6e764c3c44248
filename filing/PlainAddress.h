// The plain address of a Mail address object: the bare address in lower
// case. It keys the contact cache, the drafts and every lookup.
#pragma once

#include <optional>
#include <string>

#include "platform/mailkit/MEEmailAddress.h"
#include "platform/mailkit/MEMessage.h"

namespace velkor {

// The first rule that applies gives the result:
//   1. the parsed address, when it holds "@", lower-cased;
//   2. the text strictly between the last "<" and the last ">" of the raw
//      string, when "<" stands before ">", lower-cased (not trimmed:
//      "Anna <>" gives the empty text);
//   3. the raw string trimmed of white space, when it holds "@", lower-cased;
//   4. nothing.
[[nodiscard]] std::optional<std::string> plainAddress(const platform::mailkit::MEEmailAddress& address);

// plainAddress, with the empty text counted as no address: an empty address
// is never looked up, proposed or filed at, since it would match every
// contact whose address field is empty.
[[nodiscard]] std::optional<std::string> usablePlainAddress(const platform::mailkit::MEEmailAddress& address);

// The sender's own mail domain: the domain of the sender's plain address,
// or nothing when the sender has none.
[[nodiscard]] std::optional<std::string> senderDomain(const platform::mailkit::MEMessage& message);

}  // namespace velkor
