// The filing journal's commands every host offers on its command line:
// `history` (the last mails and what happened to each recipient, newest
// first; --failed, --json) and `refile` (file a mail again whose filing did
// not complete: by Message-ID, or all of them). A host adds them with one
// JournalCommandLine and runs them after the account commands.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <optional>
#include <string>

#include "hosts/common/loading/ExtensionHost.h"
#include "journal/JournalEntry.h"

namespace platform::mailkit {
struct MEMessage;
}

namespace platform::cli {
class CommandLine;
}

namespace hosts {

struct HistoryRequest {
  bool failedOnly = false;
  bool json = false;
  std::size_t limit = 20;  // 0: all
};
// Prints the journal's entries; 0, or 1 when there is no journal to read.
[[nodiscard]] int printHistory(const HistoryRequest& request);

struct RefileRequest {
  std::optional<std::string> messageId;  // or "#NUMBER"
  bool allFailed = false;
  bool includeUnknown = false;
};
// Files the open entries named again, one sentence each on standard output;
// 0 when each is complete afterwards, else 1.
[[nodiscard]] int refile(ExtensionHost& host, const RefileRequest& request);

// The journal's entry of a mail that a host sends without asking the
// extension: `reason` says why nothing is filed (noDecision, declined,
// notSent), or is pending for a mail about to be handed on, whose filing
// follows (the extension then finishes this entry: see
// Journal::kHostEntryVariable). `decision` is the choice the mail is sent with;
// `replacing` an entry this host began for the mail. The entry's number, or
// nothing when the journal could not take it; a journal file set aside is
// named on standard error. Never throws.
std::optional<std::int64_t> recordSentWithoutFiling(const platform::mailkit::MEMessage& message,
                                                    std::optional<bool> decision,
                                                    velkor::journal::RecipientState reason,
                                                    std::optional<std::int64_t> replacing = std::nullopt);

// The mail of the entry `entry` (begun with recordSentWithoutFiling, pending)
// went out, and its filing follows in another process: the entry becomes
// open with the mail kept, so that a filing that never began (that process
// killed first) can be filed again. Refiling leaves it alone for
// `holdSeconds`, the filing's own time. Whether it was stored. Never throws.
bool keepForRefiling(const platform::mailkit::MEMessage& message, std::int64_t entry, int holdSeconds);
// Ends that hold once the filing process has ended. Never throws.
void releaseRefilingHold(std::int64_t entry);

// Opens the journal before a send, so that a file that is not a journal is
// set aside now and the user told why, in one line on standard error.
// Never throws.
void checkJournal();


class JournalCommandLine {
 public:
  explicit JournalCommandLine(platform::cli::CommandLine& cli);
  // Whether the command line named one of the journal's commands.
  [[nodiscard]] bool given() const;
  // The exit status of the journal command given, or nothing when the
  // command line named another.
  [[nodiscard]] std::optional<int> run(ExtensionHost& host) const;

 private:
  HistoryRequest history_;
  RefileRequest refile_;
  std::string refileKey_;
  const CLI::App* historyCommand_ = nullptr;
  const CLI::App* refileCommand_ = nullptr;
};

}  // namespace hosts
