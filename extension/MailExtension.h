// The extension's principal object: Mail asks it for one handler per
// compose window.
#pragma once

#include "extension/ComposeSessionHandler.h"
#include "platform/mailkit/MEComposeSessionHandler.h"

namespace velkor {

class MailExtension final : public platform::mailkit::MEExtension {
 public:
  // `panelFactory` makes the Qt panel of each window (the plug-in gives
  // ComposePanelViewController's); without it the handlers offer no view.
  explicit MailExtension(PanelFactory panelFactory = {}) : panelFactory_(std::move(panelFactory)) {}

  // A new handler with no decision and no drafts; handlers are never shared.
  [[nodiscard]] std::shared_ptr<platform::mailkit::MEComposeSessionHandler> handlerForComposeSession(
      const std::shared_ptr<platform::mailkit::MEComposeSession>& session) override;

  // Files a mail again from the filing journal, under the filing's time limit.
  void refileRecordedMessage(const platform::mailkit::MERefileRequest& request,
                             platform::mailkit::MERefileCompletion completion) override;

 private:
  PanelFactory panelFactory_;
};

}  // namespace velkor
