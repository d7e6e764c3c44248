/*
 * Translates the panel state into bounded JSON text and JSON commands into calls on the model.
 * toJson() writes the sign-in form always and the account only while it is the face shown, with
 * texts, rows and contacts capped so that long input cannot swell the result. perform() checks a
 * command completely before it calls the model, and answers with a German message if the command
 * is refused or nothing if it was passed on. What an accepted command led to is read from the next
 * state. The words for fields and choices are the same in both directions and must change
 * together.
 */
#include "extension/PanelModelJson.h"

#include <nlohmann/json.hpp>

#include "platform/mailkit/MEPanelControls.h"

namespace velkor::panel_json {

namespace {

using nlohmann::json;
using platform::mailkit::MEDraftField;
using platform::mailkit::MEPanelModel;
using platform::mailkit::MEPanelRow;
using platform::mailkit::MEPanelState;
using platform::mailkit::MESignInOutcome;
namespace controls = platform::mailkit::panel;

// The bytes `c` takes in JSON text: escapes for quotes, backslashes and
// control characters (nlohmann writes those as \u00XX).
std::size_t escapedSize(unsigned char c) {
  if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return 2;
  if (c < 0x20) return 6;
  return 1;
}

// `text` cut so that it takes at most kMaxJsonText bytes of JSON, at a
// character boundary, with "…" where it was cut. Bytes that are no UTF-8
// are written as U+FFFD by the serialiser (3 bytes), so they count 3.
std::string bounded(std::string_view text) {
  constexpr std::string_view kCut = "…";
  std::size_t size = 0;
  // An upper bound: each byte from 0x80 on counts as if it were invalid and replaced. "aü" with a
  // line break counts 1 + 6 + 2 = 9, although valid UTF-8 is written with fewer bytes, so text
  // with many umlauts is cut earlier than its real size requires.
  for (unsigned char c : text) size += c >= 0x80 ? 3 : escapedSize(c);
  if (size <= kMaxJsonText) return std::string(text);
  // The room for the mark is set aside first, so that the cut text together with "…" (3 bytes)
  // still keeps the limit.
  const std::size_t room = kMaxJsonText - kCut.size();
  std::size_t used = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(text[end]);
    // The first byte tells the length of the character: 0xE2, which begins "→", gives 3. A stray
    // continuation byte (0x80 to 0xBF) stays at 1 and is passed over alone.
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    // A sequence broken off at the end of the text is shortened to what is there: 0xF0 with one
    // byte after it gives 2, not 4. Without this `end` could pass the size and substr() would be
    // given a wrong length.
    length = std::min(length, text.size() - end);
    const std::size_t cost = lead >= 0x80 ? 3 * length : escapedSize(lead);
    // Tested before the character is taken, so it goes in whole or not at all and the cut never
    // splits a valid one.
    if (used + cost > room) break;
    used += cost;
    end += length;
  }
  return std::string(text.substr(0, end)).append(kCut);
}

// In nlohmann's notation a braced list of pairs that each begin with a string becomes an object,
// here with the one member "id". The larger braced values below rely on the same rule.
json control(const controls::Control& c) { return {{"id", c.id}}; }

json labelled(const controls::Control& c, std::string_view text) {
  json j = control(c);
  j["text"] = bounded(text);
  return j;
}

json field(const controls::Control& c, std::string_view placeholder) {
  json j = control(c);
  // Placeholders are short constants of this code and are not bounded; what users or the service
  // supply goes through bounded().
  j["placeholder"] = placeholder;
  j["accessibleName"] = c.accessibleName;
  return j;
}

const char* outcomeName(MESignInOutcome outcome) {
  switch (outcome) {
    case MESignInOutcome::none: return "none";
    case MESignInOutcome::incomplete: return "incomplete";
    case MESignInOutcome::signedIn: return "signedIn";
    case MESignInOutcome::codeDemanded: return "codeDemanded";
    case MESignInOutcome::wrongCode: return "wrongCode";
    case MESignInOutcome::wrongCredentials: return "wrongCredentials";
    case MESignInOutcome::notStored: return "notStored";
    case MESignInOutcome::failed: return "failed";
  }
  // Reached by a value that is none of the enumerators. The switch has no default, so that a
  // compiler with the matching warning can point out an enumerator without a name.
  return "none";
}

const char* toneName(platform::mailkit::METone tone) {
  using platform::mailkit::METone;
  switch (tone) {
    case METone::plain: return "plain";
    case METone::progress: return "progress";
    case METone::success: return "success";
    case METone::notice: return "notice";
    case METone::error: return "error";
  }
  return "plain";
}

const char* defaultName(platform::mailkit::MEDefaultDecision value) {
  using platform::mailkit::MEDefaultDecision;
  switch (value) {
    case MEDefaultDecision::ask: return "ask";
    case MEDefaultDecision::file: return "file";
    case MEDefaultDecision::noFile: return "noFile";
  }
  return "ask";
}

const char* kindName(MEPanelRow::Kind kind) {
  switch (kind) {
    case MEPanelRow::Kind::lookingUp: return "lookingUp";
    case MEPanelRow::Kind::found: return "found";
    case MEPanelRow::Kind::failed: return "failed";
    case MEPanelRow::Kind::proposal: return "proposal";
  }
  return "lookingUp";
}

// bounded() serialises as the serialiser would: invalid UTF-8 replaced.
json text(std::string_view value) { return bounded(value); }

json signInForm(const MEPanelState::Form& form) {
  json email = field(controls::kEmailField, "E-Mail");
  email["value"] = text(form.email);
  json password = field(controls::kPasswordField, "Passwort");
  // The password leaves the model merely as whether one is typed. A host that rebuilds its form
  // from this JSON therefore cannot restore the text.
  password["filled"] = !form.password.empty();
  json code = field(controls::kCodeField, "Bestätigungscode (2FA)");
  code["value"] = text(form.code);
  code["shown"] = form.codeShown;
  code["focused"] = form.codeFocused;
  json button = labelled(controls::kSignInButton, "Anmelden");
  // Bound to `busy` alone, not to the fields being filled: signIn() answers missing input with a
  // message of its own.
  button["enabled"] = !form.busy;
  json status = labelled(controls::kStatusLine, form.status);
  status["tone"] = toneName(form.statusTone());
  return {
      {"title", labelled(controls::kSignInTitle, "Bei Velkor anmelden")},
      {"intro", labelled(controls::kSignInIntro, "Damit gesendete Mails als Kommentar beim Kontakt landen.")},
      {"email", email},
      {"password", password},
      {"code", code},
      {"button", button},
      {"status", status},
      {"busy", form.busy},
      {"outcome", outcomeName(form.outcome)},
      {"sessionEnded", form.sessionEnded},
  };
}

json row(const MEPanelRow& r, std::size_t index) {
  // "index" and "address" are what a host sends back as "row" and "address" with "tick" and
  // "edit"; perform() compares both with the current rows.
  json j = {{"id", controls::rowId(index)}, {"index", index}, {"address", text(r.address)},
            {"kind", kindName(r.kind)}, {"text", text(r.text)}};
  json contacts = json::array();
  // Names and companies are capped alike and stay parallel: entry i of "companies" belongs to
  // entry i of "contacts" and is empty where there is no company to name. The row's "text" still
  // joins the names of all contacts, up to its own limit.
  for (std::size_t i = 0; i < r.contactNames.size() && i < kMaxJsonContacts; ++i) {
    contacts.push_back(text(r.contactNames[i]));
  }
  j["contacts"] = contacts;
  json companies = json::array();
  for (std::size_t i = 0; i < r.contactCompanies.size() && i < kMaxJsonContacts; ++i) {
    companies.push_back(text(r.contactCompanies[i]));
  }
  j["companies"] = companies;
  using platform::mailkit::METone;
  // A proposal keeps the plain tone, being neither a success nor a failure.
  METone tone = METone::plain;
  if (r.kind == MEPanelRow::Kind::found) tone = METone::success;
  if (r.kind == MEPanelRow::Kind::failed) tone = METone::error;
  if (r.kind == MEPanelRow::Kind::lookingUp) tone = METone::progress;
  j["tone"] = toneName(tone);
  if (r.kind == MEPanelRow::Kind::failed) {
    json again = labelled(controls::kLookUpAgain, "Erneut suchen");
    // The same button can appear in several rows and once for the whole view, so the general id
    // set by labelled() is replaced by one for this row.
    again["id"] = controls::rowId(index, controls::RowPart::lookUpAgain);
    again["accessibleName"] = text(controls::rowAccessibleName(controls::RowPart::lookUpAgain, r.address));
    j["failure"] = {{"text", text(r.failure)}, {"unreachable", r.unreachable}, {"lookUpAgain", again}};
  } else {
    // Members that do not apply are written as null and not left out, so a host finds the same
    // keys in each row.
    j["failure"] = nullptr;
  }
  if (r.kind != MEPanelRow::Kind::proposal) {
    j["proposal"] = nullptr;
    return j;
  }
  using controls::RowPart;
  json fields = json::array();
  // `value` refers to the strings of the row and copies nothing; the table must not outlive `r`.
  // The names are the words that the "edit" command accepts as "field".
  const struct {
    MEDraftField field;
    const char* name;
    const char* placeholder;
    const std::string& value;
  } members[] = {
      {MEDraftField::firstName, "firstName", "Vorname", r.firstName},
      {MEDraftField::lastName, "lastName", "Nachname", r.lastName},
      {MEDraftField::company, "company", "Firma", r.company},
  };
  for (const auto& m : members) {
    const RowPart part = controls::rowPart(m.field);
    // The fields are disabled while the row is locked, matching edit(), which refuses such a row
    // with RowAction::locked.
    fields.push_back({{"id", controls::rowId(index, part)},
                      {"field", m.name},
                      {"placeholder", m.placeholder},
                      {"accessibleName", text(controls::rowAccessibleName(part, r.address))},
                      {"value", text(m.value)},
                      {"enabled", !r.locked()}});
  }
  j["proposal"] = {
      {"create",
       {{"id", controls::rowId(index, RowPart::create)},
        {"text", text(r.text)},
        {"accessibleName", text(controls::rowAccessibleName(RowPart::create, r.address))},
        {"ticked", r.ticked}}},
      {"colleague", r.colleague},
      {"locked", r.locked()},
      {"fields", fields},
  };
  return j;
}

json journal(const std::optional<MEPanelState::Account::Journal>& j) {
  if (!j) return nullptr;
  json entries = json::array();
  // The model already limits these lines; the second limit keeps the JSON bounded for any other
  // state passed in.
  for (std::size_t i = 0; i < j->recent.size() && i < MEPanelState::Account::Journal::kJournalLines; ++i) {
    const auto id = controls::journalLineId(i);
    entries.push_back({{"id", id}, {"text", bounded(j->recent[i].text)}, {"tone", toneName(j->recent[i].tone)}});
  }
  json openNote = nullptr;
  // The note and its command appear only if there is something to file again. With no open filings
  // "open" is 0 and "openNote" is null.
  if (j->open > 0) {
    openNote = labelled(controls::kJournalOpen, j->openText());
    openNote["command"] = text(j->refileCommand);
    openNote["tone"] = "error";
  }
  json section = labelled(controls::kJournal, controls::kJournal.accessibleName);
  section["entries"] = entries;
  section["open"] = j->open;
  section["openNote"] = openNote;
  return section;
}

json account(const MEPanelState::Account& a) {
  json decision = nullptr;
  // Three values: null as long as nothing is chosen, otherwise one of the two words that the
  // "choose" command takes.
  if (a.decision) decision = *a.decision ? "file" : "noFile";
  json file = labelled(controls::kChoiceFile, "Ablegen");
  file["value"] = "file";
  // Comparing the optional with true is false when it is empty, and so is the comparison with
  // false below. An undecided mail thus has neither option selected.
  file["selected"] = a.decision == true;
  json noFile = labelled(controls::kChoiceNoFile, "Nicht ablegen");
  noFile["value"] = "noFile";
  noFile["selected"] = a.decision == false;
  json choice = control(controls::kChoice);
  choice["accessibleName"] = controls::kChoice.accessibleName;
  choice["decision"] = decision;
  // False tells the host that the handler is gone and a choice would not be recorded.
  choice["recorded"] = a.handlerPresent;
  choice["options"] = json::array({file, noFile});

  json rows = control(controls::kRows);
  // A note is shown while the lookups run and when there are no recipients; once the rows are
  // filled it stays null.
  json note = nullptr;
  switch (a.rowsPhase) {
    case MEPanelState::Account::Rows::lookingUp:
      rows["phase"] = "lookingUp";
      note = labelled(controls::kRowsNote, "Empfänger werden in Velkor gesucht …");
      break;
    case MEPanelState::Account::Rows::filled: rows["phase"] = "filled"; break;
    case MEPanelState::Account::Rows::noRecipients:
      rows["phase"] = "noRecipients";
      note = labelled(controls::kRowsNote, "Noch keine Empfänger eingetragen.");
      break;
  }
  rows["note"] = note;
  json unreachable = nullptr;
  if (a.unreachable) {
    unreachable = labelled(controls::kUnreachable, *a.unreachable);
    unreachable["tone"] = "error";
    unreachable["lookUpAgain"] = labelled(controls::kLookUpAgain, "Erneut suchen");
  }
  rows["unreachable"] = unreachable;
  rows["dimmed"] = a.proposalsDimmed();
  json items = json::array();
  // The list is cut at its end, so a position in "items" is also the position in the model's rows,
  // which "tick" and "edit" depend on.
  for (std::size_t i = 0; i < a.rows.size() && i < kMaxJsonRows; ++i) items.push_back(row(a.rows[i], i));
  rows["items"] = items;
  // The size test guards the unsigned subtraction, which would wrap round for a short list. If the
  // limit were 50, 53 rows would give 3 and 20 rows would give 0.
  rows["omitted"] = a.rows.size() > kMaxJsonRows ? a.rows.size() - kMaxJsonRows : 0;

  json lastResult = nullptr;
  if (a.lastResult) {
    lastResult = labelled(controls::kLastResult, "Zuletzt: " + *a.lastResult);
    // "text" carries the German prefix for display and "value" the bare result. Each is bounded by
    // itself, so a long result may be cut at different places in the two.
    lastResult["value"] = text(*a.lastResult);
    lastResult["tone"] = toneName(a.lastResultTone());
  }
  json defaults = control(controls::kDefaultDecision);
  defaults["text"] = "Vorgabe für neue Mails:";
  defaults["accessibleName"] = controls::kDefaultDecision.accessibleName;
  defaults["value"] = defaultName(a.defaultDecision);
  json options = json::array();
  using platform::mailkit::MEDefaultDecision;
  // The three options are written from one table, and defaultName() supplies both their values and
  // the current one. Those words are the ones "setDefault" accepts.
  for (const auto& [c, value] : {std::pair{controls::kDefaultAsk, MEDefaultDecision::ask},
                                 std::pair{controls::kDefaultFile, MEDefaultDecision::file},
                                 std::pair{controls::kDefaultNoFile, MEDefaultDecision::noFile}}) {
    json option = labelled(c, c.accessibleName);
    option["value"] = defaultName(value);
    option["selected"] = a.defaultDecision == value;
    options.push_back(option);
  }
  defaults["options"] = options;
  json signedInAs = labelled(controls::kSignedInAs, "Angemeldet als " + a.email);
  signedInAs["email"] = text(a.email);
  return {
      {"title", labelled(controls::kAccountTitle, "Velkor")},
      {"question", labelled(controls::kAccountQuestion,
                            "Diese Mail beim Senden als Kommentar beim Kontakt in Velkor ablegen?")},
      {"choice", choice},
      {"rows", rows},
      {"lastResult", lastResult},
      {"journal", journal(a.journal)},
      {"signedInAs", signedInAs},
      {"signOut", labelled(controls::kSignOut, "Abmelden")},
      {"defaultDecision", defaults},
  };
}

// The members of a command, read with German messages for what is wrong.
class Command {
 public:
  // Only a reference is kept, so the parsed object must outlive the reader and the string pointers
  // it hands out.
  explicit Command(const json& object) : object_(object) {}

