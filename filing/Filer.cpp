#include "filing/Filer.h"

#include <unordered_set>

#include "filing/PlainAddress.h"
#include "mime/MimeText.h"
#include "platform/http/URLError.h"
#include "platform/text/Text.h"
#include "service/VelkorAPI.h"

namespace velkor {

namespace text = platform::text;
using platform::mailkit::AddressRef;
using platform::mailkit::MEMessage;

namespace {

// A filing that has been told to stop makes no further request.
void throwIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw platform::http::URLError(platform::http::URLError::Code::cancelled);
}

// Message text entering the HTML: "&" first, so that the entities made by
// the later replacements are not escaped again. The apostrophe stays.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string list(const std::vector<AddressRef>& addresses) {
  std::string joined;
  bool first = true;
  for (const auto& address : addresses) {
    if (!address) continue;
    if (!first) joined += ", ";
    joined += address->rawString;
    first = false;
  }
  return escaped(joined);
}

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
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(plainAddress); it != cache_.end()) return it->second;
  }
  throwIfStopped(stop);
  auto contacts = api_.contactsForAddress(plainAddress, stop);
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
      throwIfStopped(stop);
      VelkorContact created = api_.createContact(*plain, draft, stop);
      store(*plain, {created});
      outcome.created.push_back(created);
      contacts = {created};
    }
    for (auto& contact : contacts) {
      if (seen.insert(contact.id).second) targets.push_back(std::move(contact));
    }
  }

  if (targets.empty()) return outcome;

  const std::string comment = commentText(message);
  for (const auto& contact : targets) {
    throwIfStopped(stop);
    (void)api_.createComment(contact.id, comment, stop);
    outcome.filed.push_back(contact);
  }
  return outcome;
}

std::string Filer::commentText(const MEMessage& message) {
  const std::string_view subject = message.subject.empty() ? std::string_view("(ohne Betreff)") : message.subject;
  std::string html = "<p><strong>E-Mail gesendet: " + escaped(subject) + "</strong></p>";

  html += "<p>Von: " + escaped(message.fromAddress ? message.fromAddress->rawString : std::string());
  if (!message.toAddresses.empty()) html += "<br>An: " + list(message.toAddresses);
  if (!message.ccAddresses.empty()) html += "<br>Kopie: " + list(message.ccAddresses);
  html += "</p><p><br></p>";

  if (!message.rawData) return html;

  const MimeText mime = MimeText::extract(*message.rawData);
  const std::string body = MimeText::bodyText(mime);
  if (!body.empty()) {
    for (std::string_view line : text::split(body, "\n", /*keepEmpty=*/true)) {
      line = withoutCarriageReturns(line);
      if (text::trimmingWhitespace(line).empty()) {
        html += "<p><br></p>";
      } else {
        html += "<p>" + escaped(line) + "</p>";
      }
    }
  }

  if (!mime.attachments.empty()) {
    std::string names;
    for (std::size_t i = 0; i < mime.attachments.size(); ++i) {
      if (i > 0) names += ", ";
      names += mime.attachments[i];
    }
    html += "<p><br></p><p>Anhänge: " + escaped(names) + "</p>";
  }
  return html;
}

}  // namespace velkor
