/*
 * Renders journal entries as text for a person or as JSON for scripts. Both forms walk an entry's
 * recipients and look up each recipient's contact ids in the entry's own contact list; an id with
 * no contact there is left out. The text form shows local time, the JSON form UTC.
 */
#include "journal/HistoryText.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

namespace velkor::journal {

using nlohmann::json;

namespace {

// Second 0 in UTC gives "1970-01-01T00:00:00Z". The reentrant gmtime_r and localtime_r fill the
// caller's own struct rather than a shared one.
std::string formatted(std::int64_t seconds, bool utc) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (utc) {
    gmtime_r(&time, &parts);
  } else {
    localtime_r(&time, &parts);
  }
  char text[32];
  std::strftime(text, sizeof text, utc ? "%Y-%m-%dT%H:%M:%SZ" : "%d.%m.%Y %H:%M", &parts);
  return text;
}

// The pointer leads into entry.contacts and holds only as long as that list is unchanged.
const Contact* findContact(const Entry& entry, std::int64_t id) {
  const auto found =
      std::find_if(entry.contacts.begin(), entry.contacts.end(), [id](const Contact& c) { return c.id == id; });
  return found == entry.contacts.end() ? nullptr : &*found;
}

// The switch has no default, so a compiler can warn when a new PostState lacks its words.
std::string_view postNote(PostState post) {
  switch (post) {
    case PostState::posted: return " (abgelegt)";
    case PostState::failed: return " (nicht angekommen)";
    case PostState::unknown: return " (ungewiss, ob angekommen)";
    case PostState::pending: return " (nicht versucht)";
  }
  return "";
}

std::string recipientLine(const Entry& entry, const Recipient& recipient) {
  std::string line = "  " + recipient.address + ": " + std::string(describe(recipient.state));
  // For a filed or created recipient the state already says that the mail arrived, so the notes
  // per contact are shown only for the other states, where some contacts may have it and others
  // not.
  const bool done = recipient.state == RecipientState::filed || recipient.state == RecipientState::created;
  std::string names;
  for (const auto id : recipient.contacts) {
    const Contact* contact = findContact(entry, id);
    if (contact == nullptr) continue;
    if (!names.empty()) names += ", ";
    names += contact->name;
    if (!done) names += postNote(contact->post);
  }
  // A recipient with two contacts, one reached and one not, ends in " bei Anna (abgelegt), Bernd
  // (nicht angekommen)".
  if (!names.empty()) line += " bei " + names;
  if (!recipient.error.empty()) line += " – " + recipient.error;
  return line + "\n";
}

std::string shownSubject(const std::string& subject) { return subject.empty() ? "(ohne Betreff)" : subject; }

}  // namespace

std::string summaryLine(const Entry& entry) {
  // An opening quotation mark is taken to mean that the sentence names the mail itself; a second
  // subject in front would repeat it.
  if (entry.sentence.starts_with("„")) return entry.sentence;
  return "„" + shownSubject(entry.subject) + "“: " + entry.sentence;
}

// Entry 12 without a Message-ID gives "#12".
std::string refileKey(const Entry& entry) {
  return entry.messageId.empty() ? "#" + std::to_string(entry.id) : entry.messageId;
}

std::string historyText(const std::vector<Entry>& entries, std::string_view refileCommand) {
  std::string text;
  for (const auto& entry : entries) {
    text += formatted(entry.time, false) + "  " + entry.host + "  „" + shownSubject(entry.subject) + "“  " +
            (entry.messageId.empty() ? "(ohne Message-ID)" : entry.messageId) + "\n";
    text += "  " + entry.sentence + "\n";
    for (const auto& recipient : entry.recipients) text += recipientLine(entry, recipient);
    if (entry.open) {
      // The single quotes matter when the command is pasted into a shell: bare, "<" would redirect
      // input and "#" would start a comment.
      text += "  Offen – erneut ablegen mit: " + std::string(refileCommand) + " '" + refileKey(entry) + "'\n";
    }
  }
  return text;
}

std::string historyJson(const std::vector<Entry>& entries) {
  json all = json::array();
  for (const auto& entry : entries) {
    json recipients = json::array();
    for (const auto& recipient : entry.recipients) {
      json contacts = json::array();
      for (const auto id : recipient.contacts) {
        if (const Contact* contact = findContact(entry, id)) {
          contacts.push_back({{"id", contact->id},
                              {"name", contact->name},
                              {"post", name(contact->post)},
                              {"created", contact->created}});
        }
      }
      recipients.push_back({{"address", recipient.address},
                            {"state", name(recipient.state)},
                            {"error", recipient.error},
                            {"contacts", contacts}});
    }
    all.push_back({{"id", entry.id},
                   {"time", formatted(entry.time, true)},
                   {"messageId", entry.messageId},
                   {"subject", entry.subject},
                   {"host", entry.host},
                   {"decision", name(entry.decision)},
                   {"sentence", entry.sentence},
                   {"open", entry.open},
                   {"recipients", recipients}});
  }
  // Mail text may hold bytes that are not UTF-8. They are replaced by U+FFFD; with the default
  // handler dump would throw.
  return all.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace velkor::journal
