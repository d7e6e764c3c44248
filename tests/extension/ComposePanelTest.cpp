// The compose panel through its widgets, as a user meets it: typing into
// the form, clicking the segments and the rows' checkboxes, editing the
// names, against the stand-in service over loopback.
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "PanelFixture.h"
#include "extension/PanelModel.h"
#include "journal/Journal.h"
#include "service/VelkorError.h"

using namespace platform::mailkit::panel;
using platform::mailkit::MEDraftField;
using platform::mailkit::MEPanelState;
using platform::mailkit::MESignInOutcome;
using testing_support::PanelTest;
using velkor::ContactDraft;
namespace Keychain = velkor::Keychain;
using Lines = std::vector<std::string>;

namespace {

// These two lines head the sign-in form in each of its states; the tests append the fields, the
// button and the status with concat.
const Lines kSignInForm = {
    "Bei Velkor anmelden",
    "Damit gesendete Mails als Kommentar beim Kontakt landen.",
};

// The panel as its JSON form tells it, in the lines hosts::viewText reads
// off the widgets: what a face that renders the JSON shows.
Lines linesOf(const nlohmann::json& j) {
  // The result is compared line by line with the widgets' lines, so the order of the push_backs,
  // the indents and the double spaces are all part of the form. A change to the lines read off the
  // widgets needs the same change here.
  Lines lines;
  // The argument says whether the control is enabled; the mark " (gesperrt)" is added when it is
  // not.
  auto disabled = [](bool enabled) { return enabled ? std::string() : std::string(" (gesperrt)"); };
  // The sign-in face returns from inside this block. Whatever else the face says is read as the
  // account view below.
  if (j["face"] == "signIn") {
    const auto& form = j["signIn"];
    lines.push_back(form["title"]["text"]);
    lines.push_back(form["intro"]["text"]);
    // A JSON value converts to a string by itself in push_back, but not as an operand of +, hence
    // the explicit get here and in the joined lines below.
    lines.push_back("[" + form["email"]["placeholder"].get<std::string>() + ": " + form["email"]["value"].get<std::string>() + "]");
    // The JSON says just whether a password is filled in, not how long it is, so any password
    // reads "[Passwort: •…]" and an empty one "[Passwort: ]".
    lines.push_back("[" + form["password"]["placeholder"].get<std::string>() + ": " +
                    (form["password"]["filled"] == true ? "•…" : "") + "]");
    if (form["code"]["shown"] == true) {
      lines.push_back("[" + form["code"]["placeholder"].get<std::string>() + ": " + form["code"]["value"].get<std::string>() + "]");
    }
    lines.push_back("[" + form["button"]["text"].get<std::string>() + "]" + disabled(form["button"]["enabled"]));
    // An empty status has no line at all, which is how the signed-out form ends with its button.
    if (form["status"]["text"] != "") lines.push_back(form["status"]["text"]);
    return lines;
  }
  const auto& account = j["account"];
  lines.push_back(account["title"]["text"]);
  lines.push_back(account["question"]["text"]);
  std::string choice;
  // The options are joined into one line, two spaces apart, as in "( ) Ablegen  (x) Nicht
  // ablegen". With no decision made neither carries the x.
  for (const auto& option : account["choice"]["options"]) {
    if (!choice.empty()) choice += "  ";
    choice += (option["selected"] == true ? "(x) " : "( ) ") + option["text"].get<std::string>();
  }
  lines.push_back(choice);
  // The note stands in place of the rows, for example while the recipients are looked up or when
  // there are none.
  if (!account["rows"]["note"].is_null()) lines.push_back("  " + account["rows"]["note"]["text"].get<std::string>());
  if (account["rows"]["phase"] == "filled") {
    // When the service cannot be reached, one line with one button speaks for the failed rows
    // together.
    if (const auto& unreachable = account["rows"]["unreachable"]; !unreachable.is_null()) {
      lines.push_back("  " + unreachable["text"].get<std::string>() + "  [" +
                      unreachable["lookUpAgain"]["text"].get<std::string>() + "]");
    }
    for (const auto& row : account["rows"]["items"]) {
      if (const auto& failure = row["failure"]; !failure.is_null()) {
        std::string line = "  " + row["text"].get<std::string>();
        // A failed row has its own "look up again" button unless its failure is the unreachable
        // service; that button then stands in the line above the rows.
        if (failure["unreachable"] == false) line += "  [" + failure["lookUpAgain"]["text"].get<std::string>() + "]";
        lines.push_back(line);
        continue;
      }
      // A row with neither failure nor proposal is a recipient found in Velkor, and its text alone
      // tells the contacts.
      if (row["proposal"].is_null()) {
        lines.push_back("  " + row["text"].get<std::string>());
        continue;
      }
      const auto& proposal = row["proposal"];
      // A proposal takes up to three lines, indented by four spaces: the checkbox, the captions of
      // the filled fields and the fields themselves.
      lines.push_back(std::string("    ") + (proposal["create"]["ticked"] == true ? "[x] " : "[ ] ") +
                      proposal["create"]["text"].get<std::string>());
      // The visible labels of the fields that hold a value.
      std::string captions;
      for (const auto& field : proposal["fields"]) {
        // An empty field shows its placeholder inside itself, so it needs no caption. With just
        // the company known the captions line reads "    Firma".
        if (field["value"] == "") continue;
        if (!captions.empty()) captions += "  ";
        captions += field["placeholder"].get<std::string>();
      }
      // With all fields empty the captions line is left out, which moves the fields' line up by
      // one.
      if (!captions.empty()) lines.push_back("    " + captions);
      std::string names;
      for (const auto& field : proposal["fields"]) {
        if (!names.empty()) names += "  ";
        // Each field carries its own mark, so a locked proposal reads "[Vorname: Kai] (gesperrt)"
        // and so on for the other fields.
        names += "[" + field["placeholder"].get<std::string>() + ": " + field["value"].get<std::string>() + "]" +
                 disabled(field["enabled"]);
      }
      lines.push_back("    " + names);
    }
  }
  // Null means that no result is stored; the line is then missing, not empty.
  if (!account["lastResult"].is_null()) lines.push_back(account["lastResult"]["text"]);
  if (const auto& journal = account["journal"]; !journal.is_null()) {
    // One section: its lines read indented.
    lines.push_back("  " + journal["text"].get<std::string>());
    for (const auto& entry : journal["entries"]) lines.push_back("  " + entry["text"].get<std::string>());
    // The note on open filings is two lines, the sentence and the command, and is present just
    // when a filing is open.
    if (const auto& open = journal["openNote"]; !open.is_null()) {
      lines.push_back("  " + open["text"].get<std::string>());
      lines.push_back("  " + open["command"].get<std::string>());
    }
  }
  lines.push_back(account["defaultDecision"]["text"]);
  lines.push_back(account["signedInAs"]["text"].get<std::string>() + "  [" + account["signOut"]["text"].get<std::string>() + "]");
  return lines;
}

// The widgets' lines with the password's dots as the JSON tells them: only
// whether the field is filled.
Lines withPasswordFilled(Lines lines) {
  for (auto& line : lines) {
    // This brings the widgets' side to what the JSON can tell: "[Passwort: ••••••]" becomes
    // "[Passwort: •…]". An empty field does not match the prefix and stays "[Passwort: ]", so
    // filled and empty remain distinct.
    if (line.rfind("[Passwort: •", 0) == 0) line = "[Passwort: •…]";
  }
  return lines;
}

// The first list is taken by value, so appending to it leaves kSignInForm unchanged for the next
// caller.
Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Adds counts of what reached the service to the shared fixture. Counting requests shows what the
// widgets cannot: that a second click sent nothing, or that an address was answered from the
// cache.
class ComposePanelTest : public PanelTest {
 protected:
  std::size_t signInRequests() const { return requestsTo("POST", "/v1/auth/user"); }

