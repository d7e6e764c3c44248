/*
 * Builds one panel state from the stored session, the message being composed and the user's
 * actions, and tells observers which part changed. render() shows the account view if a session
 * can be loaded and the sign-in form otherwise; the account view then fills its recipient rows by
 * position through lookup callbacks. Each rebuild raises rebuild_, and the callbacks compare the
 * number they captured with it before they touch the rows. The filing choice and the contact
 * drafts are also kept in the handler while it lives, so a rebuild takes them up again from there.
 * Signing in runs as a job that comes back through signInEnded().
 */
#include "extension/PanelModel.h"

#include <algorithm>
#include <filesystem>

#include "extension/ComposeSessionHandler.h"
#include "extension/PanelModelJson.h"
#include "extension/RecipientLookups.h"
#include "extension/Settings.h"
#include "filing/Filer.h"
#include "filing/PlainAddress.h"
#include "journal/HistoryText.h"
#include "journal/Journal.h"
#include "journal/RefileProgram.h"
#include "platform/async/Job.h"
#include "platform/http/LocalizedDescription.h"
#include "platform/http/URLError.h"
#include "platform/text/Text.h"
#include "service/Keychain.h"
#include "service/VelkorAPI.h"
#include "service/VelkorError.h"

namespace velkor {

using platform::async::Result;
using platform::async::startJob;
using platform::async::Unit;
using platform::mailkit::AddressRef;
using platform::mailkit::MEDraftField;
using platform::mailkit::MEPanelRow;
using platform::mailkit::MEPanelState;
using platform::mailkit::MESignInOutcome;

namespace {

// The journal's newest mails and its open filings; nothing while there is no
// journal (it is made by the first send, not here) or it has nothing to tell
// beyond `lastResult`, which names the newest mail when it is that mail's.
std::optional<MEPanelState::Account::Journal> journalSummary(const std::optional<std::string>& lastResult) {
  using journal::Journal;
  using platform::mailkit::METone;
  // With an error_code, a file that cannot be examined counts as absent instead of throwing, so
  // the account view is still rendered.
  const auto path = Journal::defaultPath();
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto opened = Journal::open(path).journal;
  if (!opened) return std::nullopt;
  MEPanelState::Account::Journal summary;
  // One entry more than the panel shows is requested, because the newest may be dropped as a
  // repeat of lastResult. If kJournalLines were 3, four would be requested: with a repeat three
  // remain, without one the fourth goes in the pop_back below.
  auto newest = opened->entries(false, MEPanelState::Account::Journal::kJournalLines + 1);
  // An empty optional equals no sentence, so without a last result the newest entry stays.
  if (!newest.empty() && newest.front().sentence == lastResult) newest.erase(newest.begin());
  if (newest.size() > MEPanelState::Account::Journal::kJournalLines) newest.pop_back();
  for (const auto& entry : newest) {
    // An open filing is the failure to tell; a mail not filed on purpose is no failure.
    const METone told = platform::mailkit::sentenceTone(entry.sentence);
    // The order of the tests matters: an open entry is an error whatever its sentence sounds like.
    // Of the sentence's own tones only success is kept; the others become plain.
    const METone tone = entry.open ? METone::error : told == METone::success ? METone::success : METone::plain;
    summary.recent.push_back({journal::summaryLine(entry), tone});
  }
  // The count is not taken from the lines in `recent`, so a summary can have open filings and no
  // lines, for example when the single entry was dropped as the last result.
  summary.open = opened->openCount();
  if (summary.recent.empty() && summary.open == 0) return std::nullopt;
  summary.refileCommand = journal::refileProgram() + " refile --all-failed";
  return summary;
}

// The panel trims what the user types of spaces and tabs, never of line breaks.
std::string_view trimmedOfSpacesAndTabs(std::string_view text) {
  return platform::text::trimmingCharacters(text, " \t");
}

// The type of an error held in an exception_ptr is reached by throwing it again and catching it.
// The pointer must not be null, since rethrowing a null one is undefined; loadRecipients() calls
// this only for a result that is not ok().
bool endedWithExpiredSession(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return isSessionExpired(e);
  } catch (...) {
    return false;
  }
}

// Errors that say the service cannot be reached at all, not that it refused
// this lookup.
bool isUnreachable(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const platform::http::URLError& e) {
    using Code = platform::http::URLError::Code;
    // These five codes concern the connection itself and lead to the notice for the whole view.
    // With other codes, and with errors that are no URLError, just the row is marked as failed.
    switch (e.code()) {
      case Code::timedOut:
      case Code::cannotFindHost:
      case Code::cannotConnectToHost:
      case Code::networkConnectionLost:
      case Code::secureConnectionFailed: return true;
      default: return false;
    }
  } catch (...) {
    return false;
  }
}

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return platform::localizedDescription(e);
  } catch (...) {
    return "Ein unbekannter Fehler ist aufgetreten.";
  }
}

