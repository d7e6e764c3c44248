// The stable identifiers of the compose panel's controls, the way desktop UI
// tests name controls by accessibility identifier: each widget of the Qt
// panel carries its identifier as objectName and a German accessible name for
// screen readers; the JSON form of the panel's model names its controls by
// the same identifiers. Hosts and tests find a control by its identifier,
// never by its text, placeholder or title, so that a changed text breaks
// nobody.
//
// The controls of a recipient row carry the row's index in Mail's order
// ("account.row.3.firstName"); MEPanelState's rows say which address it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/mailkit/MEPanelModel.h"

namespace platform::mailkit::panel {

struct Control {
  std::string_view id;
  // What a screen reader announces.
  std::string_view accessibleName;
};

// The root view and its one stack.
inline constexpr Control kRoot{"panel", "Velkor"};
inline constexpr Control kStack{"panel.stack", "Velkor"};

// The sign-in form.
inline constexpr Control kSignInTitle{"signIn.title", "Bei Velkor anmelden"};
inline constexpr Control kSignInIntro{"signIn.intro", "Hinweis"};
inline constexpr Control kEmailField{"signIn.email", "E-Mail"};
inline constexpr Control kPasswordField{"signIn.password", "Passwort"};
inline constexpr Control kCodeField{"signIn.code", "Bestätigungscode"};
inline constexpr Control kSignInButton{"signIn.button", "Anmelden"};
inline constexpr Control kStatusLine{"signIn.status", "Anmeldestatus"};

// The account view.
inline constexpr Control kAccountTitle{"account.title", "Velkor"};
inline constexpr Control kAccountQuestion{"account.question", "Frage"};
inline constexpr Control kChoice{"account.choice", "Ablage dieser Mail"};
inline constexpr Control kChoiceFile{"account.choice.file", "Ablegen"};
inline constexpr Control kChoiceNoFile{"account.choice.noFile", "Nicht ablegen"};
// The rows container, and its one line while the lookups run or when there
// are no recipients.
inline constexpr Control kRows{"account.rows", "Empfänger"};
inline constexpr Control kRowsNote{"account.rows.note", "Empfänger"};
// Said once above the rows when the service cannot be reached, with its
// "Erneut suchen"; the failed rows each carry one too otherwise.
inline constexpr Control kUnreachable{"account.rows.unreachable", "Velkor nicht erreichbar"};
inline constexpr Control kLookUpAgain{"account.rows.lookUpAgain", "Erneut suchen"};
inline constexpr Control kLastResult{"account.lastResult", "Letztes Ergebnis"};
// The filing journal's newest mails ("account.journal.0", …) and the
// filings left open.
inline constexpr Control kJournal{"account.journal", "Zuletzt gesendet"};
inline constexpr Control kJournalOpen{"account.journal.open", "Offene Ablagen"};
inline constexpr Control kSignedInAs{"account.signedInAs", "Angemeldet als"};
inline constexpr Control kSignOut{"account.signOut", "Abmelden"};
// The user's default decision for new mails: one choice of three.
inline constexpr Control kDefaultDecision{"account.defaultDecision", "Vorgabe für neue Mails"};
inline constexpr Control kDefaultAsk{"account.defaultDecision.ask", "jedes Mal fragen"};
inline constexpr Control kDefaultFile{"account.defaultDecision.file", "Ablegen"};
inline constexpr Control kDefaultNoFile{"account.defaultDecision.noFile", "Nicht ablegen"};

// The parts of a recipient row.
enum class RowPart { row, create, firstName, lastName, company, lookUpAgain };

// "account.row.3", "account.row.3.create", "account.row.3.firstName", …,
// "account.row.3.lookUpAgain" (a failed row's "Erneut suchen")
[[nodiscard]] inline std::string rowId(std::size_t index, RowPart part = RowPart::row) {
  std::string id = "account.row." + std::to_string(index);
  switch (part) {
    case RowPart::row: break;
    case RowPart::create: id += ".create"; break;
    case RowPart::firstName: id += ".firstName"; break;
    case RowPart::lastName: id += ".lastName"; break;
    case RowPart::company: id += ".company"; break;
    case RowPart::lookUpAgain: id += ".lookUpAgain"; break;
  }
  return id;
}

[[nodiscard]] inline RowPart rowPart(MEDraftField field) {
  switch (field) {
    case MEDraftField::firstName: return RowPart::firstName;
    case MEDraftField::lastName: return RowPart::lastName;
    case MEDraftField::company: return RowPart::company;
  }
  return RowPart::firstName;
}

// One of the journal's newest mails: "account.journal.0" is the newest.
[[nodiscard]] inline std::string journalLineId(std::size_t index) {
  return std::string(kJournal.id) + "." + std::to_string(index);
}

// The visible label above a name field that holds a value:
// "account.row.3.firstName.label".
[[nodiscard]] inline std::string rowLabelId(std::size_t index, MEDraftField field) {
  return rowId(index, rowPart(field)) + ".label";
}

// The accessible name of a row's part, naming the recipient:
// "Kontakt anlegen für petra@neu.de", "Vorname für petra@neu.de".
[[nodiscard]] inline std::string rowAccessibleName(RowPart part, std::string_view address) {
  std::string name;
  switch (part) {
    case RowPart::row: name = "Empfänger "; break;
    case RowPart::create: name = "Kontakt anlegen für "; break;
    case RowPart::firstName: name = "Vorname für "; break;
    case RowPart::lastName: name = "Nachname für "; break;
    case RowPart::company: name = "Firma für "; break;
    case RowPart::lookUpAgain: name = "Erneut suchen für "; break;
  }
  return name.append(address);
}

}  // namespace platform::mailkit::panel
