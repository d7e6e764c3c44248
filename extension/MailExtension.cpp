#include "extension/MailExtension.h"

#include "extension/ComposeSessionHandler.h"

namespace velkor {

std::shared_ptr<platform::mailkit::MEComposeSessionHandler> MailExtension::handlerForComposeSession(
    const std::shared_ptr<platform::mailkit::MEComposeSession>&) {
  return std::make_shared<ComposeSessionHandler>(panelFactory_);
}

}  // namespace velkor
