// The panel's model without any view, against the stand-in: sign-in with its
// typed outcomes, the account view's rows and proposals, the choice, and the
// JSON form with its commands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "ExtensionFixture.h"
#include "PrivateHome.h"
#include "extension/PanelModel.h"
#include "extension/PanelModelJson.h"
#include "journal/Journal.h"

using testing_support::ExtensionTest;
using velkor::ContactDraft;
using velkor::PanelModel;
using platform::mailkit::MEDraftField;
using platform::mailkit::MEPanelRow;
using platform::mailkit::MEPanelState;
using platform::mailkit::MESignInOutcome;
using Field = platform::mailkit::MEPanelModel::FormField;
using RowAction = platform::mailkit::MEPanelModel::RowAction;
namespace Keychain = velkor::Keychain;
using nlohmann::json;

namespace {

// Runs the model on the fixture's `loop` as the main thread. Results of jobs reach the model while
// that loop runs, so between two waits a test can look at an intermediate state such as "looking
// up" or "busy" without a race.
class PanelModelTest : public ExtensionTest {
 protected:
  // The first render() decides the face and starts the lookups, so a model from here already has
  // rows, still being looked up. The window's handler may be null.
  std::shared_ptr<PanelModel> model(const Window& w) {
    auto m = PanelModel::make(w.handler, w.session);
    m->render();
    return m;
  }

  // Signs in with the form's fields and waits for the outcome.
  MESignInOutcome signIn(PanelModel& m, std::string email, std::string password) {
    // Leaves the code field as it is: a test that wants a code sets it before the call. An
    // incomplete form starts no job, `busy` stays false and the wait ends at once.
    m.setFormText(Field::email, std::move(email));
    m.setFormText(Field::password, std::move(password));
    m.signIn();
    EXPECT_TRUE(loop.runUntil([&] { return !m.state().form.busy; }));
    return m.state().form.outcome;
  }

  // Holds as soon as no lookup runs, whatever the rows turned out to be; failed rows end it as
  // well.
  void waitForRows(PanelModel& m) {
    EXPECT_TRUE(loop.runUntil([&] { return m.state().account.rowsPhase != MEPanelState::Account::Rows::lookingUp; }));
  }

  // Takes the way a host takes: the text is written out and parsed again, so a form that is not
  // valid JSON throws here.
  static json state(const PanelModel& m) { return json::parse(m.json()); }
};

// Each outcome of the form's sign-in, typed, with the status line the Parts
// give it and what goes over the wire.
TEST_F(PanelModelTest, SignInEndsInTypedOutcomes) {
  // Without a stored session the model opens with the form. The requests are cleared too, because
  // they are counted and read by position further down.
  Keychain::deleteSession();
  service->clearRequests();
  auto w = open(message({}));
  auto m = model(w);
  ASSERT_EQ(m->state().face, MEPanelState::Face::signIn);

  struct Step {
    const char* name;
    const char* email;
    const char* password;
    // Left empty, the field is not touched; "" sets it to an empty text. The two are different
    // cases for the form.
    std::optional<const char*> code;  // typed into the code field
    MESignInOutcome outcome;
    const char* status;
    bool codeShown;
  } steps[] = {
      {"e-mail of spaces", " \t ", "geheim", {}, MESignInOutcome::incomplete, "Bitte E-Mail und Passwort eingeben.",
       false},
      {"wrong password", "anna@velkor.de", "falsch", {}, MESignInOutcome::wrongCredentials,
       "E-Mail oder Passwort ist falsch.", false},
      {"code demanded", " anna@velkor.de\t", "geheim", {}, MESignInOutcome::codeDemanded,
       "Bitte den Code aus der Authenticator-App eingeben.", true},
      {"empty code is no code", "anna@velkor.de", "geheim", "", MESignInOutcome::codeDemanded,
       "Bitte den Code aus der Authenticator-App eingeben.", true},
      {"wrong code", "anna@velkor.de", "geheim", "000000", MESignInOutcome::wrongCode,
       "Der Bestätigungscode ist falsch.", true},
  };
  // All steps share one model, so their order counts: the code field appears when the code is
  // first demanded and stays for the steps after it.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Has to come before signIn(), which sends the form as it stands.
    if (step.code) m->setFormText(Field::code, *step.code);
    EXPECT_EQ(signIn(*m, step.email, step.password), step.outcome);
    EXPECT_EQ(m->state().form.status, step.status);
    EXPECT_EQ(m->state().form.codeShown, step.codeShown);
    EXPECT_EQ(m->state().face, MEPanelState::Face::signIn);
    // The same sentence once more in the JSON form, which hosts without access to the model's
    // types read.
    EXPECT_EQ(state(*m)["signIn"]["status"]["text"], step.status);
  }
  // None of the five attempts stored a session, not even those with the right password and no
  // valid code.
  EXPECT_FALSE(Keychain::loadSession());
  const auto sent = service->requests();
  // Five steps, four requests: position 0 is the wrong password, 1 the first right one, 2 the
  // empty code, 3 the code 000000. The checks below read them by these positions.
  ASSERT_EQ(sent.size(), 4u) << "the incomplete form sends nothing";
  EXPECT_EQ(sent[1].json()["email"], "anna@velkor.de") << "trimmed";
  EXPECT_FALSE(sent[2].json().contains("code")) << "an empty code is sent as none";
  EXPECT_EQ(sent[3].json()["code"], "000000");