// A company worth naming beside the contact's name: one it has, and not its
// name already (a company's own record).
std::string companyBeside(const VelkorContact& contact) {
  // The company is trimmed before the comparison, so " Müller Bau GmbH " beside the full name
  // "Müller Bau GmbH" gives an empty string, which callers read as no company.
  std::string company(platform::text::trimmingWhitespace(contact.company));
  if (company == contact.fullName) company.clear();
  return company;
}

// The names joined by ", "; a name that two of the contacts share carries
// the contact's company, so that they can be told apart:
// "Hans Müller (Müller Bau GmbH), Hans Müller (Müller Haustechnik)".
std::string namesWithCompanies(const std::vector<VelkorContact>& contacts) {
  std::string names;
  for (const auto& contact : contacts) {
    if (!names.empty()) names += ", ";
    names += contact.fullName;
    // The count includes the contact itself, so a name is shared from 2 on. Names are compared
    // exactly, and each contact is compared with the whole list, so the work grows with the square
    // of its length.
    const auto sameName = std::count_if(contacts.begin(), contacts.end(),
                                        [&](const VelkorContact& other) { return other.fullName == contact.fullName; });
    if (sameName < 2) continue;
    if (const std::string company = companyBeside(contact); !company.empty()) names += " (" + company + ")";
  }
  return names;
}

std::string newContactTitle(const std::string& address, const ContactDraft& draft) {
  return address + (draft.isColleague ? " – eigene Domain, als Kontakt anlegen" : " – neu, als Kontakt anlegen");
}

// Codes not listed become `failed`; the caller passes the error's own text along, so the status
// line still tells what happened. Of these outcomes signInEnded() treats codeDemanded specially,
// by showing the code field.
MESignInOutcome outcomeOf(const VelkorError& error) {
  switch (error.code()) {
    case VelkorError::Code::needsTwoFactor: return MESignInOutcome::codeDemanded;
    case VelkorError::Code::wrongTwoFactor: return MESignInOutcome::wrongCode;
    case VelkorError::Code::wrongCredentials: return MESignInOutcome::wrongCredentials;
    case VelkorError::Code::sessionNotStored: return MESignInOutcome::notStored;
    default: return MESignInOutcome::failed;
  }
}

}  // namespace

// Ownership by shared_ptr is a precondition of loadRecipients() and signIn(): both call
// shared_from_this(), which throws for an object created in another way. The constructor is public
// because make_shared has to reach it.
std::shared_ptr<PanelModel> PanelModel::make(std::weak_ptr<ComposeSessionHandler> handler,
                                             std::shared_ptr<platform::mailkit::MEComposeSession> session) {
  return std::make_shared<PanelModel>(std::move(handler), std::move(session));
}

// The handler is held weakly, so each use locks it and has a way to go on without it. The session
// is held strongly and must not be null.
PanelModel::PanelModel(std::weak_ptr<ComposeSessionHandler> handler,
                       std::shared_ptr<platform::mailkit::MEComposeSession> session)
    : handler_(std::move(handler)), session_(std::move(session)) {}

