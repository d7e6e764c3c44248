#include "extension/ComposeSessionHandler.h"

#include <vector>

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

namespace {

// One annotation request: the recipients walked one after the other on the
// main thread, each lookup a job of its own.
struct AnnotationRun : std::enable_shared_from_this<AnnotationRun> {
  std::shared_ptr<ComposeSessionHandler> handler;
  MEMessage message;
  std::vector<AddressRef> recipients;
  std::size_t next = 0;
  AddressAnnotations result;
  platform::mailkit::MEComposeSessionHandler::AnnotationCompletion completion;

  void step() {
    while (next < recipients.size()) {
      const AddressRef recipient = recipients[next];
      const auto plain = recipient ? usablePlainAddress(*recipient) : std::nullopt;
      if (!plain) {
        ++next;
        continue;
      }
      startJob([address = *plain](std::stop_token stop) { return Filer::shared().contactsFor(address, stop); },
               [self = shared_from_this(), recipient, address = *plain](Result<std::vector<VelkorContact>> found) {
                 if (found.ok()) self->annotate(recipient, address, found.value());
                 ++self->next;
                 self->step();
               });
      return;
    }
    auto done = std::move(completion);
    done(std::move(result));
  }

  void annotate(const AddressRef& recipient, const std::string& address, const std::vector<VelkorContact>& contacts) {
    if (!contacts.empty()) {
      std::string text = "Wird in Velkor abgelegt bei: ";
      for (std::size_t i = 0; i < contacts.size(); ++i) {
        if (i > 0) text += ", ";
        text += contacts[i].fullName;
      }
      result.emplace(recipient, MEAddressAnnotation::successWithLocalizedDescription(std::move(text)));
      return;
    }
    const auto stored = handler->drafts.find(address);
    const ContactDraft draft = stored != handler->drafts.end() ? stored->second
                                                               : ContactDraft::make(*recipient, ownDomain());
    if (draft.create) {
      result.emplace(recipient,
                     MEAddressAnnotation::successWithLocalizedDescription("Wird in Velkor als neuer Kontakt angelegt"));
    }
  }

  std::optional<std::string> ownDomain() const {
    if (!message.fromAddress) return std::nullopt;
    const auto sender = usablePlainAddress(*message.fromAddress);
    return sender ? ContactDraft::domain(*sender) : std::nullopt;
  }
};

}  // namespace

void ComposeSessionHandler::annotateAddressesForSession(const std::shared_ptr<MEComposeSession>& session,
                                                        AnnotationCompletion completion) {
  mainThread().post([self = shared_from_this(), session, completion = std::move(completion)]() mutable {
    if (self->decision != true || !Keychain::loadSession()) {
      completion({});
      return;
    }
    auto run = std::make_shared<AnnotationRun>();
    run->handler = self;
    run->message = session->mailMessage();
    run->recipients = run->message.allRecipientAddresses();
    run->completion = std::move(completion);
    run->step();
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
        } catch (const VelkorError& error) {
          if (error.code() == VelkorError::Code::sessionExpired) Keychain::deleteSession();
          sentence = failureSentence(error);
        } catch (const std::exception& error) {
          sentence = failureSentence(error);
        } catch (...) {
          sentence = failureSentence(std::runtime_error("Unbekannter Fehler"));
        }
        Settings::defaults().set(Settings::kLastResult, sentence);
        completion(nullptr);
      });
}

}  // namespace velkor
