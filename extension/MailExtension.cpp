#include "extension/MailExtension.h"

#include "extension/ComposeSessionHandler.h"
#include "extension/Refiling.h"
#include "extension/Settings.h"
#include "service/VelkorAPI.h"

namespace velkor {

std::shared_ptr<platform::mailkit::MEComposeSessionHandler> MailExtension::handlerForComposeSession(
    const std::shared_ptr<platform::mailkit::MEComposeSession>&) {
  // The client is made before the first window reads the stored session, so
  // that a session signed in at another service address is dropped first.
  (void)VelkorAPI::shared();
  auto handler = std::make_shared<ComposeSessionHandler>(panelFactory_);
  // A window starts undecided unless the user chose a default up front.
  handler->decision = Settings::initialDecision();
  return handler;
}

void MailExtension::refileRecordedMessage(const platform::mailkit::MERefileRequest& request,
                                          platform::mailkit::MERefileCompletion completion) {
  velkor::refileRecordedMessage(request, std::move(completion), ComposeSessionHandler::kFilingTimeLimitSeconds);
}

}  // namespace velkor