  // Counted just before the attempt that succeeds, so the comparison shows exactly one reload for
  // the sign-in.
  const int reloads = w.session->reloads;
  m->setFormText(Field::code, "123456");
  EXPECT_EQ(signIn(*m, "anna@velkor.de", "geheim"), MESignInOutcome::signedIn);
  EXPECT_EQ(m->state().face, MEPanelState::Face::account);
  EXPECT_EQ(m->state().account.email, "anna@velkor.de");
  EXPECT_EQ(w.session->reloads, reloads + 1);
  // The outcome stays in the form's part of the state although the account face is now showing.
  EXPECT_EQ(state(*m)["signIn"]["outcome"], "signedIn");
}

// A sign-in while signed in (as the hosts' login does) replaces the stored
// session only when it succeeds: a failed one leaves the working session.
TEST_F(PanelModelTest, ASignInWhileSignedInReplacesTheSessionOnlyOnSuccess) {
  // Two accounts of one tenant, and neither demands a code here, so the right password alone signs
  // in. The different tokens tell below whose session is stored.
  service->loadSeed(R"json({"accounts": [
      {"email": "anna@velkor.de", "password": "geheim", "tenant": "t1", "token": "tok-anna"},
      {"email": "ben@velkor.de", "password": "offen", "tenant": "t1", "token": "tok-ben"}],
    "contacts": [{"tenant": "t1", "id": 40, "vorname": "Eva", "name": "Lang", "mail": "eva@lang.de"}]})json");
  auto w = open(message({}));
  auto m = model(w);
  ASSERT_EQ(m->state().face, MEPanelState::Face::account);

  // The form can be filled and sent while the account face shows; the refused attempt changes
  // neither the face nor the stored token.
  EXPECT_EQ(signIn(*m, "ben@velkor.de", "falsch"), MESignInOutcome::wrongCredentials);
  EXPECT_EQ(m->state().face, MEPanelState::Face::account);
  ASSERT_TRUE(Keychain::loadSession());
  EXPECT_EQ(Keychain::loadSession()->token, "tok-anna");
  // With the cache emptied, the contact can only come from a new request, which the service
  // answers only if the old token still holds.
  velkor::Filer::shared().clearCache();
  EXPECT_EQ(velkor::Filer::shared().contactsFor("eva@lang.de").size(), 1u) << "the old session still works";

  EXPECT_EQ(signIn(*m, "ben@velkor.de", "offen"), MESignInOutcome::signedIn);
  EXPECT_EQ(Keychain::loadSession()->token, "tok-ben");
  EXPECT_EQ(m->state().account.email, "ben@velkor.de");
}

