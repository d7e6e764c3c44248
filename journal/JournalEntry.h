// One entry of the filing journal: a mail that was sent through a host, the
// filing decision it was sent with, the outcome sentence and, per recipient,
// what happened to it. Plain values; the journal stores and reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::journal {

// The compose window's choice when the mail was sent.
enum class Decision { none, file, noFile };

// What happened to one recipient.
enum class RecipientState {
  filed,           // the comment reached each of its contacts
  created,         // a contact was made for it, and the comment went there
  pending,         // the filing ended (or was ended) before it came to it
  notSignedIn,     // nobody was signed in
  noDecision,      // the mail was sent without a choice
  declined,        // "Nicht ablegen"
  colleague,       // in the sender's own domain, no contact, none made
  noContact,       // no contact, and none to be made
  lookupFailed,    // its contacts could not be looked up
  timedOut,        // the time limit ran out, or a post's arrival is unknown
  serviceError,    // the service refused a step (creation or comment)
  sessionExpired,  // the sign-in had expired
  notSent,         // the mail did not go out, so it was not filed
};

// Whether a contact holds the mail's comment.
enum class PostState {
  pending,  // not tried yet
  posted,   // the service took it
  failed,   // the service refused it or was not reached: not there
  unknown,  // the post ended in a time-out: it may have arrived
};

struct Contact {
  std::int64_t id = 0;
  std::string name;
  PostState post = PostState::pending;
  bool created = false;  // made by this mail's filing
  bool operator==(const Contact&) const = default;
};

struct Recipient {
  // The plain address (the raw text when the recipient has none).
  std::string address;
  RecipientState state = RecipientState::pending;
  // The ids of its contacts (see Entry::contacts).
  std::vector<std::int64_t> contacts;
  // The service's message for a failed step, else empty.
  std::string error;
  bool operator==(const Recipient&) const = default;
};

struct Entry {
  std::int64_t id = 0;    // given by the journal
  std::int64_t time = 0;  // seconds since the epoch, when the mail was sent
  std::string messageId;  // as in the header, with its angle brackets; may be empty
  std::string subject;
  std::string host;  // the program the mail was sent through
  Decision decision = Decision::none;
  std::string sentence;
  // Filing was chosen and did not complete: the mail can be filed again.
  bool open = false;
  std::vector<Recipient> recipients;
  // The contacts the comment is for, in posting order, each once.
  std::vector<Contact> contacts;
  // What filing it again needs, kept only while the entry is open: the
  // message as the host handed it over (opaque to the journal) and its bytes.
  std::optional<std::string> message;
  std::optional<std::string> rawMail;
  bool operator==(const Entry&) const = default;
};

// The German words for a state, as history shows them.
[[nodiscard]] std::string_view describe(RecipientState state);
[[nodiscard]] std::string_view describe(Decision decision);

// The stable names the journal and the JSON form use ("filed", "noFile").
[[nodiscard]] std::string_view name(RecipientState state);
[[nodiscard]] std::string_view name(Decision decision);
[[nodiscard]] std::string_view name(PostState state);

// The Message-ID of a mail's header block (unfolded, trimmed; the first
// one), or empty text when it has none. Never fails.
[[nodiscard]] std::string messageIdOf(std::string_view rawMail);

// The entry of a mail sent now by this program without a filing, for the
// plain addresses of its recipients: `reason` is notSignedIn, noDecision,
// declined, sessionExpired, notSent or pending, and gives every recipient's state and the
// sentence (pending: a mail being handed on, not yet filed). Not open; a caller that keeps the mail for later sets that.
[[nodiscard]] Entry notFiledEntry(std::string_view rawMail, std::string subject,
                                  const std::vector<std::string>& addresses, Decision decision,
                                  RecipientState reason);

// Sets the state of every recipient with contacts from its contacts' posts:
// all posted gives filed (created when one of them was made by this filing),
// any unknown timedOut, any failed serviceError (with the error kept),
// otherwise pending. Recipients without contacts keep their state.
void settleRecipients(Entry& entry);

}  // namespace velkor::journal
