/*
 * Words the outcome of a filing, or the error that stopped it, as German text for the user. A
 * success names the contacts and adds the optional parts only when their lists hold something;
 * both failure forms say that the mail was sent.
 */
#include "extension/ResultSentence.h"

#include "extension/ContactNames.h"
#include "filing/ShownSubject.h"
#include "platform/http/LocalizedDescription.h"
#include "platform/text/Text.h"
#include "service/VelkorError.h"

namespace velkor {

std::string resultSentence(std::string_view subject, const Outcome& outcome) {
  const std::string quoted = "\u201E" + std::string(shownSubject(subject)) + "\u201C";
  // Filer::file files at the contacts it creates as well, so an empty filed list leaves no created
  // contact to mention.
  if (outcome.filed.empty()) return quoted + ": kein Empfänger ist Kontakt in Velkor, nichts abgelegt.";

  std::string sentence = quoted + " abgelegt bei: " + joinedFullNames(outcome.filed);
  if (!outcome.created.empty()) sentence += " (neu angelegt: " + joinedFullNames(outcome.created) + ")";
  if (!outcome.unknown.empty()) {
    sentence += "; nicht abgelegt: " + platform::text::joined(outcome.unknown, ", ");
  }
  return sentence;
}

std::string failureSentence(const std::exception& error) {
  if (isSessionExpired(error)) {
    return "Nicht abgelegt: die Velkor-Anmeldung war abgelaufen. Bitte neu anmelden. Die Mail wurde gesendet.";
  }
  return "Ablage in Velkor fehlgeschlagen (" + platform::localizedDescription(error) +
         "). Die Mail wurde trotzdem gesendet.";
}

}  // namespace velkor