// Every kind of row, the drafts the rows store, and ticking and typing.
TEST_F(PanelModelTest, RowsNameContactsFailuresAndProposals) {
  // Five recipients, four rows: "ohne Adresse" contains no address and is left out. The rows
  // follow the first list and then the second, so petra is row 2 and eva row 3.
  auto w = open(message({"hans@kunde.de", "Kai <kai@velkor.de>", "ohne Adresse"},
                        {"Petra Neu <petra@neu-gmbh.de>", "eva@lang.de"}),
                std::nullopt);
  // One GET fails, and since the lookups run in turn it is the one for hans, row 0.
  service->forceStatus("/v1/contacts", 503, 1, R"({})", "GET");
  // Stored under the address before the model exists, as after an earlier look at the same mail.
  // The lookup must take this draft over and not replace it with a new proposal.
  w.handler->drafts["petra@neu-gmbh.de"] = ContactDraft{false, "Petra", "Neu", "Bearbeitet", false};
  auto m = model(w);
  // The loop has not run since render(), so no result can have arrived yet and all rows are still
  // waiting.
  ASSERT_EQ(m->state().account.rowsPhase, MEPanelState::Account::Rows::lookingUp);
  ASSERT_EQ(m->state().account.rows.size(), 4u) << "one row per recipient with an address, looked up in turn";
  EXPECT_EQ(m->state().account.rows[3].kind, MEPanelRow::Kind::lookingUp);
  waitForRows(*m);

  using Kind = MEPanelRow::Kind;
  const auto& rows = m->state().account.rows;
  // By position: what is expected at index i belongs to row i.
  const std::vector<std::pair<Kind, std::string>> expected = {
      {Kind::failed, "hans@kunde.de – Suche fehlgeschlagen"},
      {Kind::proposal, "kai@velkor.de – eigene Domain, als Kontakt anlegen"},
      {Kind::proposal, "petra@neu-gmbh.de – neu, als Kontakt anlegen"},
      {Kind::found, "eva@lang.de → Eva Lang"},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].kind, expected[i].first) << i;
    EXPECT_EQ(rows[i].text, expected[i].second) << i;
  }
  EXPECT_EQ(rows[3].contactNames, std::vector<std::string>{"Eva Lang"});
  EXPECT_TRUE(rows[1].colleague);
  EXPECT_TRUE(rows[1].locked()) << "a colleague's proposal starts unticked";
  EXPECT_EQ(rows[2].company, "Bearbeitet") << "a stored draft is shown";
  // One draft for kai, made by the lookup, and the one stored for petra. The failed row and the
  // known contact add none.
  ASSERT_EQ(w.handler->drafts.size(), 2u);

  const int reloads = w.session->reloads;
  // The names of a proposal can be edited once it is ticked. The same edit is tried before and
  // after the tick, so the order of these lines matters.
  EXPECT_EQ(m->edit(1, MEDraftField::firstName, "X"), RowAction::locked);
  EXPECT_EQ(m->tick(1, true), RowAction::done);
  EXPECT_TRUE(w.handler->drafts["kai@velkor.de"].create);
  EXPECT_EQ(m->tick(3, true), RowAction::noProposal) << "a known contact has no proposal";
  // One reload for the three calls: the tick asks for it, while the locked edit and the tick on a
  // known contact change nothing.
  EXPECT_EQ(w.session->reloads, reloads + 1);
  // The draft gets the trimmed name, while the row keeps the spaces and tabs; trimming the row as
  // well would move the text under the cursor while someone types.
  EXPECT_EQ(m->edit(1, MEDraftField::firstName, " \tKai Uwe \t"), RowAction::done);
  EXPECT_EQ(w.handler->drafts["kai@velkor.de"].firstName, "Kai Uwe");
  EXPECT_EQ(m->state().account.rows[1].firstName, " \tKai Uwe \t") << "the field keeps what was typed";
  EXPECT_EQ(w.session->reloads, reloads + 1) << "typing does not reload";
}

TEST_F(PanelModelTest, AnExpiredSessionEndsTheRowsAndShowsTheForm) {
  auto w = open(message({"eva@lang.de", "hans@kunde.de"}));
  // Before the model is made, so its first lookup is the one that finds the session ended.
  service->expireTokens();
  auto m = model(w);
  ASSERT_TRUE(loop.runUntil([&] { return m->state().face == MEPanelState::Face::signIn; }));
  EXPECT_FALSE(Keychain::loadSession());
  // First the jobs end, then the loop runs what they handed over. A second lookup started from
  // there would show up in the count below.
  platform::async::waitForAllJobs();
  loop.drain();
  // Two recipients and one request: the first answer ended the session, and the chain of lookups
  // stops with it.
  EXPECT_EQ(requestsTo("GET", "/v1/contacts"), 1u) << "the remaining recipients are not looked up";
}

// A rebuild while a lookup waits: the earlier lookup still stores its draft,
// but the rows are the new rebuild's.
TEST_F(PanelModelTest, ALookupOfAnEarlierRebuildNoLongerChangesTheRows) {
  // Keeps the first lookup running long enough for the second render() to overtake it.
  service->delay(std::chrono::milliseconds(200), "/v1/contacts");
  auto w = open(message({"petra@neu-gmbh.de"}));
  auto m = model(w);
  std::vector<std::pair<platform::mailkit::MEPanelModel::Change, std::size_t>> changes;
  // Registered after the first render(), so that one's own change of face is not in the list.
  // Whatever its late lookup might report would be.
  m->observe([&](auto change, std::size_t row) { changes.emplace_back(change, row); });
  m->render();
  service->clearFaults();
  waitForRows(*m);
  // The earlier lookup has to have ended before the list is compared, or a report that comes late
  // would go unnoticed.
  platform::async::waitForAllJobs();
  loop.drain();
  using Change = platform::mailkit::MEPanelModel::Change;
  // One change of face, one looked-up row, one end. Had the first lookup reported too, rowLookedUp
  // would be there twice.
  const decltype(changes) expected = {{Change::face, 0}, {Change::rowLookedUp, 0}, {Change::rowsFilled, 0}};
  EXPECT_EQ(changes, expected) << "the first rebuild's lookup told nobody";
  // Both lookups store under the same address, so the second finds the draft of the first and one
  // remains.
  EXPECT_EQ(w.handler->drafts.size(), 1u);
}

