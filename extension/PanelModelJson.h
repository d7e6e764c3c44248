// The compose panel's model as JSON, for faces that are not Qt (the
// Thunderbird popup), and the user's actions as JSON commands. The texts are
// the panel's own, exactly as the Qt panel shows them; controls are named by
// the identifiers of platform/mailkit/MEPanelControls.h.
//
// State, version 1 (every member always present; null where said):
//
//   {
//     "schema": "velkor.panel", "version": 1,
//     "face": "signIn" | "account",
//     "signIn": {                      the form; kept while the account shows
//       "title":    {"id": "signIn.title", "text": "Bei Velkor anmelden"},
//       "intro":    {"id": "signIn.intro", "text": "Damit gesendete Mails als Kommentar beim Kontakt landen."},
//       "email":    {"id": "signIn.email", "placeholder": "E-Mail", "accessibleName": "E-Mail", "value": "…"},
//       "password": {"id": "signIn.password", "placeholder": "Passwort", "accessibleName": "Passwort",
//                    "filled": true},          never the password itself
//       "code":     {"id": "signIn.code", "placeholder": "Bestätigungscode (2FA)", "accessibleName": "…",
//                    "value": "…", "shown": false, "focused": false},
//       "button":   {"id": "signIn.button", "text": "Anmelden", "enabled": true},
//       "status":   {"id": "signIn.status", "text": "",   e.g. "Anmelden …", "E-Mail oder Passwort ist falsch."
//                    "tone": tone},                    "error" for a failed sign-in
//       "busy": false,
//       "outcome": "none" | "incomplete" | "signedIn" | "codeDemanded" | "wrongCode" |
//                  "wrongCredentials" | "notStored" | "failed",
//       "sessionEnded": false          the stored session expired; the status says so
//     },
//     "account": null | {              null while the form shows
//       "title":    {"id": "account.title", "text": "Velkor"},
//       "question": {"id": "account.question",
//                    "text": "Diese Mail beim Senden als Kommentar beim Kontakt in Velkor ablegen?"},
//       "choice": {"id": "account.choice", "accessibleName": "Ablage dieser Mail",
//                  "decision": null | "file" | "noFile",
//                  "recorded": true,              false once Mail dropped the window's handler
//                  "options": [{"id": "account.choice.file", "text": "Ablegen", "value": "file", "selected": false},
//                              {"id": "account.choice.noFile", "text": "Nicht ablegen", "value": "noFile",
//                               "selected": false}]},
//       "rows": {"id": "account.rows",
//                "phase": "lookingUp" | "filled" | "noRecipients",
//                "note": null | {"id": "account.rows.note", "text": "Empfänger werden in Velkor gesucht …"
//                                                                  | "Noch keine Empfänger eingetragen."},
//                "items": [row, …],          Mail's order; shown once "phase" is "filled"
//                "omitted": 0,               rows beyond kMaxJsonRows, left out
//                "unreachable": null | {"id": "account.rows.unreachable", said once above the rows
//                                "text": "Velkor ist nicht erreichbar: …", "tone": "error",
//                                "lookUpAgain": {"id": "account.rows.lookUpAgain", "text": "Erneut suchen"}},
//                "dimmed": false},           "Nicht ablegen" chosen: proposals shown dimmed
//       "lastResult": null | {"id": "account.lastResult", "text": "Zuletzt: …", "value": "…",
//                             "tone": "success" | "error" | "plain"},
//       "journal": null | {"id": "account.journal", "text": "Zuletzt gesendet",   null: nothing to tell
//                  "entries": [{"id": "account.journal.0", "text": "„Angebot“ abgelegt bei: …",
//                               "tone": "success" | "error" | "plain"}, …],   newest first, at most 3, without
//                                                     the mail "lastResult" tells; "error": its filing is open
//                  "open": 2,                         filings that did not complete
//                  "openNote": null | {"id": "account.journal.open", "tone": "error",
//                               "text": "Offene Ablagen: 2 – erneut ablegen mit:",
//                               "command": "mailhost refile --all-failed"}},   shown whole on a line of its own
//       "signedInAs": {"id": "account.signedInAs", "text": "Angemeldet als anna@velkor.de", "email": "…"},
//       "signOut":    {"id": "account.signOut", "text": "Abmelden"},
//       "defaultDecision": {"id": "account.defaultDecision", "text": "Vorgabe für neue Mails:",
//                           "accessibleName": "Vorgabe für neue Mails", "value": "ask" | "file" | "noFile",
//                           "options": [{"id": "account.defaultDecision.ask", "text": "jedes Mal fragen",
//                                        "value": "ask", "selected": true}, … "file" ("Ablegen"),
//                                       "noFile" ("Nicht ablegen")]}
//     }
//   }
//
//   tone: "plain" | "progress" | "success" | "notice" | "error"   what a text tells, for its style
//
//   row: {"id": "account.row.3", "index": 3, "address": "petra@neu.de",
//         "kind": "lookingUp" | "found" | "failed" | "proposal",
//         "text": "…",                   the row's line, or the proposal checkbox's title
//         "contacts": ["Hans Müller", …], found: the names (at most kMaxJsonContacts)
//         "companies": ["Müller Bau GmbH", "", …], found: each name's company, "" where none
//         "tone": tone,                  "success" found, "error" failed, "progress" looking up
//         "failure": null | {"text": "…", "unreachable": false,   failed: the error's description
//                     "lookUpAgain": {"id": "account.row.3.lookUpAgain", "text": "Erneut suchen",
//                                     "accessibleName": "Erneut suchen für …"}},
//         "proposal": null | {
//           "create": {"id": "account.row.3.create", "text": "petra@neu.de – neu, als Kontakt anlegen",
//                      "accessibleName": "Kontakt anlegen für petra@neu.de", "ticked": true},
//           "colleague": false,          the sender's own domain
//           "locked": false,             not ticked: the fields take nothing
//           "fields": [{"id": "account.row.3.firstName", "field": "firstName", "placeholder": "Vorname",
//                       "accessibleName": "Vorname für petra@neu.de", "value": "Petra", "enabled": true},
//                      … "lastName" ("Nachname"), "company" ("Firma")]}}
//
// Size: every text is cut (at a character, with "…") to kMaxJsonText bytes of
// JSON, at most kMaxJsonRows rows and kMaxJsonContacts names a row are
// written, so a state never reaches kMaxJsonBytes (1 MiB).
//
// Commands, version 1: one JSON object with "command"; "version" may be
// given and must then be 1. Unknown members are ignored.
//
//   {"command": "render"}                       the panel was opened: rebuild (new lookups)
//   {"command": "type", "field": "email" | "password" | "code", "value": "…"}
//   {"command": "signIn"[, "email": "…", "password": "…", "code": "…"]}
//                                               given fields are typed first; the code counts only
//                                               while its field shows
//   {"command": "signOut"}
//   {"command": "choose", "decision": "file" | "noFile"}
//   {"command": "tick", "row": 3, "address": "petra@neu.de", "ticked": true}
//   {"command": "edit", "row": 3, "address": "petra@neu.de",
//    "field": "firstName" | "lastName" | "company", "value": "…"}
//   {"command": "lookUpAgain"}                  "Erneut suchen": every recipient looked up again
//   {"command": "setDefault", "value": "ask" | "file" | "noFile"}   the default for new mails
//
// Fields, values and commands added within version 1 (tones, "sessionEnded",
// "companies", "failure", "unreachable", "dimmed", "defaultDecision", "journal",
// "lookUpAgain", "setDefault") are additions only: a reader of the first
// form of version 1 finds every member it knew, unchanged.
//
// "address" must be the row's: a command for a row that changed meanwhile is
// refused. A command longer than kMaxCommandBytes is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mailkit/MEPanelModel.h"

namespace velkor::panel_json {

inline constexpr int kVersion = 1;
inline constexpr std::size_t kMaxJsonText = 512;
inline constexpr std::size_t kMaxJsonRows = 100;
inline constexpr std::size_t kMaxJsonContacts = 5;
inline constexpr std::size_t kMaxJsonBytes = 1024 * 1024;
inline constexpr std::size_t kMaxCommandBytes = 64 * 1024;

// The state as JSON text (compact). Never fails.
[[nodiscard]] std::string toJson(const platform::mailkit::MEPanelState& state);

// Parses `command` and performs it on `model`; nothing, or a German message
// why not (not JSON, unknown command, a member missing or of the wrong type,
// a row that is not the one named).
[[nodiscard]] std::optional<std::string> perform(platform::mailkit::MEPanelModel& model, std::string_view command);

}  // namespace velkor::panel_json
