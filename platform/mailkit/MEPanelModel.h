// The state of an extension's compose panel and what a user can do in it,
// without any view: a host whose face is not Qt (an HTML popup, say) renders
// the state and sends the user's actions back; a Qt panel is one view of the
// same model; hosts and tests read the state here instead of reading texts
// off the widgets.
//
// A window's model comes from its handler (panelModelForSession), or from
// the Qt panel that shows it (MEExtensionViewController::representedObject).
// The model holds the handler weakly and the compose session strongly; jobs
// it starts (sign-in, the recipient lookups) hold the model until they end.
//
// Every member is called on the main thread, and observers are called there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mailkit/MEPanelActions.h"

namespace platform::mailkit {

// What came of the last sign-in, so that a caller reacts without reading the
// status line's text.
enum class MESignInOutcome {
  none,              // no sign-in ended yet (or the form was shown anew)
  incomplete,        // e-mail or password missing: nothing was sent
  signedIn,          // the session is stored; the account view shows
  codeDemanded,      // the account wants a code: the code field shows
  wrongCode,         // the code was not taken: the code field stays
  wrongCredentials,  // e-mail or password rejected
  notStored,         // signed in, but the keychain kept no session
  failed,            // any other error; the status line has its description
};

// The three names of a contact proposal a row lets the user edit.
enum class MEDraftField { firstName, lastName, company };

// What a text tells, so that a view styles it as what it is: a failure in
// an error style, a search under way as progress, a success as one.
enum class METone { plain, progress, success, notice, error };

// What an outcome sentence tells: a filing, one that failed or filed
// nothing, or plain.
[[nodiscard]] inline METone sentenceTone(std::string_view sentence) {
  if (sentence.starts_with("Nicht abgelegt") || sentence.starts_with("Ablage in Velkor fehlgeschlagen")) {
    return METone::error;
  }
  if (sentence.find(" abgelegt bei: ") != std::string_view::npos) return METone::success;
  return METone::plain;
}

// The user's setting for a new compose window's filing choice: asked each
// time (the window starts undecided), or chosen up front.
enum class MEDefaultDecision { ask, file, noFile };

// One row of the account view: one recipient with a plain address, in
// Mail's order (To, Cc, Bcc). The same address twice is two rows.
struct MEPanelRow {
  enum class Kind {
    lookingUp,  // its lookup has not ended yet
    found,      // Velkor holds contacts for it: `contactNames`
    failed,     // the lookup failed (any error but an expired session)
    proposal,   // no contact: a proposal for a new one
  };
  Kind kind = Kind::lookingUp;
  std::string address;
  // What the row reads: "a@b.de → Name, Name", "a@b.de – Suche
  // fehlgeschlagen", or the proposal checkbox's title; empty while looking up.
  std::string text;
  std::vector<std::string> contactNames;
  // A proposal: whether it is ticked (a contact is created at send; the
  // name fields are locked while it is not), whether the address is in the
  // sender's own domain, and the three fields as the user sees them (what
  // was typed, untrimmed; the draft keeps them trimmed).
  bool ticked = false;
  bool colleague = false;
  std::string firstName;
  std::string lastName;
  std::string company;
  // found: each contact's company, empty where it has none (or where it is
  // the contact's name); the text names it beside a name two contacts share.
  std::vector<std::string> contactCompanies = {};
  // failed: the error's description, and whether it says that the service
  // cannot be reached at all (then the account view says so once).
  std::string failure = {};
  bool unreachable = false;

  [[nodiscard]] bool locked() const { return kind == Kind::proposal && !ticked; }
  bool operator==(const MEPanelRow&) const = default;
};

struct MEPanelState {
  enum class Face { signIn, account };
  Face face = Face::signIn;

  // The sign-in form. Its fields keep what was typed for the life of the
  // model, also while the account view shows.
  struct Form {
    std::string email;
    std::string password;
    std::string code;
    bool codeShown = false;
    // The code field is to take the keyboard focus (just shown).
    bool codeFocused = false;
    // A sign-in runs: the button is locked, the status reads "Anmelden …".
    bool busy = false;
    std::string status;
    MESignInOutcome outcome = MESignInOutcome::none;
    // The form shows because the stored session expired: the status line
    // says so and the e-mail field holds the session's e-mail.
    bool sessionEnded = false;

    // What the status line tells.
    [[nodiscard]] METone statusTone() const {
      if (busy) return METone::progress;
      switch (outcome) {
        case MESignInOutcome::none: return sessionEnded ? METone::notice : METone::plain;
        case MESignInOutcome::codeDemanded: return METone::notice;
        case MESignInOutcome::signedIn: return METone::success;
        default: return METone::error;
      }
    }
  } form;

