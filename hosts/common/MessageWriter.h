// Writes the message a compose window holds as the RFC 822 bytes Mail hands
// to the extension and sends: UTF-8 text, encoded words where a header needs
// them, multipart/mixed with the attachments, a Date and a Message-ID.
#pragma once

#include <string>
#include <vector>

namespace hosts {

struct Attachment {
  std::string fileName;  // as shown, UTF-8
  std::string bytes;
};

struct ComposedMessage {
  // The address fields as typed: "Hans Müller <hans@example.de>, eva@lang.de".
  std::string from;
  std::string to;
  std::string cc;
  std::string bcc;
  std::string subject;
  std::string body;  // plain text, UTF-8, lines ended by "\n"
  std::vector<Attachment> attachments;
};

// The message's bytes, lines ended by CR LF. Never throws for any text.
[[nodiscard]] std::string writeMessage(const ComposedMessage& message);

}  // namespace hosts