// The keychain is read on each call and no session is remembered here, so a caller that changes
// the stored session has to do so before calling this.
void PanelModel::render() {
  if (const auto stored = Keychain::loadSession()) {
    renderSignedIn(stored->email);
  } else {
    renderSignIn();
  }
}

void PanelModel::renderSignIn() {
  // Lookups that are still running belong to an older number from here on, so their results no
  // longer reach the rows. The typed e-mail, password and code stay, and so does `busy`, which
  // belongs to a running sign-in job.
  ++rebuild_;
  state_.face = MEPanelState::Face::signIn;
  state_.form.codeShown = false;
  state_.form.codeFocused = false;
  state_.form.status.clear();
  state_.form.outcome = MESignInOutcome::none;
  state_.form.sessionEnded = false;
  state_.account = {};
  notify(Change::face);
}

void PanelModel::sessionEnded() {
  // The form that follows keeps the account's e-mail, so that signing in
  // again takes only the password.
  const std::string email = state_.account.email;
  // The session has to go before the form is shown: a later render() would otherwise find it and
  // return to the account view. The e-mail was copied above because the account is reset below.
  Keychain::deleteSession();
  ++rebuild_;
  state_.face = MEPanelState::Face::signIn;
  state_.form.codeShown = false;
  state_.form.codeFocused = false;
  state_.form.outcome = MESignInOutcome::none;
  state_.form.sessionEnded = true;
  state_.form.status = "Die Sitzung ist abgelaufen. Bitte erneut anmelden.";
  // The account has no e-mail when the form was already showing, as when a lookup of an earlier
  // rebuild reports the expiry late. What stands in the field is kept then.
  if (!email.empty()) state_.form.email = email;
  state_.account = {};
  notify(Change::face);
}

void PanelModel::renderSignedIn(const std::string& email) {
  ++rebuild_;
  state_.face = MEPanelState::Face::account;
  state_.form.codeFocused = false;
  auto& account = state_.account;
  // The whole account is reset, rows and unreachable notice included, and then filled from its
  // sources. Nothing of the previous view survives except what the handler and the settings hold.
  account = {};
  account.email = email;
  const auto owner = handler_.lock();
  account.handlerPresent = owner != nullptr;
  if (owner) account.decision = owner->decision;
  // This has to precede the journal summary, which leaves out the newest entry if it tells the
  // same as the last result.
  account.lastResult = lastResult();
  account.journal = journalSummary(account.lastResult);
  account.defaultDecision = Settings::defaultDecision();
  // Without a recipient that has an address the rows are filled at once,
  // before the rebuild is told; a view builds them from the state then.
  loadRecipients();
  notify(Change::face);
}