  // How often `address` was looked up (each lookup starts with its "mail" filter).
  std::size_t lookupsOf(const std::string& address) const {
    std::size_t n = 0;
    for (const auto& request : service->requests()) {
      const auto filter = request.params.find("filter[mail]");
      n += filter != request.params.end() && filter->second == address;
    }
    return n;
  }

  // Types into the form as a user does, after emptying the fields.
  static void type(QLineEdit* field, const QString& text) {
    field->clear();
    // Key presses make the field report an edit by the user, which setting its text from code does
    // not; code listening for edits is reached this way.
    QTest::keyClicks(field, text);
  }
};

// The form's states one after the other, each as the panel shows it: signed
// out, signing in, code demanded (twice: no code, wrong code), signed in,
// and signed out again with what was typed still in the fields.
TEST_F(ComposePanelTest, TheFormPassesThroughItsStates) {
  // The fixture provides a signed-in session. It is removed before the panel is built, so that the
  // panel starts with the form.
  Keychain::deleteSession();
  // The first sign-in waits long enough to be seen under way.
  service->delay(std::chrono::milliseconds(1500), "/v1/auth/user");
  auto w = open(message({}), std::nullopt);
  auto panel = show(w);

  // Each step acts, waits for its condition and then compares the whole panel. The steps build on
  // each other: the fields keep their contents from one to the next, so their order cannot change.
  struct Step {
    const char* name;
    std::function<void()> act;
    std::function<bool()> until;  // the state has been reached
    Lines shows;
    bool codeFocused = false;
  };
  // This is already true before a new sign-in has started, so the steps for later attempts also
  // ask for the number of requests sent so far.
  auto noLongerSigningIn = [&] { return !state(*panel).form.busy; };
  // Taken after the panel is shown, so the difference at the end counts the steps' reloads alone.
  const std::size_t reloadsAtStart = w.session->reloads;

  const std::vector<Step> steps = {
      {"signed out", [] {}, [] { return true; },
       concat(kSignInForm, {"[E-Mail: ]", "[Passwort: ]", "[Anmelden]"})},
      {"signing in",
       [&] {
         // The spaces around the address are typed on purpose: the field keeps them, as the
         // expected lines show, while the request carries the trimmed address.
         type(control<QLineEdit>(*panel, kEmailField), " anna@velkor.de ");
         type(control<QLineEdit>(*panel, kPasswordField), "geheim");
         QTest::mouseClick(control<QAbstractButton>(*panel, kSignInButton), Qt::LeftButton);
         // A second sign-in cannot start while the first runs (the
         // requests at the end count them).
         QTest::keyClick(control<QLineEdit>(*panel, kPasswordField), Qt::Key_Return);
       },
       [] { return true; },
       concat(kSignInForm,
              {"[E-Mail:  anna@velkor.de ]", "[Passwort: ••••••]", "[Anmelden] (gesperrt)", "Anmelden …"})},
      {"code demanded", [&] { service->clearFaults(); }, noLongerSigningIn,
       concat(kSignInForm, {"[E-Mail:  anna@velkor.de ]", "[Passwort: ••••••]", "[Bestätigungscode (2FA): ]",
                            "[Anmelden]", "Bitte den Code aus der Authenticator-App eingeben."}),
       true},
      // Return in the empty code field signs in again, with an empty code.
      {"code demanded again", [&] { QTest::keyClick(control<QLineEdit>(*panel, kCodeField), Qt::Key_Return); },
       [&] { return signInRequests() == 2 && noLongerSigningIn(); },
       concat(kSignInForm, {"[E-Mail:  anna@velkor.de ]", "[Passwort: ••••••]", "[Bestätigungscode (2FA): ]",
                            "[Anmelden]", "Bitte den Code aus der Authenticator-App eingeben."}),
       true},
      {"wrong code",
       [&] {
         type(control<QLineEdit>(*panel, kCodeField), "000000");
         // Return in the code field starts the sign-in just as the button does.
         QTest::keyClick(control<QLineEdit>(*panel, kCodeField), Qt::Key_Return);
       },
       [&] { return signInRequests() == 3 && noLongerSigningIn(); },
       concat(kSignInForm, {"[E-Mail:  anna@velkor.de ]", "[Passwort: ••••••]", "[Bestätigungscode (2FA): 000000]",
                            "[Anmelden]", "Der Bestätigungscode ist falsch."})},
      {"signed in",
       [&] {
         // With the right code the service accepts the sign-in, and the face changes from the form
         // to the account view.
         type(control<QLineEdit>(*panel, kCodeField), "123456");
         QTest::keyClick(control<QLineEdit>(*panel, kCodeField), Qt::Key_Return);
       },
       [&] { return state(*panel).face == MEPanelState::Face::account; },
       {"Velkor", "Diese Mail beim Senden als Kommentar beim Kontakt in Velkor ablegen?",
        "( ) Ablegen  ( ) Nicht ablegen", "  Noch keine Empfänger eingetragen.", "Vorgabe für neue Mails:",
        "Angemeldet als anna@velkor.de  [Abmelden]"}},
      // The fields keep what was typed; the code field is hidden again and
      // the status line empty.
      {"signed out again", [&] { QTest::mouseClick(control<QAbstractButton>(*panel, kSignOut), Qt::LeftButton); },
       [] { return true; },
       concat(kSignInForm, {"[E-Mail:  anna@velkor.de ]", "[Passwort: ••••••]", "[Anmelden]"})},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    // ASSERT ends the test here, since the following steps would start from a state that was never
    // reached.
    ASSERT_TRUE(waitFor(step.until));
    EXPECT_EQ(lines(*panel), step.shows);
    if (step.codeFocused) {
      // The window is asked for its focus widget, because the application as a whole has one only
      // while a window of it is active.
      EXPECT_EQ(panel->view()->window()->focusWidget(), control<QLineEdit>(*panel, kCodeField));
    }
  }
  EXPECT_FALSE(Keychain::loadSession()) << "signed out";
  EXPECT_EQ(w.session->reloads, reloadsAtStart + 2) << "sign-in and sign-out ask Mail to reload";

  // What went over the wire: the e-mail trimmed, the code only while its
  // field is shown (an empty code sends none).
  const auto sent = service->requests();
  // The four are the first attempt, the one with the empty code, the wrong code and the right one.
  // Had the Return pressed during the first attempt started another, there would be five.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].json()["email"], "anna@velkor.de");
  // An empty code is left out of the request altogether, not sent as an empty text.
  EXPECT_FALSE(sent[1].json().contains("code"));
  EXPECT_EQ(sent[2].json()["code"], "000000");
  EXPECT_EQ(sent[3].json()["code"], "123456");

  // The hidden code field still holds "123456", but is not sent.
  service->clearRequests();
  // The service demands the code again, which it would not do had the hidden field's valid code
  // gone along.
  QTest::mouseClick(control<QAbstractButton>(*panel, kSignInButton), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return state(*panel).form.outcome == MESignInOutcome::codeDemanded; }));
  EXPECT_FALSE(service->requests().at(0).json().contains("code"));
}

