// Reads a message the way Mail knows the message it composes: address
// objects for From, To, Cc and Bcc, the decoded subject, and the message's
// bytes unchanged as the raw data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/messages/MessageWriter.h"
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

// What a compose window opened on a message shows and keeps of its content.
struct MessageContent {
  // The first text/plain body (as plainTextBody); what the window shows.
  std::string text;
  // The body part as the message wrote it (a text/plain part, its
  // multipart/alternative with the HTML, a multipart/related with inline
  // images); empty when the message has none.
  std::string keptBody;
  // Whether `keptBody` holds more than `text`: an HTML part, inline images.
  bool richBody = false;
  // The other parts of a multipart/mixed message (or a message that is one
  // attachment), each with `keptPart` set and `bytes` decoded.
  std::vector<Attachment> attachments;
};

// The content of the message in `bytes`; empty when they hold no message.
// Never throws.
[[nodiscard]] MessageContent messageContent(const std::string& bytes);

// The mailboxes of an address list as typed outside a message, such as a
// recipient argument of sendmail ("anna@x", "Anna <anna@x>, b@y"), as Mail's
// address objects: the raw string as GMime writes the mailbox and the bare
// address. Groups are opened; mailboxes without an address are left out.
// Never fails.
[[nodiscard]] std::vector<platform::mailkit::AddressRef> addressesFromList(const std::string& text);

}  // namespace hosts
