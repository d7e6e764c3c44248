// The compose handler against the stand-in: annotation and the send
// decision with its result sentences.
#include <gtest/gtest.h>

#include <functional>

#include "ExtensionFixture.h"

using namespace std::chrono_literals;
using testing_support::ExtensionTest;
using velkor::ContactDraft;
namespace Keychain = velkor::Keychain;
using velkor::Settings::defaults;
using velkor::Settings::kLastResult;

namespace {

using Annotation = ExtensionTest;

TEST_F(Annotation, NamesContactsAndNewContactsPerRecipient) {
  auto w = open(message({"Hans <hans@kunde.de>", "Petra Neu <petra@neu-gmbh.de>", "kollege@velkor.de",
                         "ohne Adresse", "abgewählt@firma.de"},
                        {"HANS@kunde.de", "buero@lang.de"}));
  w.handler->drafts["abgewählt@firma.de"] = ContactDraft{false, "", "", "", false};
  EXPECT_EQ(annotate(w), (std::vector<std::string>{
                             "Hans <hans@kunde.de> => Wird in Velkor abgelegt bei: Hans Müller (privat), Hans Müller",
                             "Petra Neu <petra@neu-gmbh.de> => Wird in Velkor als neuer Kontakt angelegt",
                             "HANS@kunde.de => Wird in Velkor abgelegt bei: Hans Müller (privat), Hans Müller",
                             "buero@lang.de => Wird in Velkor abgelegt bei: Lang & Söhne",
                         }));
  EXPECT_TRUE(w.handler->drafts.size() == 1) << "annotation stores no drafts";

  // Everything is cached now: a second annotation sends nothing.
  service->clearRequests();
  EXPECT_EQ(annotate(w).size(), 4u);
  // Petra has no contact, so the empty log shows that a lookup which finds nobody is remembered
  // too.
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(Annotation, NothingWithoutDecisionOrSession) {
  for (std::optional<bool> decision : {std::optional<bool>{}, std::optional<bool>{false}}) {
    // Tests whether a decision is present, not its value: an optional holding false converts to
    // true here, so the second round is the one labelled "Nicht ablegen".
    SCOPED_TRACE(decision ? "Nicht ablegen" : "no decision");
    EXPECT_TRUE(annotate(open(message({"hans@kunde.de"}), decision)).empty());
  }
  // The decision is true this time, so the missing session alone accounts for the empty result.
  Keychain::deleteSession();
  EXPECT_TRUE(annotate(open(message({"hans@kunde.de"}), true)).empty());
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(Annotation, AFailedLookupDropsOnlyItsAddressAndIsTriedAgain) {
  auto w = open(message({"eva@lang.de", "hans@kunde.de", "petra@neu-gmbh.de"}));
  // The fault lasts for one answer and falls on the first recipient's lookup: eva drops out while
  // hans and petra are still annotated.
  service->forceStatus("/v1/contacts", 500, 1);
  EXPECT_EQ(annotate(w), (std::vector<std::string>{
                             "hans@kunde.de => Wird in Velkor abgelegt bei: Hans Müller (privat), Hans Müller",
                             "petra@neu-gmbh.de => Wird in Velkor als neuer Kontakt angelegt",
                         }));
  // eva is back at the front because annotate() lists in recipient order; a failure kept in the
  // cache would leave hans first.
  EXPECT_EQ(annotate(w).front(), "eva@lang.de => Wird in Velkor abgelegt bei: Eva Lang");
}


// Filled by the completion through a reference, so it has to live until the completion has run. A
// count, unlike a flag, shows a completion that is called twice.
struct SendResult {
  int calls = 0;
  std::exception_ptr error;
};

class Sending : public ExtensionTest {
 protected:
  // Sends and runs the main thread until Mail's completion; returns whether
  // the completion came at once (before the main thread ran).
  bool send(const Window& w, SendResult& result) {
    w.handler->allowMessageSendForSession(w.session, [&](std::exception_ptr e) {
      ++result.calls;
      result.error = e;
    });
    // Read before the loop runs: a count of 1 here means the completion ran inside the call
    // itself.
    const bool atOnce = result.calls == 1;
    // Tests that set a limit of 3600 seconds rely on this wait being shorter, so that a filing
    // held up until its limit fails here.
    EXPECT_TRUE(loop.runUntil([&] { return result.calls > 0; }, 60s));
    // Gives a second completion still queued on the loop the chance to run before the count is
    // checked.
    loop.drain();
    EXPECT_EQ(result.calls, 1);
    EXPECT_FALSE(result.error);
    return atOnce;
  }
};

TEST_F(Sending, LetsTheMailGoAtOnceWithoutSessionOrDecision) {
  // SetUp removed this key, so finding "vorher" again at the end shows that none of the three
  // sends wrote a sentence.
  ASSERT_TRUE(defaults().set(kLastResult, "vorher"));
  for (std::optional<bool> decision : {std::optional<bool>{}, std::optional<bool>{false}}) {
    SendResult result;
    EXPECT_TRUE(send(open(message({"hans@kunde.de"}), decision), result));
  }
  Keychain::deleteSession();
  SendResult result;
  EXPECT_TRUE(send(open(message({"hans@kunde.de"}), true), result));
  EXPECT_EQ(defaults().string(kLastResult), "vorher");
  EXPECT_TRUE(service->requests().empty());
}

// Every ending of a filing leaves its sentence in "lastResult" and lets the
// mail go; only an expired session also signs the user out.
struct Ending {
  // Becomes the last part of the test's name, so it has to be unique in the table and keep to
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> to, cc;
  std::string subject;
  // May be empty when there is nothing to prepare. It runs after the window is open, since it can
  // change the handler's drafts as well as the service.
  std::function<void(standin::VelkorStandin&, velkor::ComposeSessionHandler&)> arrange;
  std::string sentence;
  std::size_t comments;
  bool signedIn;
};

// An empty subject appears as "(ohne Betreff)" in the sentence. The service error sits on the
// comments path, so eva's lookup is untouched and the filing fails at the later step.
const Ending kEndings[] = {
    {"filedCreatedAndLeftOut",
     {"Hans <hans@kunde.de>", "Petra Neu <petra@neu-gmbh.de>"},
     {"kollege@velkor.de"},
     "",
     {},
     "\u201E(ohne Betreff)\u201C abgelegt bei: Hans Müller (privat), Hans Müller, Petra Neu "
     "(neu angelegt: Petra Neu); nicht abgelegt: kollege@velkor.de",
     3,
     true},
    {"noRecipientIsAContact",
     {"kollege@velkor.de", "abgewählt@firma.de"},
     {},
     "Angebot",
     [](auto&, auto& handler) { handler.drafts["abgewählt@firma.de"] = ContactDraft{false, "", "", "", false}; },
     "\u201EAngebot\u201C: kein Empfänger ist Kontakt in Velkor, nichts abgelegt.",
     0,
     true},
    {"serviceError",
     {"eva@lang.de"},
     {},
     "Angebot",
     [](auto& service, auto&) { service.forceStatus("/v1/comments", 500); },
     "Ablage in Velkor fehlgeschlagen (Velkor antwortet mit Fehler 500.). Die Mail wurde trotzdem gesendet.",
     0,
     true},
    {"expiredSession",
     {"eva@lang.de"},
     {},
     "Angebot",
     [](auto& service, auto&) { service.expireTokens(); },
     "Nicht abgelegt: die Velkor-Anmeldung war abgelaufen. Bitte neu anmelden. Die Mail wurde gesendet.",
     0,
     false},
};

class SendingEndings : public Sending, public ::testing::WithParamInterface<Ending> {};

TEST_P(SendingEndings, LeaveTheirSentenceAndLetTheMailGo) {
  const Ending& ending = GetParam();
  auto w = open(message(ending.to, ending.cc, ending.subject));
  // Calling an empty std::function throws, so rows without preparation skip this.
  if (ending.arrange) ending.arrange(*service, *w.handler);
  SendResult result;
  EXPECT_FALSE(send(w, result)) << "filing comes before the answer";
  EXPECT_EQ(defaults().string(kLastResult), ending.sentence);
  EXPECT_EQ(service->comments().size(), ending.comments);
  EXPECT_EQ(Keychain::loadSession().has_value(), ending.signedIn);
  service->clearFaults();
}

// Names the cases after their rows, as in LeaveTheirSentenceAndLetTheMailGo/serviceError, instead
// of by index.
INSTANTIATE_TEST_SUITE_P(Sending, SendingEndings, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

// A service that never answers: the filing is stopped where it waits, so it
// makes no further request, and the time-out is recorded.
TEST_F(Sending, AStalledFilingIsStoppedAtTheLimit) {
  service->delay(std::chrono::hours(1), "/v1/contacts");
  // The second recipient gives a filing that ran on something to do: it would look up hans, and
  // the log would hold two requests.
  auto w = open(message({"eva@lang.de", "hans@kunde.de"}));
  // 0.3 s against an answer delayed by an hour, so the limit is what ends the wait.
  w.handler->filingTimeLimitSeconds = 0.3;
  SendResult result;
  send(w, result);
  EXPECT_EQ(defaults().string(kLastResult),
            "Ablage in Velkor fehlgeschlagen (Zeitüberschreitung bei der Anforderung.). "
            "Die Mail wurde trotzdem gesendet.");
  // The filing was awaited before the answer: what the service has now is all it gets.
  const auto requests = service->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/contacts");
  service->clearFaults();
}

// A host that holds its mail program to one deadline gets the answer there,
// before the extension's own limit.
TEST_F(Sending, TheHostsDeadlineEndsTheFilingBeforeTheLimit) {
  service->delay(std::chrono::hours(1), "/v1/contacts");
  auto w = open(message({"eva@lang.de"}));
  // Far beyond the 60 s that send() waits, so the host's 300 ms is what can end this filing in
  // time.
  w.handler->filingTimeLimitSeconds = 3600;
  // An absolute point on the steady clock, counted from here and not from the send.
  w.session->deadline = std::chrono::steady_clock::now() + 300ms;
  SendResult result;
  send(w, result);
  EXPECT_EQ(defaults().string(kLastResult),
            "Ablage in Velkor fehlgeschlagen (Zeitüberschreitung bei der Anforderung.). "
            "Die Mail wurde trotzdem gesendet.");
  service->clearFaults();
}

// Each window tells its own send's sentence; "lastResult" holds the last.
TEST_F(Sending, EachWindowKnowsItsOwnSentence) {
  auto first = open(message({"eva@lang.de"}, {}, "Erste"));
  auto second = open(message({"hans@kunde.de"}, {}, "Zweite"));
  // Fetched before the send and read again after it, so the object has to report the current
  // sentence and not one copied when it was made.
  const auto firstPanel = first.handler->panelActionsForSession(first.session);
  EXPECT_EQ(firstPanel->sendResult(), std::nullopt);
  SendResult one, two;
  send(first, one);
  send(second, two);
  EXPECT_EQ(firstPanel->sendResult(), "\u201EErste\u201C abgelegt bei: Eva Lang");
  EXPECT_EQ(second.handler->panelActionsForSession(second.session)->sendResult(),
            "\u201EZweite\u201C abgelegt bei: Hans Müller (privat), Hans Müller");
  EXPECT_EQ(defaults().string(kLastResult), second.handler->sendResult);
}

// A filing that ends long before its limit is not held up by the timer (the
// send's own wait would give up first).
TEST_F(Sending, AFastFilingIsNotHeldUpByTheTimer) {
  auto w = open(message({"eva@lang.de"}));
  w.handler->filingTimeLimitSeconds = 3600;
  SendResult result;
  send(w, result);
  EXPECT_EQ(defaults().string(kLastResult), "\u201EAngebot\u201C abgelegt bei: Eva Lang");
}

// Calls the handler directly because the draft has to change between the request to send and the
// first turn of the main loop, which send() leaves no room for.
TEST_F(Sending, TheDraftsAreTakenWhenMailAsks) {
  auto w = open(message({"petra@neu-gmbh.de"}));
  w.handler->drafts["petra@neu-gmbh.de"] = ContactDraft{true, "Petra", "Neu", "Neu GmbH", false};
  SendResult result;
  w.handler->allowMessageSendForSession(w.session, [&](std::exception_ptr e) {
    ++result.calls;
    result.error = e;
  });
  // A filing that read the live map would find Petra declined, create no contact and leave a
  // different sentence.
  w.handler->drafts["petra@neu-gmbh.de"].create = false;  // too late for this filing
  ASSERT_TRUE(loop.runUntil([&] { return result.calls > 0; }));
  const auto contacts = service->contacts();
  // The new contact is last in the list. Its firma comes from the draft, as the recipient is a
  // bare address.
  EXPECT_EQ(contacts.back()["firma"], "Neu GmbH");
  EXPECT_EQ(defaults().string(kLastResult),
            "\u201EAngebot\u201C abgelegt bei: Petra Neu (neu angelegt: Petra Neu)");
}

}  // namespace
