/*
 * Finds contacts by address through a cache shared by the whole process, and files a mail as an
 * HTML comment at each contact found. Filing first settles the contacts of all recipients,
 * creating those whose draft asks for it, and only then builds the comment once and posts it to
 * each target. Service errors are not caught here: they end the filing and reach the caller, while
 * contacts and comments already made remain.
 */
#include "filing/Filer.h"

#include <algorithm>
#include <unordered_set>

#include "filing/PlainAddress.h"
#include "mime/MimeText.h"
#include "platform/text/Text.h"
#include "service/VelkorAPI.h"

namespace velkor {

namespace text = platform::text;
using platform::mailkit::AddressRef;
using platform::mailkit::MEMessage;

namespace {

// Message text entering the HTML: "&" first, so that the entities made by
// the later replacements are not escaped again. The apostrophe stays.
// Appends runs of plain bytes at once; only the four characters are replaced.
void appendEscaped(std::string& out, std::string_view text) {
  // Marks the first byte not yet copied. For "a<b" the run "a" is copied, then the entity, and the
  // "b" follows after the loop.
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      // Continues the for loop, so a plain byte just lengthens the run. Testing single bytes suits
      // UTF-8, where no byte of a longer character equals one of these four.
      default: continue;
    }
    out.append(text.data() + runStart, i - runStart);
    out.append(entity);
    runStart = i + 1;
  }
  out.append(text.data() + runStart, text.size() - runStart);
}

void appendList(std::string& out, const std::vector<AddressRef>& addresses) {
  std::string joined;
  bool first = true;
  for (const auto& address : addresses) {
    if (!address) continue;
    if (!first) joined += ", ";
    joined += address->rawString;
    first = false;
  }
  appendEscaped(out, joined);
}

// Only white space (spaces, tabs, the other horizontal spaces), or nothing.
bool isBlank(std::string_view line) {
  for (char c : line) {
    if (c == ' ' || c == '\t') continue;
    if (static_cast<unsigned char>(c) < 0x80) return false;
    // A byte from 0x80 up may belong to a no-break space or to a letter, which one byte cannot
    // tell, so the whole line is judged by the text library.
    return text::trimmingWhitespace(line).empty();
  }
  return true;
}

// Lines are split at "\n" alone, so text with "\r\n" endings leaves a "\r" at the end of each
// line.
std::string_view withoutCarriageReturns(std::string_view line) {
  while (!line.empty() && line.front() == '\r') line.remove_prefix(1);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

Filer& Filer::shared() {
  static Filer instance(VelkorAPI::shared());
  return instance;
}

Filer::Filer(VelkorAPI& api) : api_(api) {}

std::vector<VelkorContact> Filer::contactsFor(const std::string& plainAddress, std::stop_token stop) {
  {
    // The lock covers only the cache and not the service call below, so a slow lookup does not
    // block other threads. Two threads missing the same address may both ask; the later store
    // wins.
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(plainAddress); it != cache_.end()) return it->second;
  }
  auto contacts = api_.contactsForAddress(plainAddress, stop);
  // An empty list is cached too, while a failed lookup throws before this and is asked again next
  // time.
  store(plainAddress, contacts);
  return contacts;
}

void Filer::store(const std::string& plainAddress, std::vector<VelkorContact> contacts) {
  std::lock_guard lock(mutex_);
  cache_[plainAddress] = std::move(contacts);
}

void Filer::clearCache() {
  std::lock_guard lock(mutex_);
  cache_.clear();
}

Outcome Filer::file(const MEMessage& message, const ContactDrafts& drafts, std::stop_token stop) {
  const auto ownDomain = senderDomain(message);
  std::vector<VelkorContact> targets;
  std::unordered_set<std::int64_t> seen;
  Outcome outcome;

  for (const auto& recipient : message.allRecipientAddresses()) {
    if (!recipient) continue;
    const auto plain = usablePlainAddress(*recipient);
    if (!plain) continue;
    auto contacts = contactsFor(*plain, stop);
    if (contacts.empty()) {
      const auto stored = drafts.find(*plain);
      const ContactDraft draft = stored != drafts.end() ? stored->second : ContactDraft::make(*recipient, ownDomain);
      if (!draft.create) {
        outcome.unknown.push_back(*plain);
        continue;
      }
      VelkorContact created =
          api_.createContact(*plain, NewContact{draft.firstName, draft.lastName, draft.company}, stop);
      // Replaces the empty list the lookup has just cached. Without it, the same address appearing
      // again in To and Cc would create a second contact.
      store(*plain, {created});
      outcome.created.push_back(created);
      contacts = {created};
    }
    for (auto& contact : contacts) {
      // Two recipients can lead to the same contact. The insert succeeds only for a new id, so
      // each contact gets one comment, in order of first appearance.
      if (seen.insert(contact.id).second) targets.push_back(std::move(contact));
    }
  }

  if (targets.empty()) return outcome;

  const std::string comment = commentText(message);
  for (const auto& contact : targets) {
    (void)api_.createComment(contact.id, comment, stop);
    // Reached only after the service call returned without an error, so the list names contacts
    // that have their comment.
    outcome.filed.push_back(contact);
  }
  return outcome;
}

std::string Filer::commentText(const MEMessage& message) {
  const std::string_view subject = message.subject.empty() ? std::string_view("(ohne Betreff)") : message.subject;
  std::string html = "<p><strong>E-Mail gesendet: ";
  appendEscaped(html, subject);
  html += "</strong></p><p>Von: ";
  if (message.fromAddress) appendEscaped(html, message.fromAddress->rawString);
  if (!message.toAddresses.empty()) {
    html += "<br>An: ";
    appendList(html, message.toAddresses);
  }
  if (!message.ccAddresses.empty()) {
    html += "<br>Kopie: ";
    appendList(html, message.ccAddresses);
  }
  html += "</p><p><br></p>";

  // Without raw data the comment consists of the header lines alone.
  if (!message.rawData) return html;

  MimeText mime = MimeText::extract(*message.rawData);
  const std::string body = MimeText::bodyText(mime);
  // The decoded parts are not needed any more; a large body is then built
  // into the comment with only its own bytes in memory.
  mime.plain.reset();
  mime.html.reset();
  if (!body.empty()) {
    // Each line gains at most "<p><br></p>"; escaping may add more.
    const auto lines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1;
    // The 11 is the length of "<p><br></p>". A body of 3200 bytes in 40 lines reserves 3200 + 440
    // + 100 + 256 = 3996 bytes beyond the header, which avoids repeated regrowth.
    html.reserve(html.size() + body.size() + lines * 11 + body.size() / 32 + 256);
    std::string_view rest = body;
    for (;;) {
      const auto end = rest.find('\n');
      // On the last line `end` is npos and substr takes all that is left, so text without a final
      // newline needs no case of its own.
      const std::string_view line = withoutCarriageReturns(rest.substr(0, end));
      if (isBlank(line)) {
        html += "<p><br></p>";
      } else {
        html += "<p>";
        appendEscaped(html, line);
        html += "</p>";
      }
      // Checked after the line is written, so a body ending in a newline gets a closing blank
      // paragraph: "a\n" gives "<p>a</p><p><br></p>".
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }

  // The attachment names are still there, since only the two text parts were reset above.
  if (!mime.attachments.empty()) {
    html += "<p><br></p><p>Anhänge: ";
    appendEscaped(html, text::joined(mime.attachments, ", "));
    html += "</p>";
  }
  return html;
}

}  // namespace velkor
