// Reads a message file the way Mail knows the message it composes: address
// objects for From, To, Cc and Bcc, the decoded subject, and the file's
// bytes unchanged as the raw data.
#pragma once

#include <string>

#include "platform/mailkit/MEMessage.h"

namespace mailhost {

// Throws std::runtime_error with a German message when the file cannot be
// read or is not a message.
[[nodiscard]] platform::mailkit::MEMessage readEml(const std::string& path);

}  // namespace mailhost
