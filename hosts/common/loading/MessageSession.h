// A compose window as a host without one shows it to the extension: the
// message it was opened with, and a hook for the extension's reload requests.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "platform/mailkit/MEComposeSession.h"
#include "platform/mailkit/MEMessage.h"

namespace hosts {

class MessageSession final : public platform::mailkit::MEComposeSession {
 public:
  explicit MessageSession(platform::mailkit::MEMessage message, std::function<void()> onReload = {},
                          std::optional<platform::mailkit::SendDeadline> sendDeadline = {})
      : message_(std::move(message)), onReload_(std::move(onReload)), sendDeadline_(sendDeadline) {}

  [[nodiscard]] platform::mailkit::MEMessage mailMessage() const override { return message_; }
  void reloadSession() override {
    if (onReload_) onReload_();
  }
  [[nodiscard]] std::optional<platform::mailkit::SendDeadline> sendDeadline() const override { return sendDeadline_; }

 private:
  platform::mailkit::MEMessage message_;
  std::function<void()> onReload_;
  std::optional<platform::mailkit::SendDeadline> sendDeadline_;
};

}  // namespace hosts