  [[nodiscard]] const std::string* string(const char* name, bool required = true) {
    const auto it = object_.find(name);
    if (it == object_.end() || !it->is_string()) {
      // An optional member may be absent, but if it is there it has to be a string: {"email": 5}
      // is an error, a command without "email" is not. The null returned without an error means
      // absent.
      if (required || it != object_.end()) fail("„" + std::string(name) + "“ fehlt oder ist kein Text");
      return nullptr;
    }
    // The pointer leads into the parsed object, so no copy is made; it stays valid because the
    // object is not changed afterwards.
    return it->get_ptr<const std::string*>();
  }
  [[nodiscard]] std::optional<bool> boolean(const char* name) {
    const auto it = object_.find(name);
    if (it == object_.end() || !it->is_boolean()) {
      fail("„" + std::string(name) + "“ fehlt oder ist kein Wahrheitswert");
      return std::nullopt;
    }
    return it->get<bool>();
  }
  [[nodiscard]] std::optional<std::size_t> index(const char* name) {
    const auto it = object_.find(name);
    // The parser stores whole numbers without a sign as unsigned, so 2 is accepted while -1, 2.0
    // and "2" are refused. No negative number can turn into a huge position this way.
    if (it == object_.end() || !it->is_number_unsigned()) {
      fail("„" + std::string(name) + "“ fehlt oder ist keine Zeilennummer");
      return std::nullopt;
    }
    return it->get<std::size_t>();
  }
  void fail(std::string why) {
    // The first failure is kept and later ones are dropped, so a caller can read several members
    // in a row and test once.
    if (!error) error = "Ungültiger Befehl für das Bedienfeld: " + std::move(why) + ".";
  }

