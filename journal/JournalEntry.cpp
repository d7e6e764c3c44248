/*
 * Supplies the display texts and stored names of the journal's enums, reads the Message-ID from a
 * raw mail, and builds and updates entries as plain values without touching the database. An entry
 * starts in notFiledEntry, where one reason sets both the sentence and each recipient's state.
 * Once posts have been tried, settleRecipients derives the recipient states again from the
 * contacts listed in the same entry, so post results must be written there first. It leaves the
 * entry's sentence and open flag as they are.
 */
#include "journal/JournalEntry.h"

#include <errno.h>

#include <algorithm>
#include <ctime>

namespace velkor::journal {

std::string_view describe(RecipientState state) {
  switch (state) {
    case RecipientState::filed: return "abgelegt";
    case RecipientState::created: return "neu angelegt und abgelegt";
    case RecipientState::pending: return "nicht abgelegt (Ablage nicht beendet)";
    case RecipientState::notSignedIn: return "nicht abgelegt (nicht angemeldet)";
    case RecipientState::noDecision: return "nicht abgelegt (keine Entscheidung)";
    case RecipientState::declined: return "nicht abgelegt („Nicht ablegen“)";
    case RecipientState::colleague: return "nicht abgelegt (Kollege, eigene Domain)";
    case RecipientState::noContact: return "nicht abgelegt (kein Kontakt, keiner angelegt)";
    case RecipientState::lookupFailed: return "nicht abgelegt (Suche fehlgeschlagen)";
    case RecipientState::timedOut: return "nicht abgelegt (Zeitüberschreitung)";
    case RecipientState::serviceError: return "nicht abgelegt (Fehler des Dienstes)";
    case RecipientState::sessionExpired: return "nicht abgelegt (Anmeldung abgelaufen)";
    case RecipientState::notSent: return "nicht abgelegt (Mail nicht gesendet)";
  }
  // Reached only for a value outside the enumerators. With no default case in the switch,
  // compilers can warn when a new state has no text here.
  return "";
}

std::string_view describe(Decision decision) {
  switch (decision) {
    case Decision::none: return "keine Entscheidung";
    case Decision::file: return "Ablegen";
    case Decision::noFile: return "Nicht ablegen";
  }
  return "";
}

// These spellings are separate from the German texts above, so display wording can change without
// altering stored names.
std::string_view name(RecipientState state) {
  switch (state) {
    case RecipientState::filed: return "filed";
    case RecipientState::created: return "created";
    case RecipientState::pending: return "pending";
    case RecipientState::notSignedIn: return "notSignedIn";
    case RecipientState::noDecision: return "noDecision";
    case RecipientState::declined: return "declined";
    case RecipientState::colleague: return "colleague";
    case RecipientState::noContact: return "noContact";
    case RecipientState::lookupFailed: return "lookupFailed";
    case RecipientState::timedOut: return "timedOut";
    case RecipientState::serviceError: return "serviceError";
    case RecipientState::sessionExpired: return "sessionExpired";
    case RecipientState::notSent: return "notSent";
  }
  return "";
}

std::string_view name(Decision decision) {
  switch (decision) {
    case Decision::none: return "none";
    case Decision::file: return "file";
    case Decision::noFile: return "noFile";
  }
  return "";
}

std::string_view name(PostState state) {
  switch (state) {
    case PostState::pending: return "pending";
    case PostState::posted: return "posted";
    case PostState::failed: return "failed";
    case PostState::unknown: return "unknown";
  }
  return "";
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// `field` must be given in lower case, since only the line's letters are folded. The size check
// comes first so that reading the colon's position stays in bounds.
bool startsWithFieldName(std::string_view line, std::string_view field) {
  if (line.size() <= field.size() || line[field.size()] != ':') return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char a = line[i] >= 'A' && line[i] <= 'Z' ? static_cast<char>(line[i] - 'A' + 'a') : line[i];
    if (a != field[i]) return false;
  }
  return true;
}

// Cuts the first line off `rest`, without its line ending: "a\r\nb" returns "a" and leaves "b". A
// last line without a newline is returned whole and leaves `rest` empty, which ends the callers'
// loops. The views point into the caller's text.
std::string_view nextLine(std::string_view& rest) {
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string messageIdOf(std::string_view rawMail) {
  std::string_view rest = rawMail;
  while (!rest.empty()) {
    std::string_view line = nextLine(rest);
    // The carriage return is already gone, so this matches a blank line in either line-ending
    // style. Stopping here keeps a Message-ID line in the body, such as one in a forwarded mail,
    // from being taken.
    if (line.empty()) break;  // the end of the header block
    if (!startsWithFieldName(line, "message-id")) continue;
    // sizeof counts the literal's terminating zero, which stands in for the colon: 10 letters plus
    // 1 skips 11 characters. Following lines that begin with a blank continue the value, so
    // "Message-ID:" followed by " <a@b>" still yields "<a@b>".
    std::string value(line.substr(sizeof("message-id")));
    while (!rest.empty() && isBlank(rest.front())) value += " " + std::string(nextLine(rest));
    return trimmed(std::move(value));
  }
  return {};
}

Entry notFiledEntry(std::string_view rawMail, std::string subject, const std::vector<std::string>& addresses,
                    Decision decision, RecipientState reason) {
  Entry entry;
  entry.time = static_cast<std::int64_t>(std::time(nullptr));
  entry.messageId = messageIdOf(rawMail);
  entry.subject = std::move(subject);
  // A glibc global declared in errno.h: the program's name without its directory part.
  entry.host = program_invocation_short_name;
  entry.decision = decision;
  switch (reason) {
    case RecipientState::notSignedIn: entry.sentence = "Nicht abgelegt: niemand war bei Velkor angemeldet."; break;
    case RecipientState::declined: entry.sentence = "Nicht abgelegt: „Nicht ablegen“ gewählt."; break;
    case RecipientState::sessionExpired:
      entry.sentence = "Nicht abgelegt: die Velkor-Anmeldung war abgelaufen.";
      break;
    case RecipientState::notSent: entry.sentence = "Nicht gesendet und nicht abgelegt."; break;
    case RecipientState::pending: entry.sentence = "Die Mail wird gesendet; die Ablage ist nicht beendet."; break;
    default: entry.sentence = "Nicht abgelegt: es war nicht entschieden, ob die Mail abgelegt wird."; break;
  }
  // Contacts stay empty, so settleRecipients would leave these states untouched.
  for (const auto& address : addresses) {
    Recipient recipient;
    recipient.address = address;
    recipient.state = reason;
    entry.recipients.push_back(std::move(recipient));
  }
  return entry;
}

void settleRecipients(Entry& entry) {
  for (auto& recipient : entry.recipients) {
    if (recipient.contacts.empty()) continue;
    bool allPosted = true;
    bool anyUnknown = false;
    bool anyFailed = false;
    bool anyCreated = false;
    for (const auto id : recipient.contacts) {
      const auto contact = std::find_if(entry.contacts.begin(), entry.contacts.end(),
                                        [id](const Contact& c) { return c.id == id; });
      if (contact == entry.contacts.end()) continue;
      allPosted = allPosted && contact->post == PostState::posted;
      anyUnknown = anyUnknown || contact->post == PostState::unknown;
      anyFailed = anyFailed || contact->post == PostState::failed;
      anyCreated = anyCreated || contact->created;
    }
    // The order decides mixed results: one posted, one failed and one unknown give timedOut,
    // because the unknown comment may have arrived. One posted and one pending give pending.
    if (allPosted) {
      recipient.state = anyCreated ? RecipientState::created : RecipientState::filed;
      // An error text left from an earlier attempt no longer applies once everything is posted;
      // the other outcomes keep it.
      recipient.error.clear();
    } else if (anyUnknown) {
      recipient.state = RecipientState::timedOut;
    } else if (anyFailed) {
      recipient.state = RecipientState::serviceError;
    } else {
      recipient.state = RecipientState::pending;
    }
  }
}

}  // namespace velkor::journal
