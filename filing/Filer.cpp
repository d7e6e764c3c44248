#include "filing/Filer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "filing/PlainAddress.h"
#include "filing/ShownSubject.h"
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

// The bytes of a word equal to `byte`, as the high bit of each (exact: no
// carry crosses from one byte into the next).
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
std::uint64_t bytesEqual(std::uint64_t word, char byte) {
  const std::uint64_t x = word ^ (0x0101010101010101ULL * static_cast<unsigned char>(byte));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// At most the bytes that text takes as paragraphs: each line gains at most
// "<p><br></p>" (a blank line is that alone) and each escaped character its
// entity's extra bytes. Counted eight bytes at a time.
std::size_t escapedLinesBound(std::string_view text) {
  std::size_t bound = text.size() + 11;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // Each byte of `extra` is the extra bytes of its character (at most
    // 11, so the eight together fit in one byte).
    const std::uint64_t extra = (bytesEqual(word, '\n') >> 7) * 11 + (bytesEqual(word, '&') >> 7) * 4 +
                                (bytesEqual(word, '"') >> 7) * 5 +
                                ((bytesEqual(word, '<') | bytesEqual(word, '>')) >> 7) * 3;
    bound += static_cast<std::size_t>((extra * 0x0101010101010101ULL) >> 56);
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    bound += c == '\n' ? 11 : c == '&' ? 4 : c == '"' ? 5 : c == '<' || c == '>' ? 3 : 0;
  }
  return bound;
}

constexpr std::string_view kAttachmentsLabel = "<p><br></p><p>Anhänge: ";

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

Outcome Filer::file(const MEMessage& message, const ContactDrafts& drafts, std::stop_token stop,
                    FilingObserver* observer) {
  FilingObserver silent;
  FilingObserver& watch = observer != nullptr ? *observer : silent;
  const auto ownDomain = senderDomain(message);
  std::vector<VelkorContact> targets;
  std::unordered_set<std::int64_t> seen;
  Outcome outcome;

  for (const auto& recipient : message.allRecipientAddresses()) {
    if (!recipient) continue;
    const auto plain = usablePlainAddress(*recipient);
    if (!plain) continue;
    watch.lookingUp(*plain);
    auto contacts = contactsFor(*plain, stop);
    bool made = false;
    if (contacts.empty()) {
      const auto stored = drafts.find(*plain);
      const ContactDraft draft = stored != drafts.end() ? stored->second : ContactDraft::make(*recipient, ownDomain);
      if (!draft.create) {
        watch.leftOut(*plain, draft);
        outcome.unknown.push_back(*plain);
        continue;
      }
      watch.creating(*plain);
      VelkorContact created =
          api_.createContact(*plain, NewContact{draft.firstName, draft.lastName, draft.company}, stop);
      store(*plain, {created});
      outcome.created.push_back(created);
      contacts = {created};
      made = true;
    }
    watch.resolved(*plain, contacts, made);
    for (auto& contact : contacts) {
      if (seen.insert(contact.id).second) targets.push_back(std::move(contact));
    }
  }

  if (targets.empty()) return outcome;

  const std::string comment = commentText(message);
  for (const auto& contact : targets) {
    if (!watch.posting(contact)) continue;
    (void)api_.createComment(contact.id, comment, stop);
    watch.posted(contact);
    outcome.filed.push_back(contact);
  }
  return outcome;
}

std::string Filer::commentText(const MEMessage& message) {
  std::string html = "<p><strong>E-Mail gesendet: ";
  appendEscaped(html, shownSubject(message.subject));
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

  if (!message.rawData) return html;

  MimeText mime = MimeText::extract(*message.rawData);
  const std::vector<std::string> attachments = std::move(mime.attachments);
  // The body takes over the decoded part's buffer, and the comment is
  // reserved at its final bound once, so that a large body costs two
  // buffers, each allocated once.
  const std::string body = MimeText::bodyText(std::move(mime));
  const std::string attachmentList = text::joined(attachments, ", ");
  html.reserve(html.size() + (body.empty() ? 0 : escapedLinesBound(body)) +
               (attachments.empty() ? 0 : kAttachmentsLabel.size() + escapedLinesBound(attachmentList)));
  if (!body.empty()) {
    std::string_view rest = body;
    for (;;) {
      const auto end = rest.find('\n');
      const std::string_view line = withoutCarriageReturns(rest.substr(0, end));
      if (isBlank(line)) {
        html += "<p><br></p>";
      } else {
        html += "<p>";
        appendEscaped(html, line);
        html += "</p>";
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }

  if (!attachments.empty()) {
    html += kAttachmentsLabel;
    appendEscaped(html, attachmentList);
    html += "</p>";
  }
  return html;
}

}  // namespace velkor
