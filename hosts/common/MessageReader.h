// Reads a message the way Mail knows the message it composes: address
// objects for From, To, Cc and Bcc, the decoded subject, and the message's
// bytes unchanged as the raw data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mailkit/MEMessage.h"

namespace hosts {

// The largest message file read: Mail's own limits for a sent mail are far
// below it, and a larger file is more likely a mistake than a mail.
inline constexpr std::uintmax_t kMaxMessageFileSize = 512ull * 1024 * 1024;

// The message in the regular file at `path`. Throws std::runtime_error with a
// German message when the file cannot be read, is not a regular file (a FIFO,
// a device), is larger than kMaxMessageFileSize or is not a message.
[[nodiscard]] platform::mailkit::MEMessage readMessageFile(const std::string& path);

// The message made of `bytes`; `name` says in an error where they came from
// ("Die Datei a.eml", "Die Standardeingabe"). Throws std::runtime_error with a
// German message when the bytes are not a message.
[[nodiscard]] platform::mailkit::MEMessage messageFromBytes(std::string bytes, const std::string& name);

// The address objects of an address field as the user typed it: one for
// each mailbox between the commas outside quotes, angle brackets and
// comments, its raw string as typed (trimmed of spaces and tabs) and the
// bare address parsed from it, when there is one.
[[nodiscard]] std::vector<platform::mailkit::AddressRef> addressesFromText(std::string_view typed);

// The text of the message's first text/plain body, decoded to UTF-8; empty
// when it has none.
[[nodiscard]] std::string plainTextBody(const std::string& bytes);

// The mailboxes of an address list as typed outside a message, such as a
// recipient argument of sendmail ("anna@x", "Anna <anna@x>, b@y"), as Mail's
// address objects: the raw string as GMime writes the mailbox and the bare
// address. Groups are opened; mailboxes without an address are left out.
// Never fails.
[[nodiscard]] std::vector<platform::mailkit::AddressRef> addressesFromList(const std::string& text);

}  // namespace hosts