// The widgets and the model's JSON show the same panel: the form, the code
// demanded, the account view while looking up and with every kind of row.
TEST_F(ComposePanelTest, TheJsonFormShowsWhatTheWidgetsShow) {
  Keychain::deleteSession();
  // Two mails in the journal, the newer one's filing open; gone again for
  // the tests after this one.
  struct RemovedAtEnd {
    // Removal sits in a destructor, so it also runs when an ASSERT leaves the test early. "-wal"
    // and "-shm" are the files SQLite keeps beside a database; removing one that does not exist is
    // no error.
    ~RemovedAtEnd() {
      const std::string path = velkor::journal::Journal::defaultPath().string();
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    }
  } removedAtEnd;
  {
    // The journal object ends with this block, before the panel is opened, so the panel finds
    // finished entries.
    auto journal = velkor::journal::Journal::open(velkor::journal::Journal::defaultPath()).journal;
    ASSERT_TRUE(journal);
    velkor::journal::Entry filed;
    filed.time = 1'798'000'000;
    filed.subject = "Angebot";
    filed.sentence = "„Angebot“ abgelegt bei: Eva Lang";
    // A copy of the first entry with its fields overwritten; 60 seconds later makes it the newer
    // one.
    velkor::journal::Entry open = filed;
    open.time += 60;
    open.subject = "Nachtrag";
    open.sentence = "Ablage in Velkor fehlgeschlagen (Zeitüberschreitung). Die Mail wurde trotzdem gesendet.";
    open.open = true;
    ASSERT_TRUE(journal->add(filed, 100'000));
    ASSERT_TRUE(journal->add(open, 100'000));
  }
  ASSERT_TRUE(velkor::Settings::defaults().set(velkor::Settings::kLastResult, "„Angebot“ abgelegt bei: Eva Lang"));
  auto w = open(message({"eva@lang.de", "hans@kunde.de", "Kai Sommer <kai@velkor.de>"},
                        {"Petra Neu <petra@neu-gmbh.de>"}),
                false);
  auto panel = show(w);
  // The JSON and the widgets are read directly after one another, with no events processed
  // between, so both describe the same moment. The name ends up in the failure message.
  auto same = [&](const char* name) {
    SCOPED_TRACE(name);
    // The model's form is parsed from its text, so the comparison covers what a reader of the JSON
    // receives and not the model's own objects.
    const auto j = nlohmann::json::parse(panel->representedObject()->json());
    EXPECT_EQ(linesOf(j), withPasswordFilled(lines(*panel)));
  };
  same("the form");

  type(control<QLineEdit>(*panel, kEmailField), "anna@velkor.de");
  type(control<QLineEdit>(*panel, kPasswordField), "geheim");
  QTest::mouseClick(control<QAbstractButton>(*panel, kSignInButton), Qt::LeftButton);
  // Compared right after the click, before waiting for the answer, so that the busy state with its
  // locked button is covered.
  same("signing in");
  ASSERT_TRUE(waitFor([&] { return !state(*panel).form.busy; }));
  same("the code demanded");

  type(control<QLineEdit>(*panel, kCodeField), "123456");
  // The lookups wait; the first (eva's) fails.
  service->delay(std::chrono::milliseconds(100), "/v1/contacts");
  service->forceStatus("/v1/contacts", 503, 1, R"({})", "GET");
  QTest::mouseClick(control<QAbstractButton>(*panel, kSignInButton), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return state(*panel).face == MEPanelState::Face::account; }));
  same("looking up");
  waitForRows(*panel);
  // Makes sure that the forced failure met the first row; otherwise the comparison below would not
  // cover a failed row.
  ASSERT_EQ(state(*panel).account.rows.at(0).kind, platform::mailkit::MEPanelRow::Kind::failed);
  same("a failed, a found, a colleague's and a new contact's row");
  // The proposal for a colleague starts unticked with locked fields, so it is ticked before
  // anything is typed into it. The click goes near the left edge, onto the box itself, because the
  // centre of a wide checkbox can lie outside its clickable part.
  QTest::mouseClick(checkboxFor(*panel, "kai@velkor.de"), Qt::LeftButton, {}, QPoint(6, 6));
  // End puts the cursor behind the existing text, so that typing turns "Kai" into "Kai Uwe".
  QTest::keyClick(draftField(*panel, "kai@velkor.de", MEDraftField::firstName), Qt::Key_End);
  QTest::keyClicks(draftField(*panel, "kai@velkor.de", MEDraftField::firstName), " Uwe");
  QTest::mouseClick(control<QAbstractButton>(*panel, kChoiceFile), Qt::LeftButton);
  same("ticked, typed into and chosen");
}

TEST_F(ComposePanelTest, AMissingEmailOrPasswordSendsNothing) {
  Keychain::deleteSession();
  // Requests made while the fixture was set up are dropped, so that the check for none at the end
  // speaks of this form alone.
  service->clearRequests();
  // Spaces and tabs count as no e-mail, since the address is trimmed before it is checked.
  struct Case {
    const char* name;
    QString email, password;
  } cases[] = {
      {"e-mail of spaces and tabs", " \t ", "geheim"},
      {"no password", "anna@velkor.de", ""},
      {"nothing", "", ""},
  };
  auto panel = show(open(message({})));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    type(control<QLineEdit>(*panel, kEmailField), c.email);
    type(control<QLineEdit>(*panel, kPasswordField), c.password);
    QTest::mouseClick(control<QAbstractButton>(*panel, kSignInButton), Qt::LeftButton);
    // Read without waiting: the form answers by itself and no request is involved.
    EXPECT_EQ(control<QLabel>(*panel, kStatusLine)->text(), "Bitte E-Mail und Passwort eingeben.");
    // A button still enabled shows that no sign-in is under way and the user can correct the
    // fields at once.
    EXPECT_TRUE(control<QAbstractButton>(*panel, kSignInButton)->isEnabled());
  }
  // A request that was merely queued gets its chance to start before the list is checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(ComposePanelTest, APasswordOfOneSpaceIsSentUnchanged) {
  Keychain::deleteSession();
  service->clearRequests();
  auto panel = show(open(message({})));
  type(control<QLineEdit>(*panel, kEmailField), "anna@velkor.de");
  type(control<QLineEdit>(*panel, kPasswordField), " ");
  QTest::mouseClick(control<QAbstractButton>(*panel, kSignInButton), Qt::LeftButton);
  // The service's refusal proves that the password was sent: a password treated as missing would
  // have ended in the request to fill in both fields. Unlike the e-mail it is not trimmed, as a
  // space can be part of it.
  ASSERT_TRUE(waitFor([&] { return state(*panel).form.outcome == MESignInOutcome::wrongCredentials; }));
  EXPECT_EQ(control<QLabel>(*panel, kStatusLine)->text(), "E-Mail oder Passwort ist falsch.");
  // ASSERT guards the indexing in the next line.
  ASSERT_EQ(service->requests().size(), 1u);
  EXPECT_EQ(service->requests()[0].json()["password"], " ");
  EXPECT_EQ(control<QLineEdit>(*panel, kPasswordField)->text(), " ") << "the fields keep what was typed";
}

TEST_F(ComposePanelTest, TheLastResultIsShownExactlyWhenStored) {
  // The case without a result comes first, because a stored result stays in the settings for the
  // panels opened after it.
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<std::string> line;
  } cases[] = {
      {"none stored", std::nullopt, std::nullopt},
      {"stored", "„Angebot“ abgelegt bei: Hans Müller", "Zuletzt: „Angebot“ abgelegt bei: Hans Müller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) {
      ASSERT_TRUE(velkor::Settings::defaults().set(velkor::Settings::kLastResult, *c.stored));
    }
    // A new panel for each case, since the result is to be seen in one built after the setting
    // changed.
    auto panel = show(open(message({})));
    std::optional<std::string> shown;
    for (const auto& line : lines(*panel)) {
      if (line.rfind("Zuletzt: ", 0) == 0) shown = line;
    }
    // Two optionals are compared, so a line that is missing differs from one that is there with
    // another text.
    EXPECT_EQ(shown, c.line);
  }
}

