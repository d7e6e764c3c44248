// The panel's control logic against the stand-in: sign-in and sign-out, the
// filing choice, the recipient rows and the drafts they store.
#include <gtest/gtest.h>

#include "ExtensionFixture.h"
#include "extension/ComposePanelActions.h"
#include "service/VelkorError.h"

using namespace std::chrono_literals;
using testing_support::ExtensionTest;
using velkor::ContactDraft;
using PanelActions = velkor::ComposePanelActions;
namespace Keychain = velkor::Keychain;

namespace {

class PanelActionsTest : public ExtensionTest {
 protected:
  // Turns the panel's callback into a return value by pumping the loop until it has come. For
  // `code`, `std::nullopt` means that the code field is not shown yet, while an empty string means
  // it is shown but left blank.
  PanelActions::SignInResult signIn(std::string email, std::string password, std::optional<std::string> code,
                                    const std::shared_ptr<testing_support::ComposeWindow>& session) {
    std::optional<PanelActions::SignInResult> result;
    panel.signIn(session, std::move(email), std::move(password), std::move(code),
                 [&](PanelActions::SignInResult r) { result = std::move(r); });
    EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
    return *result;
  }

  std::optional<std::vector<std::string>> rows(const Window& w) {
    // The outer optional tells whether the callback has come, the inner one whether there are
    // rows. An empty inner value reports an expired session and is passed on as `std::nullopt`,
    // which differs from an empty list.
    std::optional<std::optional<std::vector<PanelActions::PanelRow>>> got;
    panel.loadRecipients(w.handler, w.session->mailMessage(), [&](auto result) { got = std::move(result); });
    EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }));
    if (!*got) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& row : **got) texts.push_back(row.text);
    return texts;
  }

  velkor::ComposePanelActions panel;
};

TEST_F(PanelActionsTest, SignInTrimsTheEmailAndAsksForTheCode) {
  (void)velkor::Filer::shared().contactsFor("eva@lang.de");
  // The lookup just before needs the session and leaves eva in the cache. The end of the test uses
  // that entry to show that signing in empties the cache.
  Keychain::deleteSession();
  service->clearRequests();
  auto window = std::make_shared<testing_support::ComposeWindow>(message({}));

  // Spaces and a tab are trimmed to nothing, so the attempt is refused before any request is made.
  auto empty = signIn(" \t ", "geheim", std::nullopt, window);
  EXPECT_EQ(empty.status, "Bitte E-Mail und Passwort eingeben.");
  EXPECT_TRUE(service->requests().empty());

  // The password is right, but the account has a second factor: the result is neither a sign-in
  // nor an error, but a request for the code. The body sent to the service already holds the
  // trimmed address.
  auto first = signIn(" anna@velkor.de\t", "geheim", std::nullopt, window);
  EXPECT_FALSE(first.signedIn);
  EXPECT_TRUE(first.needsCode);
  EXPECT_EQ(first.status, "Bitte den Code aus der Authenticator-App eingeben.");
  EXPECT_EQ(service->requests().back().json()["email"], "anna@velkor.de");

  auto wrong = signIn("anna@velkor.de", "geheim", "", window);  // the shown code field, left empty
  EXPECT_TRUE(wrong.needsCode) << "an empty code is no code";
  auto badCode = signIn("anna@velkor.de", "geheim", "000000", window);
  EXPECT_EQ(badCode.status, "Der Bestätigungscode ist falsch.");
  // None of the four attempts so far may leave a session behind, not even those where only the
  // code was missing or wrong.
  EXPECT_FALSE(Keychain::loadSession());

  // Taken just before the successful attempt, so the check measures the reload of that attempt
  // alone.
  const int reloadsBefore = window->reloads;
  auto ok = signIn("anna@velkor.de", "geheim", "123456", window);
  EXPECT_TRUE(ok.signedIn);
  EXPECT_EQ(window->reloads, reloadsBefore + 1);
  EXPECT_EQ(panel.signedInEmail(), "anna@velkor.de");

  // The cache was emptied at sign-in: the next lookup asks the service.
  service->clearRequests();
  (void)velkor::Filer::shared().contactsFor("eva@lang.de");
  // With the old cache entry still in place this would be 0, as eva was looked up at the start.
  EXPECT_EQ(requestsTo("GET", "/v1/contacts"), 1u);
}

