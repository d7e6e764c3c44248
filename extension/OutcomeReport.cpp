/*
 * Closes a filing: its record is finished first, then a notice is built from the state the record
 * ended in. The notifier is a process-wide pointer that may be set from another thread; while it
 * is null, the record is still finished but nothing is shown.
 */
#include "extension/OutcomeReport.h"

#include <atomic>

#include "extension/ResultSentence.h"
#include "extension/Settings.h"
#include "filing/ShownSubject.h"
#include "journal/RefileProgram.h"
#include "service/Keychain.h"
#include "service/VelkorError.h"

namespace velkor {

namespace {
std::atomic<DesktopNotifier> desktopNotifier{nullptr};
}  // namespace

void setDesktopNotifier(DesktopNotifier notifier) { desktopNotifier.store(notifier); }

std::string failedFilingSentence(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    // Only an expired session is deleted; after other failures the user stays signed in.
    if (isSessionExpired(error)) Keychain::deleteSession();
    return failureSentence(error);
  } catch (...) {
    return failureSentence(std::runtime_error("Unbekannter Fehler"));
  }
}

std::string refileCommand(const FilingRecord& record) {
  // The quotes keep the shell from reading "<id@host>" as redirections or "#12" as a comment.
  return journal::refileProgram() + " refile '" + record.refileKey() + "'";
}

void reportOutcome(FilingRecord& record, std::string_view subject, const std::string& sentence,
                   std::exception_ptr error) {
  try {
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& failure) {
        // The pointer is good only inside this handler, so finish() has to be called here.
        record.finish(sentence, &failure);
      } catch (...) {
        const std::runtime_error unknown("Unbekannter Fehler");
        record.finish(sentence, &unknown);
      }
    } else {
      record.finish(sentence, nullptr);
    }
    // Loaded once, so that the pointer tested is the one called.
    const DesktopNotifier notify = desktopNotifier.load();
    if (notify == nullptr || !Settings::notificationsShown()) return;
    journal::DesktopNotification notification;
    notification.summary = "„" + std::string(shownSubject(subject)) + "“";
    notification.body = sentence;
    // Read after finish(), which decides whether the entry stays open.
    notification.failure = record.open();
    if (notification.failure && record.stored()) {
      notification.body += "\nErneut ablegen: " + refileCommand(record);
    }
    (void)notify(notification);
  } catch (...) {
    // The mail has gone; a record or notice that fails costs only itself.
  }
}

}  // namespace velkor