// Every kind of row at once: a failed lookup, two contacts for one address,
// a colleague's and a stranger's proposal, the same address twice (one
// lookup) and an address without a plain address (no row).
TEST_F(ComposePanelTest, RecipientRowsShowContactsFailuresAndProposals) {
  service->forceStatus("/v1/contacts", 503, 1, R"({})", "GET");
  service->delay(std::chrono::milliseconds(150), "/v1/contacts");
  // Six recipients give five rows, those in copy after the direct ones; "ohne Adresse" contains no
  // address and is skipped.
  auto w = open(message({"eva@lang.de", "Hans <hans@kunde.de>", "Kai Sommer <kai@velkor.de>", "ohne Adresse"},
                        {"Petra Neu <petra@neu-gmbh.de>", "HANS@kunde.de"}),
                std::nullopt);
  service->clearRequests();
  auto panel = show(w);

  // While the lookups wait, the rows say so and the panel answers clicks.
  EXPECT_TRUE(lookingUp(*panel));
  EXPECT_EQ(control<QLabel>(*panel, kRowsNote)->text(), "Empfänger werden in Velkor gesucht …");
  // The choice is clicked while the lookups still wait: it must reach the handler at once and must
  // not disturb the rows to come.
  QTest::mouseClick(control<QAbstractButton>(*panel, kChoiceNoFile), Qt::LeftButton);
  EXPECT_EQ(w.handler->decision, false);
  EXPECT_NE(control<QLabel>(*panel, kRowsNote), nullptr) << "the rows replace the note all at once";

  waitForRows(*panel);
  // Petra's names come from "Petra Neu" before her address and the company from its domain,
  // neu-gmbh.de giving "NEU Gmbh". A stranger starts ticked with open fields, a colleague from the
  // own domain unticked with locked ones. Both rows for Hans show the address in small letters,
  // although the second was written in capitals.
  EXPECT_EQ(lines(*panel), (Lines{
                               "Velkor",
                               "Diese Mail beim Senden als Kommentar beim Kontakt in Velkor ablegen?",
                               "( ) Ablegen  (x) Nicht ablegen",
                               "  eva@lang.de – Suche fehlgeschlagen  [Erneut suchen]",
                               "  hans@kunde.de → Hans Müller (privat), Hans Müller",
                               "    [ ] kai@velkor.de – eigene Domain, als Kontakt anlegen",
                               "    Vorname  Nachname  Firma",
                               "    [Vorname: Kai] (gesperrt)  [Nachname: Sommer] (gesperrt)  [Firma: Velkor] (gesperrt)",
                               "    [x] petra@neu-gmbh.de – neu, als Kontakt anlegen",
                               "    Vorname  Nachname  Firma",
                               "    [Vorname: Petra]  [Nachname: Neu]  [Firma: NEU Gmbh]",
                               "  hans@kunde.de → Hans Müller (privat), Hans Müller",
                               "Vorgabe für neue Mails:",
                               "Angemeldet als anna@velkor.de  [Abmelden]",
                           }));
  EXPECT_EQ(lookupsOf("hans@kunde.de"), 1u) << "the second hans@kunde.de comes from the cache";
  EXPECT_EQ(lookupsOf("kai@velkor.de"), 1u);
  // The rows of contacts found and of the failed lookup store no draft. The unticked colleague
  // does store one, with create false.
  ASSERT_EQ(w.handler->drafts.size(), 2u) << "only the rows store drafts";
  EXPECT_FALSE(w.handler->drafts.at("kai@velkor.de").create);
  EXPECT_TRUE(w.handler->drafts.at("petra@neu-gmbh.de").create);
}

