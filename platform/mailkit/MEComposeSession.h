// One compose window as Mail shows it to an extension.
#pragma once

#include "platform/mailkit/MEMessage.h"

namespace platform::mailkit {

class MEComposeSession {
 public:
  virtual ~MEComposeSession() = default;
  // The message in its state at the time of the call.
  [[nodiscard]] virtual MEMessage mailMessage() const = 0;
  // Makes Mail ask the handler for annotations again.
  virtual void reloadSession() = 0;
};

}  // namespace platform::mailkit