// Lays out one waiting row for each usable address and then starts the walk that replaces them one
// by one. Rows are matched by position alone, so the filter here and the lookup walk must agree on
// which recipients count and in what order.
void PanelModel::loadRecipients() {
  auto& account = state_.account;
  const platform::mailkit::MEMessage message = session_->mailMessage();
  const auto recipients = message.allRecipientAddresses();
  if (recipients.empty()) {
    account.rowsPhase = MEPanelState::Account::Rows::noRecipients;
    return;
  }
  account.rowsPhase = MEPanelState::Account::Rows::lookingUp;
  for (const auto& recipient : recipients) {
    // A null recipient, or one without a usable address, gets no row. Of three recipients with the
    // second unusable, the rows are 0 and 1, and the third recipient's result belongs in row 1.
    if (const auto address = recipient ? usablePlainAddress(*recipient) : std::nullopt) {
      MEPanelRow row;
      row.address = *address;  // a new row is looking up
      account.rows.push_back(std::move(row));
    }
  }
  const auto ownDomain = senderDomain(message);
  // The callbacks keep this copy, while rebuild_ moves on with the next rebuild; a difference
  // between the two marks the walk as outdated.
  const std::uint64_t rebuild = rebuild_;
  // The position lives on the heap because the callback's captures are const and all copies of the
  // callback must count together.
  auto next = std::make_shared<std::size_t>(0);
  auto self = shared_from_this();
  lookUpRecipientsInTurn(
      recipients,
      [self, rebuild, ownDomain, next](const AddressRef& recipient, const std::string& address,
                                       Result<std::vector<VelkorContact>>& found) {
        // The position advances for every reported recipient, before any outcome is examined, so
        // that a failed lookup does not shift the results after it.
        const std::size_t index = (*next)++;
        const bool current = rebuild == self->rebuild_;
        MEPanelRow row;
        row.kind = MEPanelRow::Kind::failed;
        row.address = address;
        if (!found.ok()) {
          // This is tested without regard to `current`, so an outdated walk ends the session view
          // too. sessionEnded() raises rebuild_, which also keeps the completion callback below
          // from marking the rows as filled.
          if (endedWithExpiredSession(found.error())) {
            self->sessionEnded();  // the sign-in form; the rows are dropped
            return false;
          }
          row.text = address + " – Suche fehlgeschlagen";
          row.failure = describe(found.error());
          row.unreachable = isUnreachable(found.error());
          // The first unreachable failure supplies the text for the whole view; later ones leave
          // it as it is and are told in their own rows.
          if (current && row.unreachable && !self->state_.account.unreachable) {
            self->state_.account.unreachable = "Velkor ist nicht erreichbar: " + row.failure;
          }
        } else if (const auto& contacts = found.value(); !contacts.empty()) {
          row.kind = MEPanelRow::Kind::found;
          row.text = address + " → " + namesWithCompanies(contacts);
          for (const auto& contact : contacts) {
            row.contactNames.push_back(contact.fullName);
            row.contactCompanies.push_back(companyBeside(contact));
          }
        } else {
          ContactDraft draft = ContactDraft::make(*recipient, ownDomain);
          if (auto owner = self->handler_.lock()) {
            // A draft already stored for this address wins over the fresh one, so names the user
            // edited and the tick survive a rebuild. Recipients with the same address share one
            // draft.
            if (auto it = owner->drafts.find(address); it != owner->drafts.end()) draft = it->second;
            owner->drafts[address] = draft;
          }
          row.kind = MEPanelRow::Kind::proposal;
          row.text = newContactTitle(address, draft);
          row.ticked = draft.create;
          row.colleague = draft.isColleague;
          row.firstName = draft.firstName;
          row.lastName = draft.lastName;
          row.company = draft.company;
        }
        // Drafts were stored above even for an outdated walk; the row is not, since the rows may
        // by now belong to other recipients. The bounds test also protects against a walk that
        // reports more recipients than rows were laid out.
        if (current && index < self->state_.account.rows.size()) {
          self->state_.account.rows[index] = std::move(row);
          self->notify(Change::rowLookedUp, index);
        }
        return true;
      },
      [self, rebuild] {
        if (rebuild != self->rebuild_) return;
        self->state_.account.rowsPhase = MEPanelState::Account::Rows::filled;
        self->notify(Change::rowsFilled);
      });
}

// No observer is told, and the status and outcome of the last attempt stay until the next sign-in
// or rebuild.
void PanelModel::setFormText(FormField field, std::string text) {
  switch (field) {
    case FormField::email: state_.form.email = std::move(text); break;
    case FormField::password: state_.form.password = std::move(text); break;
    case FormField::code: state_.form.code = std::move(text); break;
  }
}