TEST_F(ComposePanelTest, AnExpiredSessionDuringTheLookupEndsInTheSignInForm) {
  auto w = open(message({"eva@lang.de", "hans@kunde.de"}));
  // The tokens expire after the window is opened and before the panel is shown, so the stored
  // session still looks valid and the refusal first comes with a lookup.
  service->expireTokens();
  service->clearRequests();
  auto panel = show(w);
  ASSERT_TRUE(waitFor([&] { return state(*panel).face == MEPanelState::Face::signIn; }));
  // The form keeps the ended session's e-mail and says why it shows.
  EXPECT_EQ(lines(*panel), concat(kSignInForm, {"[E-Mail: anna@velkor.de]", "[Passwort: ]", "[Anmelden]",
                                                "Die Sitzung ist abgelaufen. Bitte erneut anmelden."}));
  EXPECT_TRUE(state(*panel).form.sessionEnded);
  EXPECT_EQ(panel->view()->window()->focusWidget(), control(*panel, kPasswordField)) << "only the password is missing";
  // The ended session is also removed from the keychain, so the next panel does not start with it
  // again.
  EXPECT_FALSE(Keychain::loadSession());
  // A lookup that went on would have started by now; let it end.
  platform::async::waitForAllJobs();
  // Finished jobs hand their results back through the event loop; without this a following lookup
  // could not have started yet, and the zero below would prove nothing.
  QCoreApplication::processEvents();
  // One lookup and no more: the refused one is not repeated with the same session.
  EXPECT_EQ(lookupsOf("eva@lang.de"), 1u);
  EXPECT_EQ(lookupsOf("hans@kunde.de"), 0u) << "the other recipient is not looked up";
}

TEST_F(ComposePanelTest, TheCheckboxSwitchesTheProposalAndItsFields) {
  auto w = open(message({"petra@neu-gmbh.de"}));
  auto panel = show(w);
  waitForRows(*panel);
  auto* checkbox = checkboxFor(*panel, "petra@neu-gmbh.de");
  ASSERT_NE(checkbox, nullptr);
  auto enabledFields = [&] {
    int enabled = 0;
    for (MEDraftField name : {MEDraftField::firstName, MEDraftField::lastName, MEDraftField::company}) {
      // isEnabled() adds 0 or 1, so the sum is 0 when the proposal is off and 3 when it is on;
      // another number would mean that the fields do not switch together.
      enabled += draftField(*panel, "petra@neu-gmbh.de", name)->isEnabled();
    }
    return enabled;
  };
  // A stranger's proposal starts ticked, so the first click turns it off and locks the fields, the
  // second brings all three back and the third locks them again.
  struct Click {
    bool create;
    int enabledFields;
  } clicks[] = {{false, 0}, {true, 3}, {false, 0}};
  int reloads = w.session->reloads;
  for (const auto& click : clicks) {
    QTest::mouseClick(checkbox, Qt::LeftButton, {}, QPoint(6, checkbox->height() / 2));
    EXPECT_EQ(w.handler->drafts.at("petra@neu-gmbh.de").create, click.create);
    EXPECT_EQ(enabledFields(), click.enabledFields);
    // Counting up by one with each click checks that a switch asks for exactly one reload.
    EXPECT_EQ(w.session->reloads, ++reloads);
  }
}