TEST_F(PanelActionsTest, SignOutDeletesTheSessionAndReloads) {
  auto window = std::make_shared<testing_support::ComposeWindow>(message({}));
  // Starts from the session that the fixture's `SetUp` saved, so there is no need to sign in
  // first.
  panel.signOut(window);
  EXPECT_FALSE(Keychain::loadSession());
  EXPECT_EQ(window->reloads, 1);
  EXPECT_FALSE(panel.signedInEmail());
}

TEST_F(PanelActionsTest, RowsNameContactsFailuresAndProposals) {
  // No decision has been made, and the rows must appear all the same. Five recipients give four
  // rows, because "ohne Adresse" has nothing to look up.
  auto w = open(message({"hans@kunde.de", "Kai <kai@velkor.de>", "ohne Adresse"},
                        {"Petra Neu <petra@neu-gmbh.de>", "eva@lang.de"}),
                std::nullopt);
  service->forceStatus("/v1/contacts", 503, 1, R"({})", "GET");
  // Stored before the rows are loaded, as if the user had already edited it. Loading may add
  // proposals for strangers but must not replace this one.
  w.handler->drafts["petra@neu-gmbh.de"] = ContactDraft{false, "Petra", "Neu", "Bearbeitet", false};

  // The first lookup (hans) fails; its row says so and the others go on.
  EXPECT_EQ(rows(w), (std::vector<std::string>{
                         "hans@kunde.de – Suche fehlgeschlagen",
                         "kai@velkor.de – eigene Domain, als Kontakt anlegen",
                         "petra@neu-gmbh.de – neu, als Kontakt anlegen",
                         "eva@lang.de → Eva Lang",
                     }));
  // Kai's new proposal and Petra's stored draft. Hans gets none, since a failed lookup does not
  // show that he is a stranger, and eva is already a contact.
  ASSERT_EQ(w.handler->drafts.size(), 2u);
  EXPECT_FALSE(w.handler->drafts["kai@velkor.de"].create) << "a colleague's proposal starts unticked";
  EXPECT_EQ(w.handler->drafts["petra@neu-gmbh.de"].company, "Bearbeitet") << "a stored draft is kept";

  // The result tells whether there was a draft to change, not whether the box is now ticked.
  EXPECT_TRUE(panel.toggleCreate(w.handler.get(), w.session, "kai@velkor.de", true));
  EXPECT_TRUE(w.handler->drafts["kai@velkor.de"].create);
  EXPECT_FALSE(panel.toggleCreate(w.handler.get(), w.session, "eva@lang.de", true)) << "a known contact has no draft";
  // Counted since the window was opened, so it covers the loading of the rows as well as both
  // toggles.
  EXPECT_EQ(w.session->reloads, 2);

  // Trims only the ends: the space inside "Kai Uwe" survives.
  EXPECT_TRUE(panel.editDraft(*w.handler, "kai@velkor.de", PanelActions::DraftField::firstName, " \tKai Uwe \t"));
  EXPECT_EQ(w.handler->drafts["kai@velkor.de"].firstName, "Kai Uwe");
  EXPECT_FALSE(panel.editDraft(*w.handler, "niemand@x.de", PanelActions::DraftField::lastName, "X"));
}

TEST_F(PanelActionsTest, AnExpiredSessionEndsTheRowsAndSignsOut) {
  auto w = open(message({"eva@lang.de", "hans@kunde.de"}));
  // The saved session still looks valid on this side. That it has expired shows only in the answer
  // to the first lookup, the one for eva.
  service->expireTokens();
  EXPECT_EQ(rows(w), std::nullopt);
  EXPECT_FALSE(Keychain::loadSession());
  // A failed lookup costs just its own row, as the test above shows, but an expired session would
  // fail for each recipient, so the run ends after one request.
  EXPECT_EQ(requestsTo("GET", "/v1/contacts"), 1u) << "the remaining recipients are not looked up";
}

TEST_F(PanelActionsTest, TheChoiceIsRecordedAndMailReloads) {
  auto w = open(message({"eva@lang.de"}), std::nullopt);
  panel.choose(w.handler.get(), w.session, false);
  // Compares an optional with false: an optional without a value would not be equal, so this also
  // proves that the refusal was stored as a choice.
  EXPECT_EQ(w.handler->decision, false);
  panel.choose(w.handler.get(), w.session, true);
  EXPECT_EQ(w.handler->decision, true);
  EXPECT_EQ(w.session->reloads, 2);
}

}  // namespace