  // Callers must test this before they dereference what string(), boolean() or index() returned
  // for a required member.
  std::optional<std::string> error;

 private:
  const json& object_;
};

// The model refuses without a text of its own; the message is made here, with the row number as
// the host sent it, counted from 0.
std::optional<std::string> rowActionError(MEPanelModel::RowAction action, std::size_t index) {
  switch (action) {
    case MEPanelModel::RowAction::done: return std::nullopt;
    case MEPanelModel::RowAction::noProposal:
      return "Die Zeile " + std::to_string(index) + " ist kein Kontaktvorschlag.";
    case MEPanelModel::RowAction::locked:
      return "Die Namensfelder der Zeile " + std::to_string(index) +
             " sind gesperrt, solange der Vorschlag nicht angekreuzt ist.";
  }
  return std::nullopt;
}

}  // namespace

std::string toJson(const MEPanelState& state) {
  json j = {
      {"schema", "velkor.panel"},
      {"version", kVersion},
      {"face", state.face == MEPanelState::Face::signIn ? "signIn" : "account"},
      {"signIn", signInForm(state.form)},
      {"account", state.face == MEPanelState::Face::account ? account(state.account) : json(nullptr)},
  };
  // Compact output with non-ASCII characters left as they are, which the byte counts in bounded()
  // assume. Invalid UTF-8 is replaced; with the default handler dump() would throw on it.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// An empty result means that the command was understood and passed on, not that it succeeded:
// "signIn" returns while the login runs, and even missing input shows up just in the state's
// outcome and status.
std::optional<std::string> perform(MEPanelModel& model, std::string_view text) {
  // The size is tested before parsing, so an oversized command costs no parse.
  if (text.size() > kMaxCommandBytes) return "Der Befehl für das Bedienfeld ist zu lang.";
  // With exceptions turned off, malformed text gives a discarded value instead of a throw. An
  // array or a bare number parses well and is refused by the object test.
  const json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return "Der Befehl für das Bedienfeld ist kein JSON-Objekt.";
  Command command(parsed);
  // The version may be left out; if it is given it has to equal kVersion.
  if (const auto version = parsed.find("version"); version != parsed.end() && *version != kVersion) {
    return "Das Bedienfeld versteht nur Befehle der Version " + std::to_string(kVersion) + ".";
  }
  const std::string* name = command.string("command");
  if (name == nullptr) return command.error;

  using FormField = MEPanelModel::FormField;
  if (*name == "render") {
    model.render();
    return std::nullopt;
  }
  if (*name == "type") {
    const std::string* which = command.string("field");
    const std::string* value = command.string("value");
    // One test covers both reads above: with no error, both pointers are set.
    if (command.error) return command.error;
    if (*which == "email") model.setFormText(FormField::email, *value);
    else if (*which == "password") model.setFormText(FormField::password, *value);
    else if (*which == "code") model.setFormText(FormField::code, *value);
    else return "Ungültiger Befehl für das Bedienfeld: unbekanntes Feld „" + *which + "“.";
    return std::nullopt;
  }
  if (*name == "signIn") {
    const std::string* email = command.string("email", false);
    const std::string* password = command.string("password", false);
    const std::string* code = command.string("code", false);
    // All three members are checked before any is written to the form, so a malformed code does
    // not leave a new e-mail behind. Members left out keep what was typed before.
    if (command.error) return command.error;
    if (email != nullptr) model.setFormText(FormField::email, *email);
    if (password != nullptr) model.setFormText(FormField::password, *password);
    if (code != nullptr) model.setFormText(FormField::code, *code);
    model.signIn();
    return std::nullopt;
  }
  if (*name == "signOut") {
    model.signOut();
    return std::nullopt;
  }
  if (*name == "choose") {
    const std::string* decision = command.string("decision");
    if (command.error) return command.error;
    // Going back to undecided is not offered: the state can show null, but a command cannot ask
    // for it.
    if (*decision != "file" && *decision != "noFile") {
      return "Ungültiger Befehl für das Bedienfeld: „decision“ ist „file“ oder „noFile“.";
    }
    model.choose(*decision == "file");
    return std::nullopt;
  }
  if (*name == "lookUpAgain") {
    model.lookUpAgain();
    return std::nullopt;
  }
  if (*name == "setDefault") {
    const std::string* value = command.string("value");
    if (command.error) return command.error;
    using platform::mailkit::MEDefaultDecision;
    if (*value == "ask") model.setDefaultDecision(MEDefaultDecision::ask);
    else if (*value == "file") model.setDefaultDecision(MEDefaultDecision::file);
    else if (*value == "noFile") model.setDefaultDecision(MEDefaultDecision::noFile);
    else return "Ungültiger Befehl für das Bedienfeld: „value“ ist „ask“, „file“ oder „noFile“.";
    return std::nullopt;
  }
  if (*name == "tick" || *name == "edit") {
    const auto index = command.index("row");
    const std::string* address = command.string("address");
    if (command.error) return command.error;
    const auto& rows = model.state().account.rows;
    // A rebuild may have moved the rows since the host read them, so the position counts only if
    // it still shows the address the host meant. The range test stands before the access to the
    // row and protects it.
    if (model.state().face != MEPanelState::Face::account || *index >= rows.size() || rows[*index].address != *address) {
      return "Die Zeile " + std::to_string(*index) + " zeigt nicht " + bounded(*address) + ".";
    }
    if (*name == "tick") {
      // Read only here, so an "edit" needs no "ticked", and a "tick" needs neither "field" nor
      // "value".
      const auto ticked = command.boolean("ticked");
      if (command.error) return command.error;
      return rowActionError(model.tick(*index, *ticked), *index);
    }
    const std::string* which = command.string("field");
    const std::string* value = command.string("value");
    if (command.error) return command.error;
    // The initial value is not used: each branch below assigns a member or returns with a message.
    MEDraftField member{};
    if (*which == "firstName") member = MEDraftField::firstName;
    else if (*which == "lastName") member = MEDraftField::lastName;
    else if (*which == "company") member = MEDraftField::company;
    else return "Ungültiger Befehl für das Bedienfeld: unbekanntes Feld „" + bounded(*which) + "“.";
    return rowActionError(model.edit(*index, member, *value), *index);
  }
  // The unknown name comes from the host and is bounded, so that the message cannot become as long
  // as the command.
  return "Unbekannter Befehl für das Bedienfeld: „" + bounded(*name) + "“.";
}

}  // namespace velkor::panel_json
