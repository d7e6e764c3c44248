/*
 * Reads and writes the filing journal for a host: it lists past mails, files unfinished ones again
 * through the extension, and keeps entries for mails being sent. The functions open the journal
 * afresh and share no state besides it. The two commands end with status 1 when it cannot be
 * opened, while the functions used around sending swallow exceptions, so that trouble with the
 * journal does not stop a mail. keepForRefiling needs an entry that already exists; it stores the
 * mail there and claims it, and releaseRefilingHold gives the claim back.
 */
#include "hosts/common/cli/JournalCommands.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>

#include "journal/HistoryText.h"
#include "journal/Journal.h"
#include "journal/RefileProgram.h"
#include "journal/StoredMessage.h"
#include "platform/cli/CommandLine.h"
#include "platform/text/Text.h"

namespace hosts {

using platform::cli::printError;
using platform::cli::programName;
using velkor::journal::Entry;
using velkor::journal::Journal;
using velkor::journal::RecipientState;

namespace {

// A notice can come with a journal that did open, so it is no sign of failure by itself; callers
// test the pointer.
std::unique_ptr<Journal> openJournal() {
  auto opened = Journal::open(Journal::defaultPath());
  if (!opened.notice.empty()) printError(opened.notice);
  return std::move(opened.journal);
}

// "#12" is an entry number; "#" and "#a1" are not and are looked up as Message-IDs. Because only
// digits pass, the std::stoll in entriesToRefile meets nothing it cannot parse.
bool isEntryNumber(const std::string& key) {
  return key.size() > 1 && key.front() == '#' &&
         std::all_of(key.begin() + 1, key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The open entries `request` names, oldest first; an error line and
// nothing when a named mail is not in the journal.
std::optional<std::vector<Entry>> entriesToRefile(const Journal& journal, const RefileRequest& request) {
  std::vector<Entry> chosen;
  // With allFailed the messageId is not looked at. Otherwise it must be set, since it is
  // dereferenced without a test; JournalCommandLine::run sees to that.
  if (request.allFailed) {
    chosen = journal.entries(true);
  } else if (isEntryNumber(*request.messageId)) {
    auto entry = journal.entry(std::stoll(request.messageId->substr(1)));
    if (!entry) {
      printError("Kein Eintrag " + *request.messageId + " im Ablageprotokoll.");
      return std::nullopt;
    }
    // An entry that is already complete leaves the list empty, which refile reports as nothing to
    // do with status 0. An unknown number gives no list at all and status 1.
    if (entry->open) chosen.push_back(std::move(*entry));
  } else {
    const auto found = journal.entriesWithMessageId(*request.messageId);
    if (found.empty()) {
      printError("Keine Mail mit der Message-ID " + *request.messageId + " im Ablageprotokoll (siehe " +
                 programName() + " history).");
      return std::nullopt;
    }
    for (const auto& entry : found) {
      if (entry.open) chosen.push_back(entry);
    }
  }
  // The journal answers with the newest first. Entries 9, 7, 4 become 4, 7, 9, so the mails are
  // filed in the order they were recorded.
  std::reverse(chosen.begin(), chosen.end());
  return chosen;
}

}  // namespace

int printHistory(const HistoryRequest& request) {
  const auto journal = openJournal();
  if (!journal) return 1;
  const auto entries = journal->entries(request.failedOnly, request.limit);
  // Comes before the test for an empty list, so that a script does not get the German sentence in
  // place of JSON.
  if (request.json) {
    std::cout << velkor::journal::historyJson(entries);
    return 0;
  }
  if (entries.empty()) {
    std::cout << (request.failedOnly ? "Keine offenen Ablagen: jede Mail ist in Velkor angekommen.\n"
                                     : "Noch keine Mail im Ablageprotokoll.\n");
    return 0;
  }
  // Commands a person can type: this program's name, or mailhost's where
  // the PATH does not find this one.
  const std::string program = velkor::journal::refileProgram(programName());
  std::cout << velkor::journal::historyText(entries, program + " refile");
  if (!request.failedOnly) {
    // The count takes no limit, so it also points to open filings too old for the list above. With
    // --failed the list itself consists of them.
    if (const std::size_t open = journal->openCount(); open > 0) {
      std::cout << "Offene Ablagen: " << open << " (" << program << " history --failed, " << program
                << " refile --all-failed)\n";
    }
  }
  return 0;
}

int refile(ExtensionHost& host, const RefileRequest& request) {
  const auto journal = openJournal();
  if (!journal) return 1;
  const auto chosen = entriesToRefile(*journal, request);
  if (!chosen) return 1;
  if (chosen->empty()) {
    std::cout << (request.allFailed ? "Keine offenen Ablagen: nichts abzulegen.\n"
                                    : "Diese Mail ist vollständig abgelegt: nichts abzulegen.\n");
    return 0;
  }
  // Once 1, it stays 1, but the loop goes on: if the second of three mails cannot be filed, the
  // third is still tried.
  int status = 0;
  for (const auto& entry : *chosen) {
    // The outer optional tells whether the callback has run, the inner one is the answer, which
    // may itself be nothing. The callback shares ownership, so its target still exists if it is
    // called after an exception has left this function.
    auto answer = std::make_shared<std::optional<std::optional<platform::mailkit::MERefileResult>>>();
    host.extension().refileRecordedMessage({.entry = entry.id, .includeUnknown = request.includeUnknown},
                                           [answer](auto result) { *answer = std::move(result); });
    host.waitFor([&] { return answer->has_value(); });
    const auto& result = **answer;
    if (!result) {
      printError("„" + entry.subject + "“ (" + velkor::journal::refileKey(entry) +
                 ") wird gerade abgelegt, oder die Mail selbst ist nicht gespeichert; nichts erneut abgelegt.");
      status = 1;
      continue;
    }
    std::cout << result->sentence << "\n";
    if (!result->complete) status = 1;
  }
  return status;
}

std::optional<std::int64_t> recordSentWithoutFiling(const platform::mailkit::MEMessage& message,
                                                    std::optional<bool> decision, RecipientState reason,
                                                    std::optional<std::int64_t> replacing) {
  try {
    auto journal = openJournal();
    if (!journal) return std::nullopt;
    std::vector<std::string> addresses;
    for (const auto& recipient : message.allRecipientAddresses()) {
      if (recipient && recipient->addressString && !recipient->addressString->empty()) {
        addresses.push_back(platform::text::asciiLowercased(*recipient->addressString));
      }
    }
    using velkor::journal::Decision;
    // No decision, true and false are three different cases here: none, file and noFile.
    const Decision shown = !decision ? Decision::none : *decision ? Decision::file : Decision::noFile;
    Entry entry = velkor::journal::notFiledEntry(message.rawData.value_or(std::string{}), message.subject, addresses,
                                                 shown, reason);
    if (replacing) {
      entry.id = *replacing;
      // If the update does not take, the mail gets an entry through add instead. Callers should go
      // on with the number returned, not with `replacing`.
      if (journal->update(entry)) return replacing;
    }
    return journal->add(entry);
  } catch (...) {
    // The mail goes on; only its entry is lost.
    return std::nullopt;
  }
}

bool keepForRefiling(const platform::mailkit::MEMessage& message, std::int64_t entry, int holdSeconds) {
  try {
    auto journal = openJournal();
    if (!journal) return false;
    // The stored entry is loaded and changed in place, so that the update keeps the fields not set
    // here.
    auto kept = journal->entry(entry);
    if (!kept) return false;
    using velkor::journal::StoredAddress;
    // Dereferences without a test, so each caller checks the address for null first.
    const auto stored = [](const platform::mailkit::AddressRef& address) {
      return StoredAddress{address->rawString, address->addressString};
    };
    velkor::journal::StoredMessage recorded;
    if (message.fromAddress) recorded.from = stored(message.fromAddress);
    for (const auto& [from, to] : {std::pair{&message.toAddresses, &recorded.to},
                                   std::pair{&message.ccAddresses, &recorded.cc},
                                   std::pair{&message.bccAddresses, &recorded.bcc}}) {
      for (const auto& address : *from) {
        if (address) to->push_back(stored(address));
      }
    }
    recorded.subject = message.subject;
    kept->message = velkor::journal::encoded(recorded);
    kept->rawMail = message.rawData;
    // Written before the filing is finished: if the process ends midway, the entry is already open
    // and `refile --all-failed` finds it.
    kept->open = true;
    kept->sentence = "Die Mail wurde gesendet; die Ablage ist nicht beendet.";
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // The claim comes last and only after a successful update, so a claimed entry already holds
    // the mail. When only the claim fails, the result is false although the mail is stored.
    return journal->update(*kept) && journal->claim(entry, now, holdSeconds);
  } catch (...) {
    // The filing goes on; only a later refiling is lost.
    return false;
  }
}

void releaseRefilingHold(std::int64_t entry) {
  try {
    if (auto journal = openJournal()) (void)journal->release(entry);
  } catch (...) {
    // The hold runs out by itself.
  }
}

void checkJournal() {
  try {
    // Does not use openJournal, which would print the notice before it could be extended by what a
    // missing journal means for the mail.
    const auto opened = Journal::open(Journal::defaultPath());
    if (opened.notice.empty()) return;
    printError(opened.journal ? opened.notice : opened.notice + " Die Mail wird ohne Eintrag gesendet.");
  } catch (...) {
    // Only the notice is lost.
  }
}

JournalCommandLine::JournalCommandLine(platform::cli::CommandLine& cli) {
  auto* history = cli.addCommand("history", "Die letzten Mails und was bei jedem Empfänger geschah (neueste zuerst)");
  history->add_flag("--failed", history_.failedOnly, "nur Mails, die nicht ganz in Velkor angekommen sind");
  history->add_flag("--json", history_.json, "als JSON, für Skripte");
  history->add_option("--limit", history_.limit, "höchstens so viele Mails (0: alle)")
      ->type_name("ANZAHL")
      ->capture_default_str();
  historyCommand_ = history;

  auto* refile = cli.addCommand("refile", "Eine Mail erneut ablegen, deren Ablage nicht fertig wurde "
                                          "(nur bei den Kontakten, die sie noch nicht haben)");
  // Bound to a string of its own; run copies it into the request only when it is not empty, so an
  // omitted argument leaves messageId unset.
  refile->add_option("MESSAGE-ID", refileKey_, "die Message-ID der Mail (oder #NUMMER aus history --json)");
  auto* all = refile->add_flag("--all-failed", refile_.allFailed, "alle offenen Ablagen erneut ablegen");
  refile->add_flag("--include-unknown", refile_.includeUnknown,
                   "auch dort erneut senden, wo eine frühere Ablage in einer Zeitüberschreitung endete "
                   "(der Kommentar kann dann doppelt sein)");
  all->excludes(refile->get_option("MESSAGE-ID"));
  refileCommand_ = refile;
}

// Needs no host, but is meaningful only after parsing.
bool JournalCommandLine::given() const { return historyCommand_->parsed() || refileCommand_->parsed(); }

std::optional<int> JournalCommandLine::run(ExtensionHost& host) const {
  if (historyCommand_->parsed()) return printHistory(history_);
  if (!refileCommand_->parsed()) return std::nullopt;
  RefileRequest request = refile_;
  if (!refileKey_.empty()) request.messageId = refileKey_;
  // excludes only forbids giving both; that one of them is there is checked here. The error is a
  // CLI11 exception, so the caller of run has to handle it.
  if (!request.allFailed && !request.messageId) {
    throw CLI::ValidationError("refile", "erwartet eine MESSAGE-ID oder --all-failed");
  }
  return refile(host, request);
}

}  // namespace hosts
