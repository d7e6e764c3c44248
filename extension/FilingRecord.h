// The journal entry of one sent mail, written where its outcome becomes
// known: when Mail is answered at once (nothing to file), and during a
// filing, step by step, so that a mail whose filing is cut short (a kill, a
// crash) is still in the journal and can be filed again. Refiling picks an
// open entry up again and finishes it.
//
// The record never changes what the filing does and never fails it: a
// journal that cannot be opened or written loses the entry, not the mail.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "filing/ContactDraft.h"
#include "filing/FilingObserver.h"
#include "filing/Outcome.h"
#include "journal/JournalEntry.h"
#include "platform/mailkit/MEMessage.h"

namespace velkor::journal {
class Journal;
}

namespace velkor {

class FilingRecord final : public FilingObserver {
 public:
  // Why nothing was filed, for a mail Mail was answered about at once.
  enum class NotFiled { notSignedIn, noDecision, declined };

  // Writes the entry of a mail sent without filing.
  static void recordNotFiled(const platform::mailkit::MEMessage& message, std::optional<bool> decision,
                             NotFiled reason);

  // Starts the entry of a mail about to be filed, with the message kept.
  [[nodiscard]] static std::shared_ptr<FilingRecord> begin(const platform::mailkit::MEMessage& message,
                                                           const ContactDrafts& drafts);

  // What refiling an entry needs: its record, the message and drafts it
  // was sent with. Nothing when the entry is missing or holds no message.
  struct Resumed {
    std::shared_ptr<FilingRecord> record;
    platform::mailkit::MEMessage message;
    ContactDrafts drafts;
  };
  // `includeUnknown`: post again where a post ended in a time-out.
  [[nodiscard]] static std::optional<Resumed> resume(std::int64_t entryId, bool includeUnknown);

  // Ends the record with the outcome sentence and the error the filing
  // failed with, or null. The entry stays open unless every recipient with
  // contacts got the comment at each of them.
  void finish(const std::string& sentence, const std::exception* error);

  // The whole mail's outcome so far: every contact that holds the comment,
  // those created for it, and `unknown` as the last filing found it.
  [[nodiscard]] Outcome combined(const Outcome& latest) const;
  // Whether the entry holds no more work.
  [[nodiscard]] bool complete() const;
  // How refiling names this mail ("<id@host>" or "#12").
  [[nodiscard]] std::string refileKey() const;
  [[nodiscard]] bool stored() const { return journal_ != nullptr; }
  // Whether this filing posted a comment or created a contact.
  [[nodiscard]] bool changed() const;
  [[nodiscard]] bool open() const;
  // The names of the contacts whose post ended in a time-out, joined by ", ".
  [[nodiscard]] std::string uncertainNames() const;
  [[nodiscard]] std::string subject() const;

  void lookingUp(const std::string& plainAddress) override;
  void creating(const std::string& plainAddress) override;
  void resolved(const std::string& plainAddress, const std::vector<VelkorContact>& contacts, bool created) override;
  void leftOut(const std::string& plainAddress, const ContactDraft& draft) override;
  bool posting(const VelkorContact& contact) override;
  void posted(const VelkorContact& contact) override;

  FilingRecord(std::unique_ptr<journal::Journal> journal, journal::Entry entry, bool includeUnknown);
  ~FilingRecord() override;

 private:
  enum class Step { none, lookup, creation, post };
  void save();
  journal::Contact* contact(std::int64_t id);

  std::unique_ptr<journal::Journal> journal_;
  mutable std::mutex mutex_;
  journal::Entry entry_;
  bool includeUnknown_ = false;
  // The recipient the filing is at (index into entry_.recipients) and the
  // step it waits for; a failure belongs to that step.
  std::size_t cursor_ = 0;
  bool started_ = false;
  Step step_ = Step::none;
  std::int64_t postingId_ = 0;
  int changes_ = 0;
};

}  // namespace velkor
