/*
 * Turns one window's filing choice into recipient annotations and into a send that is held back at
 * most for a bounded filing. Annotation runs on the main thread and looks recipients up against
 * the current decision and drafts. A send either completes at once with a journal entry, or copies
 * the message and drafts into a job, files under a deadline, stores a result sentence and only
 * then completes. The panel and its model get weak references to the handler, so it has to be
 * owned by a shared_ptr.
 */
#include "extension/ComposeSessionHandler.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "extension/ContactNames.h"
#include "extension/FilingRecord.h"
#include "extension/OutcomeReport.h"
#include "extension/PanelModel.h"
#include "extension/RecipientLookups.h"
#include "extension/ResultSentence.h"
#include "extension/Settings.h"
#include "extension/WithTimeout.h"
#include "filing/Filer.h"
#include "filing/PlainAddress.h"
#include "platform/async/Job.h"
#include "service/Keychain.h"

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

// The journal's entry of a mail Mail was answered about at once.
void recordNotFiled(const MEMessage& message, std::optional<bool> decision, bool signedIn) {
  using NotFiled = FilingRecord::NotFiled;
  // The order sets priority: a signed-out user is recorded as notSignedIn even when the decision
  // was true. Only false is left for declined, because a signed-in true goes on to be filed.
  const NotFiled reason = !signedIn ? NotFiled::notSignedIn : !decision ? NotFiled::noDecision : NotFiled::declined;
  try {
    FilingRecord::recordNotFiled(message, decision, reason);
  } catch (...) {
    // The mail has gone; only its entry is lost.
  }
}

}  // namespace

void ComposeSessionHandler::annotateAddressesForSession(const std::shared_ptr<MEComposeSession>& session,
                                                        AnnotationCompletion completion) {
  // The captured shared_ptr keeps the handler alive until the lookups have finished. Decision and
  // drafts are read when this runs, not when the annotation was requested.
  mainThread().post([self = shared_from_this(), session, completion = std::move(completion)]() mutable {
    // Comparing the optional with true also catches the undecided state, since an empty optional
    // is unequal to true.
    if (self->decision != true || !Keychain::loadSession()) {
      completion({});
      return;
    }
    const MEMessage message = session->mailMessage();
    const auto ownDomain = senderDomain(message);
    // Shared because the per-recipient callback fills the map and the final callback moves it out.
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
          // Proposals edited in the panel win; otherwise one is made for this check and not
          // stored. A draft whose create flag is off gets no annotation.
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
  const bool signedIn = Keychain::loadSession().has_value();
  if (!signedIn || decision != true) {
    // Copied before completion, which may run code that changes the decision. The mail is released
    // before the journal is written, so a slow write cannot hold it back.
    const auto shown = decision;
    completion(nullptr);
    recordNotFiled(session->mailMessage(), shown, signedIn);
    return;
  }
  MEMessage message = session->mailMessage();
  // Copied now because the message is moved into the job, while the sentence and the report still
  // need the subject.
  const std::string subject = message.subject;
  double limit = filingTimeLimitSeconds;
  if (const auto deadline = session->sendDeadline()) {
    const std::chrono::duration<double> left = *deadline - std::chrono::steady_clock::now();
    // With a limit of 15 s, a deadline 4 s away gives 4; one that passed 2 s ago gives 0, never a
    // negative limit.
    limit = std::min(limit, std::max(left.count(), 0.0));
  }
  // The journal's record of this filing, begun on the job's thread; the
  // time it takes counts against the limit.
  auto record = std::make_shared<std::shared_ptr<FilingRecord>>();
  const auto limitEnds = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  startJob(
      [message = std::move(message), drafts = drafts, limitEnds, record](std::stop_token stop) {
        *record = FilingRecord::begin(message, drafts);
        // Measured again after the record was begun: if that took 2 s of 15, filing gets 13.
        const std::chrono::duration<double> left = limitEnds - std::chrono::steady_clock::now();
        return withTimeout<Outcome>(
            std::max(left.count(), 0.0),
            [&](std::stop_token filingStop) {
              return Filer::shared().file(message, drafts, filingStop, record->get());
            },
            stop);
      },
      [self = weak_from_this(), subject, record, limitEnds,
       completion = std::move(completion)](Result<Outcome> filing) {
        std::string sentence;
        std::exception_ptr failure;
        try {
          // A filing that failed throws from value(), so it ends in the same handler as an error
          // while wording the sentence. On success failure stays null, and the report below
          // receives it that way.
          sentence = resultSentence(subject, filing.value());
        } catch (...) {
          failure = std::current_exception();
          sentence = failedFilingSentence(failure);
        }
        // Mail's send goes on either way; a sentence that could not be stored
        // (a full disk, say) leaves the previous one in place.
        const bool stored = Settings::defaults().set(Settings::kLastResult, sentence);
        // The window may have closed meanwhile, hence the weak pointer; the mail is still
        // released. Setting sendResult before completion lets code run by completion read this
        // mail's own outcome.
        if (auto handler = self.lock(); handler && stored) handler->sendResult = sentence;
        completion(nullptr);
        // The desktop is told within a moment of the limit, so that a host
        // that waits for this send's end (velkor-sendmail's filing child)
        // is not held past its wind-down.
        if (*record) reportOutcome(**record, subject, sentence, failure,
                                   std::chrono::time_point_cast<std::chrono::steady_clock::duration>(limitEnds) +
                                       kNotificationGrace);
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
  // Builds a separate model on each call, so these actions do not share a model object with one
  // obtained earlier.
  return panelModelForSession(session);
}

}  // namespace velkor