TEST_F(PanelModelTest, TheChoiceIsRecordedAndMailReloads) {
  auto w = open(message({}), std::nullopt);
  auto m = model(w);
  m->choose(false);
  EXPECT_EQ(w.handler->decision, false);
  m->choose(true);
  EXPECT_EQ(w.handler->decision, true);
  EXPECT_EQ(m->state().account.decision, true);
  // One reload for each of the two choices.
  EXPECT_EQ(w.session->reloads, 2);

  std::weak_ptr<velkor::ComposeSessionHandler> gone = w.handler;
  w.handler.reset();
  // A model without a handler has nowhere to keep the choice: it reports it as not recorded, and
  // the decision stays null and does not pretend to be "noFile".
  auto orphan = model({w.session, nullptr});
  orphan->choose(false);
  EXPECT_EQ(state(*orphan)["account"]["choice"]["recorded"], false);
  EXPECT_TRUE(state(*orphan)["account"]["choice"]["decision"].is_null());
  EXPECT_EQ(w.session->reloads, 3) << "Mail is still asked to reload";
}

// The JSON form of each face, and the actions as commands.
TEST_F(PanelModelTest, TheJsonFormNamesEveryControlAndTakesCommands) {
  // Set before the model is made, as the account view reads the setting while it renders.
  ASSERT_TRUE(velkor::Settings::defaults().set(velkor::Settings::kLastResult, "„Angebot“ abgelegt bei: Eva Lang"));
  auto w = open(message({"eva@lang.de", "Petra Neu <petra@neu-gmbh.de>"}), std::nullopt);
  auto m = model(w);
  waitForRows(*m);
  // `account` and `proposal` below refer into `j`, so they may not be used after `j` is assigned
  // again near the end of the test.
  json j = state(*m);
  EXPECT_EQ(j["schema"], "velkor.panel");
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["face"], "account");
  const json& account = j["account"];
  // Compares the whole object, so a key too many fails as well as a missing one.
  EXPECT_EQ(account["choice"]["options"][1], (json{{"id", "account.choice.noFile"}, {"text", "Nicht ablegen"},
                                                   {"value", "noFile"}, {"selected", false}}));
  EXPECT_EQ(account["rows"]["phase"], "filled");
  EXPECT_TRUE(account["rows"]["note"].is_null());
  EXPECT_EQ(account["rows"]["items"][0]["contacts"], json::array({"Eva Lang"}));
  const json& proposal = account["rows"]["items"][1]["proposal"];
  // The number in the identifier is the row's position, the same number a command gives as "row".
  EXPECT_EQ(proposal["create"]["id"], "account.row.1.create");
  EXPECT_EQ(proposal["create"]["text"], "petra@neu-gmbh.de – neu, als Kontakt anlegen");
  // Position 2 is the company, after first name and name. The proposal for petra@neu-gmbh.de
  // carries a company although the mail names none.
  EXPECT_EQ(proposal["fields"][2]["value"], "NEU Gmbh");
  EXPECT_EQ(account["lastResult"]["text"], "Zuletzt: „Angebot“ abgelegt bei: Eva Lang");
  EXPECT_EQ(account["signedInAs"]["text"], "Angemeldet als anna@velkor.de");

  struct Command {
    const char* name;
    const char* command;
    // Empty when the command is accepted, otherwise the complete sentence perform() returns.
    std::optional<std::string> error;
  } commands[] = {
      {"choose", R"({"command":"choose","decision":"noFile","version":1})", std::nullopt},
      {"untick", R"({"command":"tick","row":1,"address":"petra@neu-gmbh.de","ticked":false})", std::nullopt},
      {"locked field",
       R"({"command":"edit","row":1,"address":"petra@neu-gmbh.de","field":"firstName","value":"P"})",
       "Die Namensfelder der Zeile 1 sind gesperrt, solange der Vorschlag nicht angekreuzt ist."},
      {"tick", R"({"command":"tick","row":1,"address":"petra@neu-gmbh.de","ticked":true})", std::nullopt},
      {"edit", R"({"command":"edit","row":1,"address":"petra@neu-gmbh.de","field":"company","value":" AG "})",
       std::nullopt},
      {"a row that shows another address", R"({"command":"tick","row":0,"address":"petra@neu-gmbh.de","ticked":true})",
       "Die Zeile 0 zeigt nicht petra@neu-gmbh.de."},
      {"no proposal", R"({"command":"tick","row":0,"address":"eva@lang.de","ticked":true})",
       "Die Zeile 0 ist kein Kontaktvorschlag."},
      {"row past the end", R"({"command":"tick","row":9,"address":"x@y.de","ticked":true})",
       "Die Zeile 9 zeigt nicht x@y.de."},
      {"not JSON", "choose", "Der Befehl für das Bedienfeld ist kein JSON-Objekt."},
      {"not an object", "[1]", "Der Befehl für das Bedienfeld ist kein JSON-Objekt."},
      {"unknown command", R"({"command":"explode"})", "Unbekannter Befehl für das Bedienfeld: „explode“."},
      {"no command", R"({"decision":"file"})", "Ungültiger Befehl für das Bedienfeld: „command“ fehlt oder ist kein Text."},
      {"bad decision", R"({"command":"choose","decision":true})",
       "Ungültiger Befehl für das Bedienfeld: „decision“ fehlt oder ist kein Text."},
      {"negative row", R"({"command":"tick","row":-1,"address":"x","ticked":true})",
       "Ungültiger Befehl für das Bedienfeld: „row“ fehlt oder ist keine Zeilennummer."},
      {"later version", R"({"command":"signOut","version":2})", "Das Bedienfeld versteht nur Befehle der Version 1."},
      {"too long", nullptr, "Der Befehl für das Bedienfeld ist zu lang."},
  };
  // The commands act on one model in turn: the proposal is unticked, an edit is refused because of
  // that, then it is ticked and edited. Moving one changes what the next may do. "version" may be
  // left out, as most of them do.
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    // A null command stands for a text one byte over the limit. It consists of spaces and is no
    // JSON either, so the expected sentence also shows that the length is checked before parsing.
    const std::string text = c.command != nullptr ? c.command : std::string(velkor::panel_json::kMaxCommandBytes + 1, ' ');
    EXPECT_EQ(m->perform(text), c.error);
  }
  // Still the first command's choice: the refused ones, with "decision" as a boolean among them,
  // left it alone.
  EXPECT_EQ(w.handler->decision, false);
  EXPECT_TRUE(w.handler->drafts.at("petra@neu-gmbh.de").create);
  // " AG " arrives in the draft trimmed, as with an edit made in the field.
  EXPECT_EQ(w.handler->drafts.at("petra@neu-gmbh.de").company, "AG");

  // Signing out and in again through commands.
  EXPECT_EQ(m->perform(R"({"command":"signOut"})"), std::nullopt);
  EXPECT_EQ(state(*m)["face"], "signIn");
  // The face that does not show is null in the JSON form, so a host cannot present the old account
  // by mistake.
  EXPECT_TRUE(state(*m)["account"].is_null());
  // No error here means that the command was understood and started. How the sign-in ends is told
  // later by "outcome", in this case with the demand for a code.
  EXPECT_EQ(m->perform(R"({"command":"signIn","email":"anna@velkor.de","password":"geheim"})"), std::nullopt);
  // Seen before the loop runs again, so the answer cannot have arrived.
  EXPECT_EQ(state(*m)["signIn"]["busy"], true);
  EXPECT_EQ(state(*m)["signIn"]["status"]["text"], "Anmelden …");
  // The exact comparison is the point: "filled" tells that something was typed, and any further
  // key, such as one with the text, would fail.
  EXPECT_EQ(state(*m)["signIn"]["password"], (json{{"id", "signIn.password"}, {"placeholder", "Passwort"},
                                                  {"accessibleName", "Passwort"}, {"filled", true}}))
      << "never the password";
  ASSERT_TRUE(loop.runUntil([&] { return !m->state().form.busy; }));
  // From here the earlier references into `j` no longer hold.
  j = state(*m);
  EXPECT_EQ(j["signIn"]["outcome"], "codeDemanded");
  EXPECT_EQ(j["signIn"]["code"]["shown"], true);
  EXPECT_EQ(j["signIn"]["code"]["focused"], true);
}

