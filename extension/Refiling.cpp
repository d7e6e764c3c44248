/*
 * Files a recorded mail again in one job: the job reopens the journal entry and runs the Filer
 * under the time limit, and the job's completion turns the result into a sentence, stores and
 * reports it, and answers the caller. Both halves share the reopened record through one heap slot,
 * which is empty when there is nothing to resume.
 */
#include "extension/Refiling.h"

#include <memory>
#include <optional>

#include "extension/FilingRecord.h"
#include "extension/OutcomeReport.h"
#include "extension/ResultSentence.h"
#include "extension/Settings.h"
#include "extension/WithTimeout.h"
#include "filing/Filer.h"
#include "filing/ShownSubject.h"
#include "platform/async/Job.h"
#include "service/Keychain.h"

namespace velkor {

using platform::async::Result;
using platform::async::startJob;
using platform::mailkit::MERefileCompletion;
using platform::mailkit::MERefileRequest;
using platform::mailkit::MERefileResult;

void refileRecordedMessage(const MERefileRequest& request, MERefileCompletion completion, double limitSeconds) {
  if (!Keychain::loadSession()) {
    completion(MERefileResult{.sentence = "Nicht abgelegt: niemand ist bei Velkor angemeldet."});
    return;
  }
  // Shared ownership keeps the record alive from the job's work to its completion, after this
  // function has returned.
  auto resumed = std::make_shared<std::optional<FilingRecord::Resumed>>();
  startJob(
      [request, resumed, limitSeconds](std::stop_token stop) -> std::optional<Outcome> {
        *resumed = FilingRecord::resume(request.entry, request.includeUnknown);
        if (!*resumed) return std::nullopt;
        auto& again = **resumed;
        // Capturing `again` by reference holds because withTimeout awaits the operation even once
        // the limit has passed.
        return withTimeout<Outcome>(
            limitSeconds,
            [&](std::stop_token filingStop) {
              return Filer::shared().file(again.message, again.drafts, filingStop, again.record.get());
            },
            stop);
      },
      [resumed, completion = std::move(completion)](Result<std::optional<Outcome>> filing) {
        if (!*resumed) {
          completion(std::nullopt);
          return;
        }
        FilingRecord& record = *(*resumed)->record;
        const std::string subject = record.subject();
        std::string sentence;
        bool nothingThere = false;
        std::exception_ptr failure;
        try {
          // value() belongs inside the try: a filing's error, a time-out included, surfaces here
          // and becomes the failure sentence.
          const Outcome whole = record.combined(*filing.value());
          nothingThere = whole.filed.empty();
          sentence = resultSentence(subject, whole);
        } catch (...) {
          failure = std::current_exception();
          sentence = failedFilingSentence(failure);
        }
        static_cast<void>(Settings::defaults().set(Settings::kLastResult, sentence));
        reportOutcome(record, subject, sentence, failure);
        // Read only after combined() and reportOutcome() have had the record.
        MERefileResult result{.sentence = sentence, .complete = !record.open(), .changed = record.changed()};
        // The note goes into the answer alone; "lastResult" and the notification already took the
        // sentence without it.
        if (!failure && !result.complete) {
          if (const std::string uncertain = record.uncertainNames(); !uncertain.empty()) {
            const std::string note = "ungewiss, ob angekommen bei: " + uncertain + " (erneut senden mit --include-unknown).";
            result.sentence = nothingThere ? "\u201E" + std::string(shownSubject(subject)) +
                                                 "\u201C: nichts erneut abgelegt; " + note
                                           : result.sentence + " Noch " + note;
          }
        }
        completion(std::move(result));
      });
}

}  // namespace velkor
