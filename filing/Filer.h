// The one process-wide filing service: which Velkor contacts belong to a
// mail address (from a cache all compose windows share), and the filing of a
// sent message as a comment on each of them.
//
// The Filer is a monitor. One mutex guards the cache; it is never held while
// an operation waits for the service, so operations interleave at their
// waits but never run their cache steps at the same time. Two lookups of the
// same uncached address may therefore both ask the service (the later store
// wins), and a clearCache during a filing empties the cache under it while
// the filing goes on with the lists it already holds.
#pragma once

#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "filing/ContactDraft.h"
#include "filing/FilingObserver.h"
#include "filing/Outcome.h"
#include "platform/mailkit/MEMessage.h"
#include "service/VelkorContact.h"

namespace velkor {

class VelkorAPI;

class Filer {
 public:
  // The one instance, on VelkorAPI::shared(); made on first use.
  [[nodiscard]] static Filer& shared();

  // A Filer on its own client (tests).
  explicit Filer(VelkorAPI& api);
  Filer(const Filer&) = delete;
  Filer& operator=(const Filer&) = delete;

  // The contacts whose mail address is `plainAddress`, in ascending id order,
  // possibly none. Answered from the cache when it holds the address;
  // otherwise looked up and cached, an empty answer too. A failed lookup
  // throws the lookup's error and caches nothing.
  [[nodiscard]] std::vector<VelkorContact> contactsFor(const std::string& plainAddress, std::stop_token stop = {});

  // Forgets every cached lookup (after sign-in and at sign-out).
  void clearCache();

  // Files `message`: resolves every recipient, creates the contacts whose
  // draft (from `drafts`, else one made by the draft rule) is marked for
  // creation, and posts one comment to each distinct contact, in the order
  // first met. The first failing service call ends the filing with its
  // error; what was done before it stays done. `observer`, when given,
  // hears of every step (and may skip a contact that holds the comment).
  [[nodiscard]] Outcome file(const platform::mailkit::MEMessage& message, const ContactDrafts& drafts,
                             std::stop_token stop = {}, FilingObserver* observer = nullptr);

  // The HTML comment that files `message`: the subject as title, a header
  // paragraph (sender, To, Cc), the body line by line and the attachment
  // names. Never fails; parts the message lacks are left out.
  [[nodiscard]] static std::string commentText(const platform::mailkit::MEMessage& message);

 private:
  void store(const std::string& plainAddress, std::vector<VelkorContact> contacts);

  VelkorAPI& api_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<VelkorContact>> cache_;
};

}  // namespace velkor