// A failure is not cached: "Erneut suchen" asks the service again. A
// service that cannot be reached at all is said once for the view.
TEST_F(PanelModelTest, AFailedLookupIsAskedAgainAndAnUnreachableServiceIsSaidOnce) {
  auto w = open(message({"eva@lang.de", "hans@kunde.de"}));
  // Hits eva, the first to be looked up; hans gets a regular answer, which is cached.
  service->forceStatus("/v1/contacts", 503, 1, R"({})", "GET");
  auto m = model(w);
  waitForRows(*m);
  ASSERT_EQ(m->state().account.rows.at(0).kind, MEPanelRow::Kind::failed);
  // The two kinds of failure are kept apart: a 503 is an answer, so the row has failed but the
  // service counts as reachable.
  EXPECT_FALSE(m->state().account.rows[0].unreachable);
  EXPECT_FALSE(m->state().account.rows[0].failure.empty());
  EXPECT_FALSE(m->state().account.unreachable) << "the service answered";
  EXPECT_TRUE(m->state().account.anyFailed());
  EXPECT_EQ(state(*m)["account"]["rows"]["items"][0]["failure"]["lookUpAgain"]["id"], "account.row.0.lookUpAgain");

  // From here on the requests are those of the second search alone.
  service->clearRequests();
  // Names no row: the whole view is searched again. Rows with a cached answer cost no request, so
  // one for eva is enough.
  ASSERT_EQ(m->perform(R"({"command": "lookUpAgain"})"), std::nullopt);
  waitForRows(*m);
  EXPECT_EQ(m->state().account.rows.at(0).text, "eva@lang.de → Eva Lang");
  EXPECT_FALSE(m->state().account.anyFailed());
  EXPECT_EQ(requestsTo("GET", "/v1/contacts"), 1u) << "eva asked again; hans from the cache";

  withServiceGone([&] {
    // Addresses that no lookup has asked for yet; a cached one would get its answer without the
    // service.
    auto gone = model(open(message({"neu@firma.de", "auch-neu@firma.de"})));
    waitForRows(*gone);
    const auto& account = gone->state().account;
    // Inside a lambda a failed ASSERT leaves the lambda and not the test, which is enough to
    // protect the accesses below it.
    ASSERT_EQ(account.rows.size(), 2u);
    for (const auto& row : account.rows) {
      EXPECT_EQ(row.kind, MEPanelRow::Kind::failed);
      // Every row knows that the service was out of reach, yet the sentence for it stands once in
      // the account, not once per row.
      EXPECT_TRUE(row.unreachable);
    }
    EXPECT_EQ(account.unreachable,
              "Velkor ist nicht erreichbar: Es konnte keine Verbindung zum Server hergestellt werden.");
    EXPECT_EQ(state(*gone)["account"]["rows"]["unreachable"]["tone"], "error");
  });
}

