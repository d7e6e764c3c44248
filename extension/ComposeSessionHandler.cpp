#include "extension/ComposeSessionHandler.h"

#include <vector>

#include "extension/ContactNames.h"
#include "extension/PanelModel.h"
#include "extension/RecipientLookups.h"
#include "extension/ResultSentence.h"
#include "extension/Settings.h"
#include "extension/WithTimeout.h"
#include "filing/Filer.h"
#include "filing/PlainAddress.h"
#include "platform/async/Job.h"
#include "service/Keychain.h"
#include "service/VelkorError.h"

namespace velkor {

using platform::async::Result;
using platform::async::mainThread;
using platform::async::startJob;
using platform::mailkit::AddressAnnotations;
using platform::mailkit::AddressRef;
using platform::mailkit::MEAddressAnnotation;
using platform::mailkit::MEComposeSession;
using platform::mailkit::MEMessage;

void ComposeSessionHandler::annotateAddressesForSession(const std::shared_ptr<MEComposeSession>& session,
                                                        AnnotationCompletion completion) {
  mainThread().post([self = shared_from_this(), session, completion = std::move(completion)]() mutable {
    if (self->decision != true || !Keychain::loadSession()) {
      completion({});
      return;
    }
    const MEMessage message = session->mailMessage();
    const auto ownDomain = senderDomain(message);
    auto result = std::make_shared<AddressAnnotations>();
    lookUpRecipientsInTurn(
        message.allRecipientAddresses(),
        [self, ownDomain, result](const AddressRef& recipient, const std::string& address,
                                  Result<std::vector<VelkorContact>>& found) {
          if (!found.ok()) return true;  // a failed lookup leaves its address unannotated
          const auto& contacts = found.value();
          if (!contacts.empty()) {
            result->emplace(recipient, MEAddressAnnotation::successWithLocalizedDescription(
                                           "Wird in Velkor abgelegt bei: " + joinedFullNames(contacts)));
            return true;
          }
          const auto stored = self->drafts.find(address);
          const ContactDraft draft =
              stored != self->drafts.end() ? stored->second : ContactDraft::make(*recipient, ownDomain);
          if (draft.create) {
            result->emplace(recipient, MEAddressAnnotation::successWithLocalizedDescription(
                                           "Wird in Velkor als neuer Kontakt angelegt"));
          }
          return true;
        },
        [result, completion = std::move(completion)] { completion(std::move(*result)); });
  });
}

void ComposeSessionHandler::allowMessageSendForSession(const std::shared_ptr<MEComposeSession>& session,
                                                       SendCompletion completion) {
  if (!Keychain::loadSession() || decision != true) {
    completion(nullptr);
    return;
  }
  MEMessage message = session->mailMessage();
  const std::string subject = message.subject;
  startJob(
      [message = std::move(message), drafts = drafts, limit = filingTimeLimitSeconds](std::stop_token stop) {
        return withTimeout<Outcome>(
            limit, [&](std::stop_token filingStop) { return Filer::shared().file(message, drafts, filingStop); },
            stop);
      },
      [subject, completion = std::move(completion)](Result<Outcome> filing) {
        std::string sentence;
        try {
          sentence = resultSentence(subject, filing.value());
        } catch (const std::exception& error) {
          if (isSessionExpired(error)) Keychain::deleteSession();
          sentence = failureSentence(error);
        } catch (...) {
          sentence = failureSentence(std::runtime_error("Unbekannter Fehler"));
        }
        // Mail's send goes on either way; a sentence that could not be stored
        // (a full disk, say) leaves the previous one in place.
        static_cast<void>(Settings::defaults().set(Settings::kLastResult, sentence));
        completion(nullptr);
      });
}

std::shared_ptr<platform::mailkit::MEExtensionViewController> ComposeSessionHandler::viewControllerForSession(
    const std::shared_ptr<platform::mailkit::MEComposeSession>& session) {
  if (!panelFactory_) return nullptr;
  return panelFactory_(weak_from_this(), session);
}

std::shared_ptr<platform::mailkit::MEPanelModel> ComposeSessionHandler::panelModelForSession(
    const std::shared_ptr<platform::mailkit::MEComposeSession>& session) {
  return PanelModel::make(weak_from_this(), session);
}

std::shared_ptr<platform::mailkit::MEPanelActions> ComposeSessionHandler::panelActionsForSession(
    const std::shared_ptr<platform::mailkit::MEComposeSession>& session) {
  return panelModelForSession(session);
}

}  // namespace velkor
