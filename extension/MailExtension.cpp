#include "extension/MailExtension.h"

#include "extension/ComposePanelActions.h"
#include "extension/ComposeSessionHandler.h"
#include "platform/mailkit/MEExtensionEntry.h"

namespace velkor {

std::shared_ptr<platform::mailkit::MEComposeSessionHandler> MailExtension::handlerForComposeSession(
    const std::shared_ptr<platform::mailkit::MEComposeSession>&) {
  return std::make_shared<ComposeSessionHandler>();
}

}  // namespace velkor

extern "C" {

__attribute__((visibility("default"))) platform::mailkit::MEExtension* MEExtensionCreatePrincipal() {
  return new velkor::MailExtension();
}

__attribute__((visibility("default"))) velkor::PanelActions* VelkorPanelActions() {
  static velkor::ComposePanelActions actions;
  return &actions;
}

}