// Names are stored trimmed of spaces and tabs while the field keeps what
// was typed; the draft lives in the handler, so the next panel of the same
// window shows it.
TEST_F(ComposePanelTest, DraftEditsLiveInTheWindowsHandler) {
  auto w = open(message({"Petra Neu <petra@neu-gmbh.de>"}));
  auto first = show(w);
  waitForRows(*first);
  // Read once the rows are filled, so that the comparison below covers the typing alone.
  const int reloads = w.session->reloads;
  QLineEdit* firstName = draftField(*first, "petra@neu-gmbh.de", MEDraftField::firstName);
  firstName->clear();
  QTest::keyClicks(firstName, "  Petra Maria ");
  QTest::keyClick(draftField(*first, "petra@neu-gmbh.de", MEDraftField::company), Qt::Key_End);
  QTest::keyClicks(draftField(*first, "petra@neu-gmbh.de", MEDraftField::company), " AG");
  EXPECT_EQ(firstName->text(), "  Petra Maria ");
  // "  Petra Maria " loses its outer spaces and keeps the inner one. Trimming the field as well
  // would take away the space a user has just typed before the second name.
  EXPECT_EQ(w.handler->drafts.at("petra@neu-gmbh.de").firstName, "Petra Maria");
  EXPECT_EQ(w.handler->drafts.at("petra@neu-gmbh.de").company, "NEU Gmbh AG");
  EXPECT_EQ(w.session->reloads, reloads) << "typing does not reload";
  // Unticking leaves the edited names in the draft, so the next panel shows them, locked.
  QTest::mouseClick(checkboxFor(*first, "petra@neu-gmbh.de"), Qt::LeftButton, {}, QPoint(6, 6));

  // A second panel on the same window and handler; what it knows of the edits can come from the
  // handler alone, and so it shows the trimmed name.
  auto second = show(w);
  waitForRows(*second);
  EXPECT_EQ(lines(*second).at(3), "    [ ] petra@neu-gmbh.de – neu, als Kontakt anlegen");
  EXPECT_EQ(lines(*second).at(5),
            "    [Vorname: Petra Maria] (gesperrt)  [Nachname: Neu] (gesperrt)  [Firma: NEU Gmbh AG] (gesperrt)");
}

TEST_F(ComposePanelTest, ChoosingRecordsTheDecisionAndTheNextPanelShowsIt) {
  // No decision yet is a state of its own, different from "Nicht ablegen", and neither segment is
  // chosen for it.
  auto w = open(message({}), std::nullopt);
  auto panel = show(w);
  EXPECT_EQ(lines(*panel).at(2), "( ) Ablegen  ( ) Nicht ablegen");
  QTest::mouseClick(control<QAbstractButton>(*panel, kChoiceNoFile), Qt::LeftButton);
  // With the choice open the handler holds no value, which is not equal to false, so this fails
  // unless the click recorded something.
  EXPECT_EQ(w.handler->decision, false);
  EXPECT_EQ(w.session->reloads, 1);
  // A further panel is built from the same window to read the decision back, while the first one
  // stays in use for the next click.
  EXPECT_EQ(lines(*show(w)).at(2), "( ) Ablegen  (x) Nicht ablegen");
  QTest::mouseClick(control<QAbstractButton>(*panel, kChoiceFile), Qt::LeftButton);
  EXPECT_EQ(w.handler->decision, true);
  EXPECT_EQ(lines(*show(w)).at(2), "(x) Ablegen  ( ) Nicht ablegen");
}

// Mail may drop the handler while the panel is shown: nothing is recorded
// any more, but the panel goes on working.
TEST_F(ComposePanelTest, WithoutItsHandlerThePanelRecordsNothingAndStillWorks) {
  auto w = open(message({"petra@neu-gmbh.de", "eva@lang.de"}), true);
  // The panel is made by hand, because the handler has to be gone after the panel is built and
  // before it is shown.
  auto panel = std::dynamic_pointer_cast<Panel>(Panel::make(w.handler, w.session));
  panels.push_back(panel);
  std::weak_ptr<velkor::ComposeSessionHandler> gone = w.handler;
  w.handler.reset();
  // Expiry shows that the panel keeps no share of the handler; if it did, the rest would test a
  // handler that is still alive.
  ASSERT_TRUE(gone.expired());
  panel->view()->show();

  waitForRows(*panel);
  // The window was opened with the decision true, yet neither segment is chosen, as the decision
  // was in the handler. The recipient came without a name, so just the company has a value and a
  // caption. The rows themselves need no handler.
  EXPECT_EQ(lines(*panel), (Lines{
                               "Velkor",
                               "Diese Mail beim Senden als Kommentar beim Kontakt in Velkor ablegen?",
                               "( ) Ablegen  ( ) Nicht ablegen",
                               "    [x] petra@neu-gmbh.de – neu, als Kontakt anlegen",
                               "    Firma",
                               "    [Vorname: ]  [Nachname: ]  [Firma: NEU Gmbh]",
                               "  eva@lang.de → Eva Lang",
                               "Vorgabe für neue Mails:",
                               "Angemeldet als anna@velkor.de  [Abmelden]",
                           }));
  QTest::mouseClick(control<QAbstractButton>(*panel, kChoiceFile), Qt::LeftButton);
  EXPECT_EQ(w.session->reloads, 1) << "Mail is still asked to reload";
  QTest::mouseClick(checkboxFor(*panel, "petra@neu-gmbh.de"), Qt::LeftButton, {}, QPoint(6, 6));
  // The proposal's state in the panel follows the click even though no draft is stored.
  EXPECT_FALSE(draftField(*panel, "petra@neu-gmbh.de", MEDraftField::firstName)->isEnabled()) << "the fields follow the checkbox";
  EXPECT_EQ(w.session->reloads, 2);
  QTest::keyClicks(draftField(*panel, "petra@neu-gmbh.de", MEDraftField::company), "x");  // disabled: takes nothing, no crash
  QTest::mouseClick(control<QAbstractButton>(*panel, kSignOut), Qt::LeftButton);
  EXPECT_EQ(state(*panel).face, MEPanelState::Face::signIn);
  EXPECT_NE(control(*panel, kSignInTitle), nullptr);
}