// The setting decides how a new window starts; the open window keeps its
// own choice. Sending undecided still files nothing (the handler's tests).
TEST_F(PanelModelTest, TheDefaultDecisionStartsNewWindows) {
  // Undecided from the start, so a setting that wrongly reached the open window would be seen at
  // once.
  auto w = open(message({}), std::nullopt);
  auto m = model(w);
  EXPECT_EQ(state(*m)["account"]["defaultDecision"]["value"], "ask");
  // "ask" comes last, which also puts the setting back to the value the test began with.
  const struct {
    const char* value;
    std::optional<bool> newWindow;
  } cases[] = {{"file", true}, {"noFile", false}, {"ask", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(m->perform(json{{"command", "setDefault"}, {"value", c.value}}.dump()), std::nullopt);
    EXPECT_EQ(state(*m)["account"]["defaultDecision"]["value"], c.value);
    EXPECT_EQ(w.handler->decision, std::nullopt) << "this window keeps its choice";
    // Asks the extension itself for a handler, as open() is told the decision by the test and
    // would hide what the setting does.
    auto fresh = std::dynamic_pointer_cast<velkor::ComposeSessionHandler>(
        extension.handlerForComposeSession(std::make_shared<testing_support::ComposeWindow>(message({}))));
    EXPECT_EQ(fresh->decision, c.newWindow);
  }
  // A value outside the three is refused with a message and not taken as "ask".
  EXPECT_TRUE(m->perform(R"({"command": "setDefault", "value": "immer"})").has_value());
}

// Two contacts of one name are told apart by their companies; a name of its
// own needs none.
TEST_F(PanelModelTest, ContactsOfTheSameNameShowTheirCompanies) {
  // Three contacts share a name and an address, and the third has no company. It is listed by name
  // alone, without empty brackets, while the other two carry theirs.
  service->loadSeed(R"json({
    "accounts": [{"email": "anna@velkor.de", "password": "geheim", "tenant": "t1", "token": "tok-anna"}],
    "contacts": [
      {"tenant": "t1", "id": 1, "vorname": "Thomas", "name": "Schmidt", "firma": "Schmidt Elektro", "mail": "t@s.de"},
      {"tenant": "t1", "id": 2, "vorname": "Thomas", "name": "Schmidt", "firma": "Schmidt Dach", "mail": "t@s.de"},
      {"tenant": "t1", "id": 3, "vorname": "Thomas", "name": "Schmidt", "mail": "t@s.de"},
      {"tenant": "t1", "id": 4, "vorname": "Eva", "name": "Lang", "firma": "Lang AG", "mail": "eva@lang.de"}
    ]})json");
  auto m = model(open(message({"t@s.de", "eva@lang.de"})));
  waitForRows(*m);
  EXPECT_EQ(m->state().account.rows.at(0).text,
            "t@s.de → Thomas Schmidt (Schmidt Elektro), Thomas Schmidt (Schmidt Dach), Thomas Schmidt");
  EXPECT_EQ(m->state().account.rows.at(1).text, "eva@lang.de → Eva Lang");
  // The JSON form gives the company even where the text leaves it out, so a host can decide for
  // itself.
  EXPECT_EQ(state(*m)["account"]["rows"]["items"][1]["companies"], json::array({"Lang AG"}));
}

