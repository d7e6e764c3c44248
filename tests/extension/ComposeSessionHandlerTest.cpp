// The compose handler against the stand-in: annotation and the send
// decision with its result sentences.
#include <gtest/gtest.h>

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
  // The first field is `create`; false means the user does not want this stranger as a contact, so
  // the address gets no annotation.
  w.handler->drafts["abgewählt@firma.de"] = ContactDraft{false, "", "", "", false};
  EXPECT_EQ(annotate(w), (std::vector<std::string>{
                             "Hans <hans@kunde.de> => Wird in Velkor abgelegt bei: Hans Müller (privat), Hans Müller",
                             "Petra Neu <petra@neu-gmbh.de> => Wird in Velkor als neuer Kontakt angelegt",
                             "HANS@kunde.de => Wird in Velkor abgelegt bei: Hans Müller (privat), Hans Müller",
                             "buero@lang.de => Wird in Velkor abgelegt bei: Lang & Söhne",
                         }));
  // The one draft is the one stored above. Petra is announced as a new contact, yet no draft
  // appears for her.
  EXPECT_TRUE(w.handler->drafts.size() == 1) << "annotation stores no drafts";

  // Everything is cached now: a second annotation sends nothing.
  service->clearRequests();
  // The cache has to hold misses as well as hits: Petra is no contact, and her second lookup must
  // not reach the service either.
  EXPECT_EQ(annotate(w).size(), 4u);
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(Annotation, NothingWithoutDecisionOrSession) {
  // An empty optional means the user has not chosen yet, false means they chose not to file. Both
  // must leave the recipients unmarked.
  for (std::optional<bool> decision : {std::optional<bool>{}, std::optional<bool>{false}}) {
    SCOPED_TRACE(decision ? "Nicht ablegen" : "no decision");
    EXPECT_TRUE(annotate(open(message({"hans@kunde.de"}), decision)).empty());
  }
  // With the session gone even a decision of true yields nothing. The request check below covers
  // all three cases, so none of them may ask the service first.
  Keychain::deleteSession();
  EXPECT_TRUE(annotate(open(message({"hans@kunde.de"}), true)).empty());
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(Annotation, AFailedLookupDropsOnlyItsAddressAndIsTriedAgain) {
  auto w = open(message({"eva@lang.de", "hans@kunde.de", "petra@neu-gmbh.de"}));
  // Only one request fails, and it is the lookup of eva, the first recipient. The other two
  // lookups go through, so one bad answer must not end the run.
  service->forceStatus("/v1/contacts", 500, 1);
  EXPECT_EQ(annotate(w), (std::vector<std::string>{
                             "hans@kunde.de => Wird in Velkor abgelegt bei: Hans Müller (privat), Hans Müller",
                             "petra@neu-gmbh.de => Wird in Velkor als neuer Kontakt angelegt",
                         }));
  // The failure was not cached as "no contact": the second run looks eva up again, and she heads
  // the list because `annotate` keeps the order of the recipients.
  EXPECT_EQ(annotate(w).front(), "eva@lang.de => Wird in Velkor abgelegt bei: Eva Lang");
}


// Filled by the completion through a reference, so it must outlive the filing. The counter shows a
// completion that is called twice, and a null `error` means the mail may go.
struct SendResult {
  int calls = 0;
  std::exception_ptr error;
};

class Sending : public ExtensionTest {
 protected:
  // Sends and runs the main thread until Mail's completion; returns whether
  // the completion came at once (before the main thread ran).
  bool send(const Window& w, SendResult& result) {
    // `result` is captured by reference, which holds because this method does not return before
    // the loop has seen the completion or the 60 s are over.
    w.handler->allowMessageSendForSession(w.session, [&](std::exception_ptr e) {
      ++result.calls;
      result.error = e;
    });
    // Read before the loop is pumped: a completion that had to be queued on the main thread cannot
    // have run yet, so 1 here means it was called inside the call itself.
    const bool atOnce = result.calls == 1;
    EXPECT_TRUE(loop.runUntil([&] { return result.calls > 0; }, 60s));
    // Runs what is still queued after the first completion, so that a second call would show up in
    // the count checked next.
    loop.drain();
    EXPECT_EQ(result.calls, 1);
    // Holds for each test that sends through this helper, also those with a failing or stalled
    // service: trouble with filing is recorded as a sentence and never holds the mail back.
    EXPECT_FALSE(result.error);
    return atOnce;
  }
};

TEST_F(Sending, LetsTheMailGoAtOnceWithoutSessionOrDecision) {
  // A marker that no filing would write. Finding it unchanged at the end proves that these sends
  // left the last result alone, rather than clearing or rewriting it.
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

TEST_F(Sending, RecordsWhatWasFiledCreatedAndLeftOut) {
  auto w = open(message({"Hans <hans@kunde.de>", "Petra Neu <petra@neu-gmbh.de>"}, {"kollege@velkor.de"}, ""));
  SendResult result;
  // False because there is something to file: the completion has to wait for the service and comes
  // only once the loop runs.
  EXPECT_FALSE(send(w, result));
  EXPECT_EQ(defaults().string(kLastResult),
            "\u201E(ohne Betreff)\u201C abgelegt bei: Hans Müller (privat), Hans Müller, Petra Neu "
            "(neu angelegt: Petra Neu); nicht abgelegt: kollege@velkor.de");
  EXPECT_EQ(service->comments().size(), 3u);
}

TEST_F(Sending, NothingFiledWhenNoRecipientIsAContact) {
  auto w = open(message({"kollege@velkor.de", "abgewählt@firma.de"}));
  // Without this draft the stranger would be created and filed, as Petra is in the test above, and
  // the sentence about no contact would not be reached.
  w.handler->drafts["abgewählt@firma.de"] = ContactDraft{false, "", "", "", false};
  SendResult result;
  send(w, result);
  EXPECT_EQ(defaults().string(kLastResult),
            "\u201EAngebot\u201C: kein Empfänger ist Kontakt in Velkor, nichts abgelegt.");
}

TEST_F(Sending, AServiceErrorIsRecordedAndTheMailStillGoes) {
  // The contact lookup still works and only posting the comment fails, so the error arises after
  // eva has been found.
  service->forceStatus("/v1/comments", 500);
  SendResult result;
  send(open(message({"eva@lang.de"})), result);
  EXPECT_EQ(defaults().string(kLastResult),
            "Ablage in Velkor fehlgeschlagen (Velkor antwortet mit Fehler 500.). Die Mail wurde trotzdem gesendet.");
  // A server error says nothing about the sign-in, so the session stays, unlike after expired
  // tokens in the next test.
  EXPECT_TRUE(Keychain::loadSession().has_value());
}

TEST_F(Sending, AnExpiredSessionIsDeleted) {
  service->expireTokens();
  SendResult result;
  send(open(message({"eva@lang.de"})), result);
  EXPECT_EQ(defaults().string(kLastResult),
            "Nicht abgelegt: die Velkor-Anmeldung war abgelaufen. Bitte neu anmelden. Die Mail wurde gesendet.");
  // Deleting the session makes the next send take the path without a session, which completes at
  // once and asks nothing of the service.
  EXPECT_FALSE(Keychain::loadSession().has_value());
}

TEST_F(Sending, AStalledServiceGivesTheTimeOutSentenceAfterTheLimit) {
  // Far longer than both the filing limit and the 10 s bound below, so the test can pass only if
  // the waiting request is cut short.
  service->delay(20s, "/v1/contacts");
  auto w = open(message({"eva@lang.de", "hans@kunde.de"}));
  // Replaces the handler's limit to keep the test short. The lower bound of 300 ms below is this
  // same value and shows that the filing is not given up early.
  w.handler->filingTimeLimitSeconds = 0.3;
  const auto start = std::chrono::steady_clock::now();
  SendResult result;
  send(w, result);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 10s) << "the cancelled filing must wind down promptly";
  EXPECT_EQ(defaults().string(kLastResult),
            "Ablage in Velkor fehlgeschlagen (Zeitüberschreitung bei der Anforderung.). "
            "Die Mail wurde trotzdem gesendet.");
  // The filing was cancelled and awaited: it makes no further request.
  const auto sent = service->requests().size();
  // Gives a filing that was still running time to betray itself: had hans been looked up after
  // eva's cancelled request, the count would grow during this pause.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(service->requests().size(), sent);
  EXPECT_EQ(requestsTo("POST", "/v1/comments"), 0u);
  service->clearFaults();
}

TEST_F(Sending, AFastFilingIsNotHeldUpByTheTimer) {
  auto w = open(message({"eva@lang.de"}));
  // The limit lies above the 10 s bound, so a completion that waited for the timer to run out
  // would fail the test.
  w.handler->filingTimeLimitSeconds = 30;
  const auto start = std::chrono::steady_clock::now();
  SendResult result;
  send(w, result);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(defaults().string(kLastResult), "\u201EAngebot\u201C abgelegt bei: Eva Lang");
}

TEST_F(Sending, TheDraftsAreTakenWhenMailAsks) {
  auto w = open(message({"petra@neu-gmbh.de"}));
  w.handler->drafts["petra@neu-gmbh.de"] = ContactDraft{true, "Petra", "Neu", "Neu GmbH", false};
  SendResult result;
  // `send` is of no use here because it pumps the loop before it returns, and the draft has to
  // change between Mail's question and the first turn of the loop.
  w.handler->allowMessageSendForSession(w.session, [&](std::exception_ptr e) {
    ++result.calls;
    result.error = e;
  });
  // The filing works on the drafts as they were at the call. If it read them later, Petra would
  // not be created and the sentence would report nothing filed.
  w.handler->drafts["petra@neu-gmbh.de"].create = false;  // too late for this filing
  ASSERT_TRUE(loop.runUntil([&] { return result.calls > 0; }));
  const auto contacts = service->contacts();
  EXPECT_EQ(contacts.back()["firma"], "Neu GmbH");
  EXPECT_EQ(defaults().string(kLastResult),
            "\u201EAngebot\u201C abgelegt bei: Petra Neu (neu angelegt: Petra Neu)");
}

}  // namespace