  // The account view; meaningful while `face` is account.
  struct Account {
    std::string email;
    // Nothing until chosen; true: "Ablegen"; false: "Nicht ablegen".
    std::optional<bool> decision;
    // Whether a choice is recorded: false once Mail dropped the handler.
    bool handlerPresent = false;
    enum class Rows {
      lookingUp,     // "Empfänger werden in Velkor gesucht …"
      filled,        // every lookup ended: `rows` is what the panel shows
      noRecipients,  // "Noch keine Empfänger eingetragen."
    };
    Rows rowsPhase = Rows::noRecipients;
    std::vector<MEPanelRow> rows;
    // The stored "lastResult", as read when the view was built.
    std::optional<std::string> lastResult;
    // The user's default for new windows (the setting in this view).
    MEDefaultDecision defaultDecision = MEDefaultDecision::ask;
    // Set when a lookup found the service unreachable: what to say once
    // above the rows, e.g. "Velkor ist nicht erreichbar: Es konnte keine
    // Verbindung zum Server hergestellt werden."
    std::optional<std::string> unreachable;

    // The filing journal, as read when the view was built: the newest mails
    // sent through any program (but the one `lastResult` tells already) and
    // the filings that did not complete. Nothing while there is no journal,
    // or it has nothing more to tell.
    struct Journal {
      struct Line {
        std::string text;  // "„Angebot“ abgelegt bei: Hans Müller"
        // success: filed; error: its filing is open; plain: nothing to file
        METone tone = METone::plain;
        bool operator==(const Line&) const = default;
      };
      std::vector<Line> recent;  // newest first, at most kJournalLines
      std::size_t open = 0;      // filings that did not complete
      // What files them again, e.g. "mailhost refile --all-failed".
      std::string refileCommand;

      static constexpr std::size_t kJournalLines = 3;
      // "Offene Ablagen: 2 – erneut ablegen mit:", followed by the command
      // on a line of its own (a command is never broken across lines).
      [[nodiscard]] std::string openText() const {
        return "Offene Ablagen: " + std::to_string(open) + " – erneut ablegen mit:";
      }
      bool operator==(const Journal&) const = default;
    };
    std::optional<Journal> journal;

    // What the last result tells: a filing, one that failed or filed
    // nothing, or plain.
    [[nodiscard]] METone lastResultTone() const { return lastResult ? sentenceTone(*lastResult) : METone::plain; }
    // Nothing will be filed: the proposals are shown dimmed.
    [[nodiscard]] bool proposalsDimmed() const { return decision == false; }
    // Some row's lookup failed: "Erneut suchen" is offered.
    [[nodiscard]] bool anyFailed() const {
      for (const auto& row : rows) {
        if (row.kind == MEPanelRow::Kind::failed) return true;
      }
      return false;
    }
  } account;
};

class MEPanelModel : public MEPanelActions {
 public:
  // What changed; `row` names the row for the row changes.
  enum class Change {
    face,        // rebuilt: the other face, or the same one anew (new rows)
    form,        // status, code field, busy or outcome
    choice,      // the decision
    rowLookedUp, // one row's lookup ended (the rows are not filled yet)
    rowsFilled,  // every lookup ended: show `rows` at once
    rowTicked,   // a proposal was ticked or unticked
    rowEdited,   // a proposal's field was typed into
    setting,     // the default decision for new windows
  };
  using Observer = std::function<void(Change change, std::size_t row)>;

  // Whether a row action was done.
  enum class RowAction {
    done,
    noProposal,  // no such row, or it is no proposal
    locked,      // the proposal is not ticked: its fields take nothing
  };
  enum class FormField { email, password, code };

  [[nodiscard]] virtual const MEPanelState& state() const = 0;

  // Rebuilds for the stored session: the form (code field hidden, status
  // empty) without one; else the account view, which looks the recipients up
  // anew. A view calls it when it is shown.
  virtual void render() = 0;
  // What the user typed into a field of the form.
  virtual void setFormText(FormField field, std::string text) = 0;
  // Signs in with the form's fields (the code only while its field shows).
  // Works while a session is stored, too: the stored session is replaced
  // only on success. Does nothing while a sign-in runs.
  virtual void signIn() = 0;
  virtual RowAction tick(std::size_t row, bool on) = 0;
  // `typed` as the user typed it; the draft keeps it trimmed of spaces and
  // tabs. Mail is not asked to reload.
  virtual RowAction edit(std::size_t row, MEDraftField field, std::string typed) = 0;

  // "Erneut suchen": looks every recipient up again (failures are never
  // cached, found contacts come from the cache). Only in the account view.
  virtual void lookUpAgain() = 0;
  // Stores the default decision for new compose windows; this window's
  // choice stays as it is.
  virtual void setDefaultDecision(MEDefaultDecision value) = 0;

  // The state in its versioned JSON form, always under 1 MiB.
  [[nodiscard]] virtual std::string json() const = 0;
  // Performs one action given as a JSON command; nothing, or a German
  // message saying why the command was not performed.
  [[nodiscard]] virtual std::optional<std::string> perform(std::string_view command) = 0;

  // Calls `observer` after every change; the id stops it.
  virtual std::uint64_t observe(Observer observer) = 0;
  virtual void stopObserving(std::uint64_t id) = 0;
};

}  // namespace platform::mailkit
