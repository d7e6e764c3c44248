// The message a compose tab sent, as the extension files it: Thunderbird's
// Sent copy without the lines Thunderbird adds for its own folders, or,
// when no copy is kept, the message made of the compose details taken when
// the user sent.
#pragma once

#include <string>
#include <string_view>

#include "hosts/thunderbird/Requests.h"
#include "platform/mailkit/MEMessage.h"

namespace hosts::thunderbird {

// `raw` without its X-Mozilla-* header fields (with their continuation
// lines); the body is left as it is.
[[nodiscard]] std::string withoutMozillaLines(std::string_view raw);

// The message `details` describe: address objects as typed, the subject,
// and RFC 822 bytes with the plain-text body. Throws std::runtime_error
// with a German message when the bytes cannot be read back.
[[nodiscard]] platform::mailkit::MEMessage composedMessage(const ComposeDetails& details);

}  // namespace hosts::thunderbird
