// One compose window as Mail shows it to an extension.
#pragma once

#include <chrono>
#include <optional>

#include "platform/mailkit/MEMessage.h"

namespace platform::mailkit {

// The moment by which a host needs the send question answered.
using SendDeadline = std::chrono::steady_clock::time_point;

class MEComposeSession {
 public:
  virtual ~MEComposeSession() = default;
  // The message in its state at the time of the call.
  [[nodiscard]] virtual MEMessage mailMessage() const = 0;
  // Makes Mail ask the handler for annotations again.
  virtual void reloadSession() = 0;
  // A host that holds its mail program to one deadline for the whole send
  // (its panel steps before the send question included) names it here; the
  // extension's filing then ends there when that comes before its own time
  // limit. Nothing: the time limit alone.
  [[nodiscard]] virtual std::optional<SendDeadline> sendDeadline() const { return std::nullopt; }
};

}  // namespace platform::mailkit
