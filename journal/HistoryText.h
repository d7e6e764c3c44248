// What `history` prints of the journal's entries: German lines for a
// person, or JSON for scripts. Pure; never fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "journal/JournalEntry.h"

namespace velkor::journal {

// The entries as given (newest first), each as a head line (local time,
// host, subject, Message-ID), its sentence, one line per recipient, and for
// an open entry the command that files it again (`refileCommand` + " " +
// its Message-ID or number). Ends with a line break; "" for no entries.
[[nodiscard]] std::string historyText(const std::vector<Entry>& entries, std::string_view refileCommand);

// The same as a JSON array: id, time (UTC, ISO 8601), messageId, subject,
// host, decision, sentence, open, and recipients with their state, error
// and contacts (id, name, post, created).
[[nodiscard]] std::string historyJson(const std::vector<Entry>& entries);

// One line for the entry where there is room for little: its sentence,
// led by the subject in quotes where the sentence does not name the mail
// ("„Angebot“: Nicht abgelegt: „Nicht ablegen“ gewählt.").
[[nodiscard]] std::string summaryLine(const Entry& entry);

// How a refile command names the entry: its Message-ID, or "#" and its
// number when the mail had none.
[[nodiscard]] std::string refileKey(const Entry& entry);

}  // namespace velkor::journal
