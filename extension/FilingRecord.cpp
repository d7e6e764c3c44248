#include "extension/FilingRecord.h"

#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "extension/Settings.h"
#include "filing/PlainAddress.h"
#include "journal/Journal.h"
#include "journal/StoredMessage.h"
#include "platform/http/URLError.h"
#include "service/VelkorError.h"

namespace velkor {

using journal::Journal;
using journal::PostState;
using journal::RecipientState;
using platform::http::URLError;
using platform::mailkit::AddressRef;
using platform::mailkit::MEEmailAddress;
using platform::mailkit::MEMessage;

namespace {

journal::StoredAddress storedAddress(const MEEmailAddress& address) {
  return {address.rawString, address.addressString};
}

std::vector<journal::StoredAddress> storedAddresses(const std::vector<AddressRef>& addresses) {
  std::vector<journal::StoredAddress> stored;
  for (const auto& address : addresses) {
    if (address) stored.push_back(storedAddress(*address));
  }
  return stored;
}

std::vector<AddressRef> addressesFrom(const std::vector<journal::StoredAddress>& stored) {
  std::vector<AddressRef> addresses;
  for (const auto& address : stored) addresses.push_back(platform::mailkit::makeAddress(address.raw, address.address));
  return addresses;
}

// The message as the host handed it over, and the drafts it was sent with:
// what filing it again needs besides its bytes.
std::string storedMessage(const MEMessage& message, const ContactDrafts& drafts) {
  journal::StoredMessage stored;
  if (message.fromAddress) stored.from = storedAddress(*message.fromAddress);
  stored.to = storedAddresses(message.toAddresses);
  stored.cc = storedAddresses(message.ccAddresses);
  stored.bcc = storedAddresses(message.bccAddresses);
  stored.subject = message.subject;
  for (const auto& [address, draft] : drafts) {
    stored.drafts[address] = {draft.create, draft.firstName, draft.lastName, draft.company, draft.isColleague};
  }
  return journal::encoded(stored);
}

bool readStoredMessage(const std::string& text, const std::optional<std::string>& raw, MEMessage& message,
                       ContactDrafts& drafts) {
  const auto stored = journal::decodedStoredMessage(text);
  if (!stored) return false;
  if (stored->from) message.fromAddress = platform::mailkit::makeAddress(stored->from->raw, stored->from->address);
  message.toAddresses = addressesFrom(stored->to);
  message.ccAddresses = addressesFrom(stored->cc);
  message.bccAddresses = addressesFrom(stored->bcc);
  message.subject = stored->subject;
  message.rawData = raw;
  for (const auto& [address, draft] : stored->drafts) {
    drafts[address] = ContactDraft{.create = draft.create,
                                   .firstName = draft.firstName,
                                   .lastName = draft.lastName,
                                   .company = draft.company,
                                   .isColleague = draft.isColleague};
  }
  return true;
}

journal::Entry newEntry(const MEMessage& message) {
  journal::Entry entry;
  entry.time = static_cast<std::int64_t>(std::time(nullptr));
  entry.messageId = journal::messageIdOf(message.rawData.value_or(std::string{}));
  entry.subject = message.subject;
  entry.host = program_invocation_short_name;
  for (const auto& recipient : message.allRecipientAddresses()) {
    if (!recipient) continue;
    if (auto plain = usablePlainAddress(*recipient)) {
      journal::Recipient shown;
      shown.address = *plain;
      entry.recipients.push_back(std::move(shown));
    }
  }
  return entry;
}

std::unique_ptr<Journal> openJournal() { return Journal::open(Journal::defaultPath()).journal; }

// A host that wrote the mail's entry before handing the mail on names it in
// Journal::kHostEntryVariable; the record then finishes that entry rather than
// adding a second one. Its number, or nothing.
std::optional<std::int64_t> entryBegunByHost() {
  const char* text = std::getenv(Journal::kHostEntryVariable);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const long long id = std::strtoll(text, &end, 10);
  if (*end != '\0' || id <= 0) return std::nullopt;
  return id;
}

// Stores a new entry, or the host's entry of the mail (when it is one of
// this program's for the same Message-ID, not yet filed); its number.
std::optional<std::int64_t> store(Journal& journal, journal::Entry& entry) {
  if (const auto begun = entryBegunByHost()) {
    const auto existing = journal.entry(*begun);
    // The host's entry is pending, or open with the mail kept for a filing
    // that might never have begun (this one).
    if (existing && existing->host == entry.host && existing->messageId == entry.messageId &&
        existing->decision != journal::Decision::noFile) {
      entry.id = *begun;
      if (journal.update(entry)) return begun;
    }
  }
  return journal.add(entry, Settings::journalRetentionDays());
}

bool isTimeOut(const std::exception& error) {
  const auto* urlError = dynamic_cast<const URLError*>(&error);
  return urlError != nullptr &&
         (urlError->code() == URLError::Code::timedOut || urlError->code() == URLError::Code::cancelled);
}

// Whether a comment whose post failed with `error` is surely not at the
// contact: the service refused it, or was never reached.
bool surelyNotPosted(const std::exception& error) {
  if (const auto* urlError = dynamic_cast<const URLError*>(&error)) {
    switch (urlError->code()) {
      case URLError::Code::badURL:
      case URLError::Code::cannotFindHost:
      case URLError::Code::cannotConnectToHost:
      case URLError::Code::secureConnectionFailed: return true;
      default: return false;
    }
  }
  if (const auto* velkorError = dynamic_cast<const VelkorError*>(&error)) {
    return velkorError->code() == VelkorError::Code::http || velkorError->code() == VelkorError::Code::sessionExpired;
  }
  return false;
}

// How long a filing holds its entry against refiling: beyond the time limit
// and its wind-down, so that only a killed filing's claim runs out.
constexpr std::int64_t kClaimSeconds = 60;

// What the failing step's recipient and those never reached show.
RecipientState failedState(const std::exception& error, RecipientState stepState) {
  if (isTimeOut(error)) return RecipientState::timedOut;
  if (isSessionExpired(error)) return RecipientState::sessionExpired;
  return stepState;
}

}  // namespace

FilingRecord::FilingRecord(std::unique_ptr<Journal> journal, journal::Entry entry, bool includeUnknown)
    : journal_(std::move(journal)), entry_(std::move(entry)), includeUnknown_(includeUnknown) {}

FilingRecord::~FilingRecord() = default;

void FilingRecord::recordNotFiled(const MEMessage& message, std::optional<bool> decision, NotFiled reason) {
  auto journal = openJournal();
  if (!journal) return;
  const RecipientState state = reason == NotFiled::notSignedIn ? RecipientState::notSignedIn
                               : reason == NotFiled::declined  ? RecipientState::declined
                                                               : RecipientState::noDecision;
  const journal::Entry sketch = newEntry(message);
  std::vector<std::string> addresses;
  for (const auto& recipient : sketch.recipients) addresses.push_back(recipient.address);
  journal::Entry entry = journal::notFiledEntry(
      message.rawData.value_or(std::string{}), message.subject, addresses,
      !decision ? journal::Decision::none : *decision ? journal::Decision::file : journal::Decision::noFile, state);
  // A mail meant to be filed stays open, to be filed once someone signs in.
  entry.open = entry.decision == journal::Decision::file;
  if (entry.open) {
    entry.message = storedMessage(message, {});
    entry.rawMail = message.rawData;
  }
  (void)store(*journal, entry);
}

std::shared_ptr<FilingRecord> FilingRecord::begin(const MEMessage& message, const ContactDrafts& drafts) {
  journal::Entry entry = newEntry(message);
  entry.decision = journal::Decision::file;
  entry.sentence = "Die Ablage läuft.";
  // Open until it is finished: a filing cut short can be filed again.
  entry.open = true;
  entry.message = storedMessage(message, drafts);
  entry.rawMail = message.rawData;
  auto journal = openJournal();
  if (journal) {
    if (auto id = store(*journal, entry)) {
      entry.id = *id;
      // Refiling leaves it alone while this filing runs.
      (void)journal->claim(entry.id, entry.time, kClaimSeconds);
    } else {
      journal.reset();
    }
  }
  // The stored message is not needed again in memory.
  entry.message.reset();
  entry.rawMail.reset();
  return std::make_shared<FilingRecord>(std::move(journal), std::move(entry), false);
}

std::optional<FilingRecord::Resumed> FilingRecord::resume(std::int64_t entryId, bool includeUnknown) {
  auto journal = openJournal();
  if (!journal) return std::nullopt;
  // One filing of an entry at a time: two refilings at once, or one while
  // the send still files, would post twice.
  if (!journal->claim(entryId, static_cast<std::int64_t>(std::time(nullptr)), kClaimSeconds)) return std::nullopt;
  auto entry = journal->entry(entryId);
  if (!entry || !entry->message) {
    (void)journal->release(entryId);
    return std::nullopt;
  }
  Resumed resumed;
  if (!readStoredMessage(*entry->message, entry->rawMail, resumed.message, resumed.drafts)) return std::nullopt;
  entry->message.reset();
  entry->rawMail.reset();
  // The recipients are met again from the start; what the contacts hold stays.
  for (auto& recipient : entry->recipients) {
    recipient.state = RecipientState::pending;
    recipient.error.clear();
  }
  resumed.record = std::make_shared<FilingRecord>(std::move(journal), std::move(*entry), includeUnknown);
  return resumed;
}

journal::Contact* FilingRecord::contact(std::int64_t id) {
  const auto found = std::find_if(entry_.contacts.begin(), entry_.contacts.end(),
                                  [id](const journal::Contact& c) { return c.id == id; });
  return found == entry_.contacts.end() ? nullptr : &*found;
}

void FilingRecord::save() {
  if (journal_) (void)journal_->update(entry_);
}

void FilingRecord::lookingUp(const std::string&) {
  std::lock_guard lock(mutex_);
  if (started_) ++cursor_;
  started_ = true;
  step_ = Step::lookup;
}

void FilingRecord::creating(const std::string&) {
  std::lock_guard lock(mutex_);
  step_ = Step::creation;
}

void FilingRecord::resolved(const std::string&, const std::vector<VelkorContact>& contacts, bool created) {
  std::lock_guard lock(mutex_);
  step_ = Step::none;
  if (cursor_ >= entry_.recipients.size()) return;
  auto& recipient = entry_.recipients[cursor_];
  recipient.contacts.clear();
  for (const auto& found : contacts) {
    recipient.contacts.push_back(found.id);
    if (journal::Contact* known = contact(found.id)) {
      known->created = known->created || created;
      continue;
    }
    entry_.contacts.push_back({.id = found.id, .name = found.fullName, .created = created});
  }
  // Created contacts are on the service now; the record says so at once.
  if (created) {
    ++changes_;
    save();
  }
}

void FilingRecord::leftOut(const std::string&, const ContactDraft& draft) {
  std::lock_guard lock(mutex_);
  step_ = Step::none;
  if (cursor_ >= entry_.recipients.size()) return;
  entry_.recipients[cursor_].contacts.clear();
  entry_.recipients[cursor_].state = draft.isColleague ? RecipientState::colleague : RecipientState::noContact;
}

bool FilingRecord::posting(const VelkorContact& target) {
  std::lock_guard lock(mutex_);
  journal::Contact* known = contact(target.id);
  if (known == nullptr) return true;
  if (known->post == PostState::posted) return false;
  if (known->post == PostState::unknown && !includeUnknown_) return false;
  // Until the service answers, the comment may or may not be there: a kill
  // now leaves it unknown, never posted twice by refiling.
  known->post = PostState::unknown;
  step_ = Step::post;
  postingId_ = target.id;
  save();
  return true;
}

void FilingRecord::posted(const VelkorContact& target) {
  std::lock_guard lock(mutex_);
  step_ = Step::none;
  if (journal::Contact* known = contact(target.id)) known->post = PostState::posted;
  ++changes_;
  save();
}

void FilingRecord::finish(const std::string& sentence, const std::exception* error) {
  std::lock_guard lock(mutex_);
  entry_.sentence = sentence;
  const std::string text = error != nullptr ? error->what() : "";
  if (error != nullptr && step_ == Step::post) {
    if (journal::Contact* inFlight = contact(postingId_); inFlight != nullptr && surelyNotPosted(*error)) {
      inFlight->post = PostState::failed;
    }
    for (auto& recipient : entry_.recipients) {
      const auto& ids = recipient.contacts;
      if (std::find(ids.begin(), ids.end(), postingId_) != ids.end()) recipient.error = text;
    }
  }
  journal::settleRecipients(entry_);
  if (error != nullptr) {
    const bool stepOfRecipient = step_ == Step::lookup || step_ == Step::creation;
    for (std::size_t i = 0; i < entry_.recipients.size(); ++i) {
      auto& recipient = entry_.recipients[i];
      if (stepOfRecipient && i == cursor_) {
        recipient.state =
            failedState(*error, step_ == Step::lookup ? RecipientState::lookupFailed : RecipientState::serviceError);
        recipient.error = text;
      } else if (recipient.state == RecipientState::pending) {
        // The filing never came to it, or ended before its comment.
        recipient.state = failedState(*error, RecipientState::pending);
        if (recipient.error.empty()) recipient.error = text;
      }
    }
  }
  entry_.open = !complete();
  save();
  if (journal_) (void)journal_->release(entry_.id);
}

bool FilingRecord::complete() const {
  for (const auto& recipient : entry_.recipients) {
    switch (recipient.state) {
      case RecipientState::filed:
      case RecipientState::created:
      case RecipientState::colleague:
      case RecipientState::noContact:
      case RecipientState::declined:
      case RecipientState::noDecision: continue;
      default: return false;
    }
  }
  return std::all_of(entry_.contacts.begin(), entry_.contacts.end(),
                     [](const journal::Contact& c) { return c.post == PostState::posted; });
}

Outcome FilingRecord::combined(const Outcome& latest) const {
  std::lock_guard lock(mutex_);
  Outcome whole;
  for (const auto& known : entry_.contacts) {
    if (known.post != PostState::posted) continue;
    whole.filed.push_back({known.id, known.name});
    if (known.created) whole.created.push_back({known.id, known.name});
  }
  whole.unknown = latest.unknown;
  return whole;
}

bool FilingRecord::changed() const {
  std::lock_guard lock(mutex_);
  return changes_ > 0;
}

bool FilingRecord::open() const {
  std::lock_guard lock(mutex_);
  return entry_.open;
}

std::string FilingRecord::uncertainNames() const {
  std::lock_guard lock(mutex_);
  std::string names;
  for (const auto& known : entry_.contacts) {
    if (known.post != PostState::unknown) continue;
    if (!names.empty()) names += ", ";
    names += known.name;
  }
  return names;
}

std::string FilingRecord::subject() const {
  std::lock_guard lock(mutex_);
  return entry_.subject;
}

std::string FilingRecord::refileKey() const {
  std::lock_guard lock(mutex_);
  return entry_.messageId.empty() ? "#" + std::to_string(entry_.id) : entry_.messageId;
}

}  // namespace velkor