// What a status line and a last result tell, for their style.
TEST(PanelTones, StatusAndLastResultSayWhatTheyAre) {
  using platform::mailkit::METone;
  // Needs no service and no window: the tone follows from busy, outcome and sessionEnded alone.
  // The case "session ended" has no outcome, so there the flag by itself makes the notice.
  const struct {
    const char* name;
    bool busy;
    MESignInOutcome outcome;
    bool sessionEnded;
    METone tone;
  } forms[] = {
      {"nothing yet", false, MESignInOutcome::none, false, METone::plain},
      {"signing in", true, MESignInOutcome::none, false, METone::progress},
      {"code demanded", false, MESignInOutcome::codeDemanded, false, METone::notice},
      {"session ended", false, MESignInOutcome::none, true, METone::notice},
      {"wrong password", false, MESignInOutcome::wrongCredentials, false, METone::error},
      {"no connection", false, MESignInOutcome::failed, false, METone::error},
      {"nothing typed", false, MESignInOutcome::incomplete, false, METone::error},
  };
  for (const auto& f : forms) {
    MEPanelState::Form form;
    form.busy = f.busy;
    form.outcome = f.outcome;
    form.sessionEnded = f.sessionEnded;
    EXPECT_EQ(form.statusTone(), f.tone) << f.name;
  }
  // The last result is stored as a bare sentence, so its tone has to be told from the wording.
  // Whoever changes one of these sentences has to look at lastResultTone() too.
  const struct {
    std::optional<std::string> sentence;
    METone tone;
  } results[] = {
      {"„Angebot“ abgelegt bei: Eva Lang", METone::success},
      {"„Angebot“: kein Empfänger ist Kontakt in Velkor, nichts abgelegt.", METone::plain},
      {"Nicht abgelegt: die Velkor-Anmeldung war abgelaufen. Bitte neu anmelden. Die Mail wurde gesendet.",
       METone::error},
      {"Ablage in Velkor fehlgeschlagen (abgebrochen). Die Mail wurde trotzdem gesendet.", METone::error},
  };
  // Every case has a sentence, so it can be read without a test when the message is written.
  for (const auto& r : results) {
    MEPanelState::Account account;
    account.lastResult = r.sentence;
    EXPECT_EQ(account.lastResultTone(), r.tone) << *r.sentence;
  }
}

// The account view shows the journal's newest mails, each in the tone of
// its outcome, and how many filings are open with the command for them.
TEST_F(PanelModelTest, TheAccountViewShowsTheNewestMailsAndTheOpenFilings) {
  using velkor::journal::Journal;
  namespace fs = std::filesystem;
  const fs::path journalPath = Journal::defaultPath();
  // The journal with its write-ahead files, which belong to it alone.
  const auto removeJournal = [&] {
    // The suffix "" is the journal itself. A write-ahead file left beside a new journal would
    // belong to a database that no longer exists.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(journalPath.string() + suffix);
  };
  // Tests that ran before in the same home may have left a journal and a last result; both would
  // change what the view shows.
  removeJournal();
  ASSERT_TRUE(velkor::Settings::defaults().remove(velkor::Settings::kLastResult));
  auto w = open(message({}));
  auto m = model(w);
  ASSERT_EQ(m->state().face, MEPanelState::Face::account);
  EXPECT_FALSE(m->state().account.journal) << "no journal: no section, and none is made";
  EXPECT_TRUE(state(*m)["account"]["journal"].is_null());
  // Looking must not create the file: the view opens the journal only if there is one.
  EXPECT_FALSE(fs::exists(journalPath));

  auto journal = Journal::open(journalPath).journal;
  ASSERT_TRUE(journal);
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  const struct {
    const char* subject;
    const char* sentence;
    velkor::journal::Decision decision;
    bool open;
  } sent[] = {
      {"Ältestes", "„Ältestes“ abgelegt bei: Eva Lang", velkor::journal::Decision::file, false},
      {"Ausfall", "Ablage in Velkor fehlgeschlagen (Zeitüberschreitung). Die Mail wurde trotzdem gesendet.",
       velkor::journal::Decision::file, true},
      {"", "Nicht abgelegt: „Nicht ablegen“ gewählt.", velkor::journal::Decision::noFile, false},
      {"Angebot", "„Angebot“ abgelegt bei: Hans Müller", velkor::journal::Decision::file, false},
  };
  // Four mails a second apart, from now - 100 to now - 97, so their order is certain. "Angebot" is
  // the newest, and "Ältestes" falls out of the three shown.
  std::int64_t time = now - 100;
  for (const auto& mail : sent) {
    velkor::journal::Entry entry;
    entry.time = time++;
    entry.subject = mail.subject;
    // The command that the view proposes for open filings begins with this name, so it has to
    // match the program created below.
    entry.host = "mailhost";
    entry.decision = mail.decision;
    entry.sentence = mail.sentence;
    entry.open = mail.open;
    ASSERT_TRUE(journal->add(entry));
  }
  // The hint names a program the PATH finds.
  const fs::path bin = fs::path(testing::TempDir()) / "panel-journal-bin";
  fs::create_directories(bin);
  std::ofstream(bin / "mailhost") << "#!/bin/sh\n";
  fs::permissions(bin / "mailhost", fs::perms::owner_all);
  // Copied into a string, because the pointer from getenv need not survive the setenv that
  // follows.
  const std::string savedPath = std::getenv("PATH");
  // For the time of the render the PATH has this one directory, so a program installed on the
  // machine cannot decide the result. It is put back at once for the rest of the process.
  setenv("PATH", bin.c_str(), 1);
  m->render();
  setenv("PATH", savedPath.c_str(), 1);

  using platform::mailkit::METone;
  using Line = MEPanelState::Account::Journal::Line;
  const auto& shown = m->state().account.journal;
  ASSERT_TRUE(shown);
  // Newest first. A sentence that already begins with the subject, as for "Angebot", is shown as
  // it is; the others get the subject in front, and a mail without one is called "(ohne Betreff)".
  // Without that the failed filing would not say which mail it means.
  EXPECT_EQ(shown->recent, (std::vector<Line>{
                               {"„Angebot“ abgelegt bei: Hans Müller", METone::success},
                               {"„(ohne Betreff)“: Nicht abgelegt: „Nicht ablegen“ gewählt.", METone::plain},
                               {"„Ausfall“: Ablage in Velkor fehlgeschlagen (Zeitüberschreitung). Die Mail wurde "
                                "trotzdem gesendet.",
                                METone::error},
                           }));
  // Counts filings still open, not lines shown: of the four mails "Ausfall" alone is marked so.
  EXPECT_EQ(shown->open, 1u);
  const json section = state(*m)["account"]["journal"];
  EXPECT_EQ(section["id"], "account.journal");
  EXPECT_EQ(section["text"], "Zuletzt gesendet");
  EXPECT_EQ(section["entries"].size(), 3u);
  EXPECT_EQ(section["entries"][0],
            (json{{"id", "account.journal.0"}, {"text", "„Angebot“ abgelegt bei: Hans Müller"}, {"tone", "success"}}));
  EXPECT_EQ(section["entries"][2]["tone"], "error");
  EXPECT_EQ(section["open"], 1);
  // The command stands beside the text and not in it, so a host can offer it for copying.
  EXPECT_EQ(section["openNote"], (json{{"id", "account.journal.open"},
                                       {"text", "Offene Ablagen: 1 – erneut ablegen mit:"},
                                       {"command", "mailhost refile --all-failed"},
                                       {"tone", "error"}}));

  // The mail the last result tells of is not told twice.
  ASSERT_TRUE(velkor::Settings::defaults().set(velkor::Settings::kLastResult, "„Angebot“ abgelegt bei: Hans Müller"));
  m->render();
  ASSERT_TRUE(m->state().account.journal);
  // Still three: "Angebot" is left out before the newest are picked, so the oldest mail moves up
  // into the free place.
  EXPECT_EQ(m->state().account.journal->recent.size(), 3u);
  EXPECT_EQ(m->state().account.journal->recent.front().text, "„(ohne Betreff)“: Nicht abgelegt: „Nicht ablegen“ gewählt.");
  EXPECT_EQ(m->state().account.journal->recent.back().text, "„Ältestes“ abgelegt bei: Eva Lang");
  // Closes the journal before its files are deleted.
  journal.reset();
  removeJournal();
  fs::remove_all(bin);
}