void PanelModel::signIn() {
  auto& form = state_.form;
  // A second call during a running job does nothing, so one login is under way at a time.
  // signInEnded() clears the flag on success and failure alike.
  if (form.busy) return;
  const std::string email(trimmedOfSpacesAndTabs(form.email));
  // An e-mail of blanks counts as missing, whereas a password of one space is accepted, because it
  // is not trimmed.
  if (email.empty() || form.password.empty()) {
    form.status = "Bitte E-Mail und Passwort eingeben.";
    form.outcome = MESignInOutcome::incomplete;
    form.codeFocused = false;
    notify(Change::form);
    return;
  }
  std::optional<std::string> code;
  // A shown but empty field gives an empty code, which is different from no code at all.
  if (form.codeShown) code = form.code;
  form.busy = true;
  form.codeFocused = false;
  form.status = "Anmelden …";
  notify(Change::form);
  startJob(
      [email, password = form.password, code = std::move(code)](std::stop_token stop) {
        std::optional<std::string_view> codeView;
        if (code) codeView = *code;
        (void)VelkorAPI::shared().login(email, password, codeView, stop);
        // Reached only if login() did not throw; a failed attempt leaves the cache filled. It runs
        // inside the job, so the rebuild that follows a sign-in looks up with an emptied cache.
        Filer::shared().clearCache();
      },
      [self = shared_from_this()](Result<Unit> result) {
        try {
          // This throws the job's error again, if there is one. VelkorError is caught first
          // because its code selects the outcome; the two handlers after it have just a text to
          // give.
          result.value();
        } catch (const VelkorError& error) {
          self->signInEnded(outcomeOf(error), error.what());
          return;
        } catch (const std::exception& error) {
          self->signInEnded(MESignInOutcome::failed, platform::localizedDescription(error));
          return;
        } catch (...) {
          self->signInEnded(MESignInOutcome::failed, "Ein unbekannter Fehler ist aufgetreten.");
          return;
        }
        self->signInEnded(MESignInOutcome::signedIn, "");
      });
}

void PanelModel::signInEnded(MESignInOutcome outcome, std::string status) {
  auto& form = state_.form;
  form.busy = false;
  form.outcome = outcome;
  if (outcome == MESignInOutcome::signedIn) {
    session_->reloadSession();
    render();
    // render() has already told observers of the new view. If it came back with the form instead,
    // it also cleared outcome and status, so both are set again below.
    if (state_.face == MEPanelState::Face::account) return;
    // The service signed in, but no session can be read back.
    outcome = MESignInOutcome::notStored;
    status = VelkorError(VelkorError::Code::sessionNotStored).what();
    form.outcome = outcome;
  }
  // A wrong code does not pass here: the field is already showing in that case and is left so,
  // without the focus.
  if (outcome == MESignInOutcome::codeDemanded) {
    form.codeShown = true;
    form.codeFocused = true;
  }
  form.status = std::move(status);
  notify(Change::form);
}

void PanelModel::signOut() {
  // The order matters: render() decides by the stored session and would show the account again if
  // it were still there.
  Keychain::deleteSession();
  startJob([](std::stop_token) { Filer::shared().clearCache(); }, [](Result<Unit>) {});
  session_->reloadSession();
  render();
}

// Without a handler the displayed decision stays unchanged too, so the view does not show a choice
// that was not recorded. The reload and the notification happen in either case.
void PanelModel::choose(bool file) {
  if (auto owner = handler_.lock()) {
    owner->decision = file;
    state_.account.decision = file;
  }
  session_->reloadSession();
  notify(Change::choice);
}

PanelModel::RowAction PanelModel::tick(std::size_t index, bool on) {
  auto& rows = state_.account.rows;
  // A view may pass a position from before a rebuild, so face, range and kind are tested in this
  // order before the row is changed. A row still looking up, found or failed cannot be ticked.
  if (state_.face != MEPanelState::Face::account || index >= rows.size() ||
      rows[index].kind != MEPanelRow::Kind::proposal) {
    return RowAction::noProposal;
  }
  rows[index].ticked = on;
  if (auto owner = handler_.lock()) {
    if (auto it = owner->drafts.find(rows[index].address); it != owner->drafts.end()) it->second.create = on;
  }
  session_->reloadSession();
  notify(Change::rowTicked, index);
  return RowAction::done;
}

