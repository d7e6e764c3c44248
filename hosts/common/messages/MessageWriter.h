// Writes the message a compose window holds as the RFC 822 bytes Mail hands
// to the extension and sends: UTF-8 text, encoded words where a header needs
// them, multipart/mixed with the attachments, a Date and a Message-ID. Parts
// of a message the window was opened with (its HTML alternative, inline
// images, attached files) are written again as they came.
#pragma once

#include <string>
#include <vector>

namespace hosts {

struct Attachment {
  std::string fileName;  // as shown, UTF-8
  std::string bytes;     // the contents, decoded
  std::string contentType = "application/octet-stream";
  // A part of an opened message as that message wrote it (its headers and
  // encoded body): written again unchanged in place of `bytes`, so that
  // nothing of it (its type, its Content-ID, a forwarded message's form) is
  // lost. Empty for a file the user attached.
  std::string keptPart{};
};

struct ComposedMessage {
  // The address fields as typed: "Hans Müller <hans@example.de>, eva@lang.de".
  std::string from;
  std::string to;
  std::string cc;
  std::string bcc;
  std::string subject;
  std::string body;  // plain text, UTF-8, lines ended by "\n"
  // The body part of an opened message as it was written (its plain text
  // with an HTML alternative, say): when not empty, written in place of
  // `body`. The window keeps it only while the text is left as opened.
  std::string keptBody{};
  std::vector<Attachment> attachments;
};

// The message's bytes, lines ended by CR LF. Never throws for any text.
[[nodiscard]] std::string writeMessage(const ComposedMessage& message);

}  // namespace hosts