// The largest state there can be stays under 1 MiB: every text long and
// full of characters JSON must escape, many rows, many contacts.
TEST_F(PanelModelTest, TheJsonFormStaysUnderOneMebibyte) {
  const std::string hostile = std::string(5000, '\x01') + std::string(5000, '"') + "\xff\xfe" + "ü";
  MEPanelState s;
  s.face = MEPanelState::Face::account;
  s.form = {hostile, hostile, hostile, true, true, false, hostile, MESignInOutcome::failed};
  s.account.email = hostile;
  s.account.lastResult = hostile;
  s.account.rowsPhase = MEPanelState::Account::Rows::filled;
  // Uncut, the 50 names and 50 companies of this one row would come to about 4 MB, four times the
  // limit; shortening the number of rows alone could not keep it.
  MEPanelRow row{MEPanelRow::Kind::proposal, hostile, hostile, std::vector<std::string>(50, hostile),
                 true, false, hostile, hostile, hostile};
  row.contactCompanies.assign(50, hostile);
  row.failure = hostile;
  MEPanelRow failed = row;
  failed.kind = MEPanelRow::Kind::failed;
  s.account.unreachable = hostile;
  // Even rows are proposals and odd ones failures, 250 of each, so the parts that belong to either
  // kind are both written out.
  for (int i = 0; i < 500; ++i) s.account.rows.push_back(i % 2 == 0 ? row : failed);
  const std::string text = velkor::panel_json::toJson(s);
  EXPECT_LT(text.size(), velkor::panel_json::kMaxJsonBytes);
  const json j = json::parse(text);
  // Rows beyond the limit are left out but counted: "items" and "omitted" together give the 500
  // again, so a host can tell that the list is not complete.
  EXPECT_EQ(j["account"]["rows"]["items"].size(), velkor::panel_json::kMaxJsonRows);
  EXPECT_EQ(j["account"]["rows"]["omitted"], 500 - velkor::panel_json::kMaxJsonRows);
  // "…" takes three bytes in UTF-8, hence the last three bytes of the shortened address.
  const std::string cut = j["account"]["rows"]["items"][0]["address"];
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
}

}  // namespace
