#include "extension/MailExtension.h"

#include "extension/ComposeSessionHandler.h"
#include "extension/Refiling.h"

namespace velkor {

std::shared_ptr<platform::mailkit::MEComposeSessionHandler> MailExtension::handlerForComposeSession(
    const std::shared_ptr<platform::mailkit::MEComposeSession>&) {
  return std::make_shared<ComposeSessionHandler>();
}

void MailExtension::refileRecordedMessage(const platform::mailkit::MERefileRequest& request,
                                          platform::mailkit::MERefileCompletion completion) {
  velkor::refileRecordedMessage(request, std::move(completion), ComposeSessionHandler::kFilingTimeLimitSeconds);
}

}  // namespace velkor
