// The filing journal: one SQLite file in the user's state folder that keeps
// an entry for every mail sent through any host, so that history can show
// what reached Velkor and what did not, and refiling can finish what did
// not.
//
// The file is private (0600, in a 0700 folder), in WAL mode, and every
// change is one transaction, so several programs may write at once and a
// kill at any moment leaves the entries before it whole. Writes wait a
// short, bounded time for another writer and then give up: a journal that
// cannot take an entry (a full disk, a locked file) loses the entry, never
// the mail. A file that is not a journal of this user's (damaged, a
// different database, another user's, not a regular file) is refused and
// set aside under a new name beside it, never deleted, and a new journal
// is started. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/JournalEntry.h"

namespace velkor::journal {

class Journal {
 public:
  // How long a write waits for another process's write.
  static constexpr int kBusyWaitMilliseconds = 2000;
  // Entries older than this many days are dropped, unless told otherwise.
  static constexpr int kDefaultRetentionDays = 90;
  // The environment variable in which a host that wrote a mail's entry
  // before handing the mail on names it to the extension that files it.
  static constexpr const char* kHostEntryVariable = "VELKOR_JOURNAL_ENTRY";

  // The journal a user has, one for every host: journal.sqlite in the
  // extension's data folder (platform::defaults::extensionDataDirectory());
  // empty when there is none. The one place that says where it is.
  [[nodiscard]] static std::filesystem::path defaultPath();

  struct Opened {
    std::unique_ptr<Journal> journal;  // null when none could be opened
    // A German sentence for the user when a file was set aside or no
    // journal could be opened; else empty.
    std::string notice;
  };
  // Opens the journal at `path`, making it (and its folder) when missing.
  [[nodiscard]] static Opened open(const std::filesystem::path& path);

  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Adds `entry` (its id is ignored) and drops the entries older than
  // `retentionDays` before its time. The new entry's id, or nothing when it
  // could not be stored.
  [[nodiscard]] std::optional<std::int64_t> add(const Entry& entry, int retentionDays = kDefaultRetentionDays);
  // Replaces what the entry `entry.id` says of its outcome (decision,
  // sentence, open, recipients and contacts; time, subject and host stay);
  // the stored message stays only while the entry is open. Whether it was
  // stored.
  bool update(const Entry& entry);

  [[nodiscard]] std::optional<Entry> entry(std::int64_t id) const;
  // The newest entries first, at most `limit` (0: all); only open ones
  // when `openOnly`. The stored messages are left out.
  [[nodiscard]] std::vector<Entry> entries(bool openOnly = false, std::size_t limit = 0) const;
  // The entries of a Message-ID (with or without its angle brackets),
  // newest first, without their stored messages.
  [[nodiscard]] std::vector<Entry> entriesWithMessageId(const std::string& messageId) const;
  [[nodiscard]] std::size_t openCount() const;

  // Takes the open entry `id` for one filing at a time, for `seconds` from
  // `now` (a claim of a process that was killed runs out by itself):
  // whether it was free and open. Whoever holds it releases it when done.
  [[nodiscard]] bool claim(std::int64_t id, std::int64_t now, std::int64_t seconds);
  bool release(std::int64_t id);

 private:
  struct Impl;
  explicit Journal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velkor::journal