PanelModel::RowAction PanelModel::edit(std::size_t index, MEDraftField field, std::string typed) {
  auto& rows = state_.account.rows;
  if (state_.face != MEPanelState::Face::account || index >= rows.size() ||
      rows[index].kind != MEPanelRow::Kind::proposal) {
    return RowAction::noProposal;
  }
  MEPanelRow& row = rows[index];
  if (row.locked()) return RowAction::locked;
  // The copy is made before `typed` is moved into the row, since the trimmed view points into it.
  std::string trimmed(trimmedOfSpacesAndTabs(typed));
  ContactDraft* draft = nullptr;
  if (auto owner = handler_.lock()) {
    if (auto it = owner->drafts.find(row.address); it != owner->drafts.end()) draft = &it->second;
  }
  switch (field) {
    case MEDraftField::firstName:
      // The row keeps the text exactly as typed and the draft gets it trimmed: "Anna " stays "Anna
      // " in the row, so the field does not change while the user types, and is "Anna" in the
      // draft.
      row.firstName = std::move(typed);
      if (draft != nullptr) draft->firstName = std::move(trimmed);
      break;
    case MEDraftField::lastName:
      row.lastName = std::move(typed);
      if (draft != nullptr) draft->lastName = std::move(trimmed);
      break;
    case MEDraftField::company:
      row.company = std::move(typed);
      if (draft != nullptr) draft->company = std::move(trimmed);
      break;
  }
  notify(Change::rowEdited, index);
  return RowAction::done;
}

void PanelModel::lookUpAgain() {
  if (state_.face != MEPanelState::Face::account) return;
  // A full rebuild and not a retry of single rows; rows that were found are looked up again as
  // well.
  render();
}

void PanelModel::setDefaultDecision(platform::mailkit::MEDefaultDecision value) {
  (void)Settings::setDefaultDecision(value);
  // The value is read back from the settings and not taken from the argument, so the panel shows
  // what is in effect even if storing it failed.
  if (state_.face == MEPanelState::Face::account) state_.account.defaultDecision = Settings::defaultDecision();
  notify(Change::setting);
}

// An empty result means either that no choice was made or that the handler is gone; the two cannot
// be told apart here.
std::optional<bool> PanelModel::decision() {
  const auto owner = handler_.lock();
  return owner ? owner->decision : std::nullopt;
}

std::optional<std::string> PanelModel::lastResult() { return Settings::defaults().string(Settings::kLastResult); }

std::optional<std::string> PanelModel::sendResult() {
  const auto owner = handler_.lock();
  return owner ? owner->sendResult : std::nullopt;
}

std::optional<std::string> PanelModel::signedInEmail() {
  if (auto session = Keychain::loadSession()) return session->email;
  return std::nullopt;
}

std::string PanelModel::json() const { return panel_json::toJson(state_); }

std::optional<std::string> PanelModel::perform(std::string_view command) {
  return panel_json::perform(*this, command);
}

std::uint64_t PanelModel::observe(Observer observer) {
  // Numbers start at 1 and are not reused after stopObserving(), so an old number cannot remove a
  // later observer.
  const std::uint64_t id = nextObserver_++;
  observers_.emplace(id, std::move(observer));
  return id;
}

void PanelModel::stopObserving(std::uint64_t id) { observers_.erase(id); }

void PanelModel::notify(Change change, std::size_t row) {
  // An observer may stop observing (or start) while it is told.
  const auto observers = observers_;
  for (const auto& [id, observer] : observers) {
    // The loop runs over a copy, so changes to observers_ cannot invalidate it. An observer
    // removed during the round is skipped, and one added during it is told from the next change
    // on.
    if (observers_.contains(id)) observer(change, row);
  }
}

}  // namespace velkor