// The layout values, read from the widgets.
TEST_F(ComposePanelTest, LayoutFollowsThePanelsMeasures) {
  // For a body of 13 points the small size is 11. If the smallest readable size is 12, it becomes
  // 12; if that is 20, it stops at the body's 13.
  const double regular = QApplication::font().pointSizeF();
  // 11 : 13 of the body size, never below the desktop's smallest readable
  // size (nor above the body size).
  const double smallSize = std::max(
      regular * 11.0 / 13.0, std::min(QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF(), regular));
  auto expectSmallLabel = [&](QLabel* l, int maxWidth) {
    // An ASSERT in this lambda ends the lambda alone, which is enough to keep the lines below from
    // using a null label.
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->wordWrap());
    EXPECT_NEAR(l->font().pointSizeF(), smallSize, 0.01);
    EXPECT_EQ(l->foregroundRole(), QPalette::WindowText);
    EXPECT_EQ(l->maximumWidth(), maxWidth);
  };
  auto expectStack = [](QWidget* stack, QBoxLayout::Direction direction, int spacing, int inset) {
    ASSERT_NE(stack, nullptr);
    // The cast to the common base takes vertical and horizontal box layouts alike; the direction
    // is then checked by itself.
    auto* layout = qobject_cast<QBoxLayout*>(stack->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->direction(), direction);
    EXPECT_EQ(layout->spacing(), spacing);
    EXPECT_EQ(layout->contentsMargins(), QMargins(inset, inset, inset, inset));
  };
  // The height a stack needs at the panel's fixed width of 400. Wrapped texts make it depend on
  // the width, so it is computed and not written as a number.
  auto fittingHeight = [](QWidget* stack) { return stack->heightForWidth(400); };

  // The form.
  Keychain::deleteSession();
  auto form = show(open(message({})));
  QWidget* stack = control<QLineEdit>(*form, kEmailField)->parentWidget();
  EXPECT_EQ(form->view()->width(), 400);
  // An inset of 16 on both sides leaves 400 - 32 = 368 for the contents, the largest width the
  // small labels may take.
  expectStack(stack, QBoxLayout::TopToBottom, 8, 16);
  QLabel* title = control<QLabel>(*form, kSignInTitle);
  EXPECT_TRUE(title->font().bold());
  EXPECT_NEAR(title->font().pointSizeF(), regular + 1, 0.01);
  expectSmallLabel(control<QLabel>(*form, kSignInIntro), 368);
  for (const auto& name : {kEmailField, kPasswordField}) EXPECT_EQ(control(*form, name)->width(), 328) << name.id;
  EXPECT_EQ(control<QLineEdit>(*form, kPasswordField)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form->preferredContentSize(), QSize(400, fittingHeight(stack)));

  // The code field adds its height and one spacing to the preferred size.
  const int before = form->preferredContentSize().height();
  type(control<QLineEdit>(*form, kEmailField), "anna@velkor.de");
  type(control<QLineEdit>(*form, kPasswordField), "geheim");
  QTest::mouseClick(control<QAbstractButton>(*form, kSignInButton), Qt::LeftButton);
  // Looking up the code field gives null as long as the form does not show it, so this waits for
  // the service's demand to arrive.
  ASSERT_TRUE(waitFor([&] { return control<QLineEdit>(*form, kCodeField) != nullptr; }));
  QLineEdit* code = control<QLineEdit>(*form, kCodeField);
  EXPECT_EQ(code->width(), 328);
  QLabel* status = control<QLabel>(*form, kStatusLine);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), "Bitte den Code aus der Authenticator-App eingeben.");
  QWidget* statusLine = status->parentWidget();
  EXPECT_EQ(statusLine->maximumWidth(), 328);
  QCoreApplication::processEvents();  // the layout pass
  EXPECT_EQ(statusLine->width(), 328) << "a wrapping text takes the width it may have";
  EXPECT_EQ(status->x() + status->width(), 328) << "beside its mark, up to the line's end";
  // The label's position is relative to its line and the line's to the stack, so both offsets are
  // added to the height the wrapped text needs, and then the bottom inset of 16.
  EXPECT_GE(form->preferredContentSize().height(),
            statusLine->y() + status->y() + status->heightForWidth(status->width()) + 16)
      << "the status line is not cut";
  EXPECT_EQ(status->property("tone").toString(), "notice") << "a code demanded is a notice";
  EXPECT_EQ(form->preferredContentSize().height(), fittingHeight(stack));
  // At least, not exactly: the status line appears together with the code field and adds height of
  // its own.
  EXPECT_GE(form->preferredContentSize().height(), before + code->sizeHint().height() + 8);

  // The account view and a new-contact row.
  ASSERT_TRUE(Keychain::saveSession({"tok-anna", "t1", "anna@velkor.de"}));
  ASSERT_TRUE(velkor::Settings::defaults().set(velkor::Settings::kLastResult, "„Angebot“ abgelegt bei: Eva Lang"));
  auto account = show(open(message({"petra@neu-gmbh.de"}), std::nullopt));
  // Taken before the rows arrive; it is the smaller size that the filled panel is compared with.
  const QSize whileLooking = account->preferredContentSize();
  waitForRows(*account);
  QWidget* mainStack = control(*account, kAccountTitle)->parentWidget();
  // The rows are measured again once they show.
  EXPECT_TRUE(waitFor([&] { return account->preferredContentSize().height() == fittingHeight(mainStack); }))
      << account->preferredContentSize().height() << " vs " << fittingHeight(mainStack);
  EXPECT_EQ(account->preferredContentSize(), QSize(400, fittingHeight(mainStack)));
  EXPECT_GT(account->preferredContentSize().height(), whileLooking.height()) << "the size follows the rows";
  EXPECT_NEAR(control(*account, kAccountTitle)->font().pointSizeF(), regular + 1, 0.01);
  expectSmallLabel(control<QLabel>(*account, kLastResult), 368);
  EXPECT_EQ(control<QLabel>(*account, kLastResult)->text(), "Zuletzt: „Angebot“ abgelegt bei: Eva Lang");
  expectSmallLabel(control<QLabel>(*account, kSignedInAs), 368);
  EXPECT_NEAR(control<QAbstractButton>(*account, kSignOut)->font().pointSizeF(), smallSize, 0.01);

  for (const auto& name : {kChoiceFile, kChoiceNoFile}) {
    auto* segment = control<QAbstractButton>(*account, name);
    EXPECT_GE(segment->width(), 150) << name.id;
    EXPECT_TRUE(segment->isCheckable());
    // The window was opened without a decision. An exclusive group may start with nothing chosen,
    // and from the first click on it keeps one segment chosen.
    EXPECT_FALSE(segment->isChecked());
    ASSERT_NE(segment->group(), nullptr);
    EXPECT_TRUE(segment->group()->exclusive());
  }

  QAbstractButton* checkbox = checkboxFor(*account, "petra@neu-gmbh.de");
  EXPECT_NEAR(checkbox->font().pointSizeF(), smallSize, 0.01);
  // From here the test climbs from the checkbox to its parents: row, list of rows, main stack. A
  // widget put in between would change what these checks look at.
  QWidget* row = checkbox->parentWidget();
  expectStack(row, QBoxLayout::TopToBottom, 4, 0);
  QWidget* rows = row->parentWidget();
  expectStack(rows, QBoxLayout::TopToBottom, 6, 0);
  EXPECT_EQ(rows->parentWidget(), mainStack);
  QWidget* fields = draftField(*account, "petra@neu-gmbh.de", MEDraftField::firstName)->parentWidget();
  expectStack(fields, QBoxLayout::LeftToRight, 6, 0);
  QWidget* nameLine = fields->parentWidget();
  expectStack(nameLine, QBoxLayout::LeftToRight, 12, 0);
  // The indent is a widget of its own, the first in the line, so the line's spacing of 12 comes
  // after its 6.
  EXPECT_EQ(nameLine->layout()->itemAt(0)->widget()->width(), 6) << "the indent";
  // The fields share the line's room, in the order and proportions of
  // first name, last name and company, each wider than its placeholder.
  const struct {
    MEDraftField field;
    const char* placeholder;
  } names[] = {{MEDraftField::firstName, "Vorname"},
               {MEDraftField::lastName, "Nachname"},
               {MEDraftField::company, "Firma"}};
  int previous = 0;
  int used = 0;
  for (const auto& f : names) {
    QLineEdit* draft = draftField(*account, "petra@neu-gmbh.de", f.field);
    EXPECT_EQ(draft->placeholderText(), f.placeholder);
    // A field wider than its placeholder shows the word uncut while it is empty.
    EXPECT_GT(draft->width(), draft->fontMetrics().horizontalAdvance(f.placeholder)) << f.placeholder;
    // Starting from 0, each field must be at least as wide as the one before, so the company has
    // the most room.
    EXPECT_GE(draft->width(), previous) << f.placeholder;
    previous = draft->width();
    used += draft->width();
    EXPECT_NEAR(draft->font().pointSizeF(), smallSize, 0.01) << f.placeholder;
  }
  // Besides the fields the line holds two gaps of 6 between them, the indent of 6 and the 12 after
  // it, 30 together. That leaves at most 338 of the 368 for the three fields.
  EXPECT_LE(used + 2 * 6 + 6 + 12, 368) << "the three fit beside each other within the panel's insets";
}

// A rebuild while the lookup waits: the earlier lookup runs on, but the
// panel shows what the rebuild shows, at its size. (That the earlier lookup
// still stores its drafts is the model's test.)
TEST_F(ComposePanelTest, ALookupEndingAfterARebuildLeavesThePanelAlone) {
  // The delay keeps the first lookup open while the test signs out.
  service->delay(std::chrono::milliseconds(300), "/v1/contacts");
  auto w = open(message({"petra@neu-gmbh.de", "eva@lang.de"}));
  auto panel = show(w);
  ASSERT_TRUE(lookingUp(*panel));
  // Signing out before the request has reached the service would test a lookup that never ran;
  // this makes sure that one is really waiting.
  ASSERT_TRUE(waitFor([&] { return lookupsOf("petra@neu-gmbh.de") == 1; })) << "the lookup waits at the service";
  QTest::mouseClick(control<QAbstractButton>(*panel, kSignOut), Qt::LeftButton);
  ASSERT_EQ(state(*panel).face, MEPanelState::Face::signIn);
  // The form as it stands right after signing out is the measure for the panel once the lookup has
  // ended.
  const Lines form = lines(*panel);

  // Every lookup of the walk, each started from the end of the one before.
  for (int i = 0; i < 10; ++i) {
    // A round lets the running jobs finish and then delivers their results, which may start the
    // next job. Ten rounds are more than two recipients need, and further rounds find nothing to
    // do.
    platform::async::waitForAllJobs();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(lines(*panel), form);
  QWidget* stack = control(*panel, kEmailField)->parentWidget();
  // The size must still fit the form; a late result that measured the rows again would change it.
  EXPECT_EQ(panel->preferredContentSize(), QSize(400, stack->heightForWidth(400)));
}

// Jobs hold the panel's model: Mail dropping the panel while a lookup waits
// lets the lookups run to their end (the sanitizer builds check the rest).
TEST_F(ComposePanelTest, MailMayDropThePanelWhileALookupWaits) {
  service->delay(std::chrono::milliseconds(200), "/v1/contacts");
  auto w = open(message({"eva@lang.de", "hans@kunde.de"}));
  auto panel = show(w);
  // A weak pointer watches the model without keeping it alive, so its expiry tells when the last
  // holder let go.
  std::weak_ptr<platform::mailkit::MEPanelModel> held = panel->representedObject();
  // The fixture's list holds the panel as well, so both the list and the local pointer have to
  // give it up.
  panels.clear();
  panel.reset();
  EXPECT_FALSE(held.expired()) << "the running lookup holds the model";
  // The model goes once the last lookup lets go of it, so its end also marks the end of the
  // lookups.
  ASSERT_TRUE(waitFor([&] { return held.expired(); }));
  EXPECT_EQ(lookupsOf("hans@kunde.de"), 1u) << "the lookups ran to their end";
  // Both recipients are contacts already, so their rows have no proposals to store, although the
  // handler is still there to take them.
  EXPECT_EQ(w.handler->drafts.size(), 0u);
}

}  // namespace
