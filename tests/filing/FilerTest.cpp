// The Filer against the stand-in service over loopback HTTP: the cache, the
// filing of a message, and what went over the wire.
#include <gtest/gtest.h>

#include <algorithm>

#include "filing/Filer.h"
#include "platform/mailkit/MEMessage.h"
#include "service/Keychain.h"
#include "service/VelkorAPI.h"
#include "service/VelkorError.h"
#include "standins/velkor/VelkorStandin.h"

using platform::mailkit::makeAddress;
using platform::mailkit::MEMessage;
using velkor::ContactDraft;
using velkor::ContactDrafts;
using velkor::Filer;
using velkor::VelkorContact;

namespace {

constexpr const char* kSeed = R"json({
  "accounts": [{"email": "anna@velkor.de", "password": "geheim", "tenant": "t1", "token": "tok-anna"}],
  "contacts": [
    {"tenant": "t1", "id": 30, "vorname": "Hans", "name": "Müller", "mail": "hans@kunde.de"},
    {"tenant": "t1", "id": 7, "full_name": "Hans Müller (privat)", "mail": "HANS@kunde.de "},
    {"tenant": "t1", "id": 12, "firma": "Kunde GmbH", "mail": "info@kunde.de", "mail2": "hans.m@kunde.de"},
    {"tenant": "t1", "id": 40, "vorname": "Eva", "name": "Lang", "mail": "eva@lang.de"}
  ]
})json";

class FilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.loadSeed(kSeed);
    // Token and tenant must agree with the account in the seed, or the service would not accept
    // the requests. A failure here is fatal, so the test body does not run.
    ASSERT_TRUE(velkor::Keychain::saveSession({"tok-anna", "t1", "anna@velkor.de"}));
  }

  std::size_t requestsTo(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& request : service.requests()) n += request.method == method && request.path == path;
    return n;
  }

  // Recipients are given as raw strings, so a test can vary case and display name and still mean
  // the same address.
  static MEMessage message(std::vector<std::string> to, std::vector<std::string> cc = {}) {
    MEMessage m;
    m.fromAddress = makeAddress("Anna Berg <anna@velkor.de>", "anna@velkor.de");
    for (auto& raw : to) m.toAddresses.push_back(makeAddress(raw));
    for (auto& raw : cc) m.ccAddresses.push_back(makeAddress(raw));
    m.subject = "Angebot";
    m.rawData = "Subject: Angebot\r\n\r\nHallo\r\n";
    return m;
  }

  static std::vector<std::int64_t> ids(const std::vector<VelkorContact>& contacts) {
    std::vector<std::int64_t> out;
    for (const auto& c : contacts) out.push_back(c.id);
    return out;
  }

  // The order of these three matters: the API takes its address from the running service, and the
  // filer works through the API. They are destroyed in reverse, so the service outlives both.
  standin::VelkorStandin service;
  velkor::VelkorAPI api{service.baseURL()};
  Filer filer{api};
};

TEST_F(FilerTest, OneLookupPerAddressBetweenTwoEmptyings) {
  EXPECT_EQ(ids(filer.contactsFor("hans@kunde.de")), (std::vector<std::int64_t>{7, 30}));
  EXPECT_EQ(ids(filer.contactsFor("hans@kunde.de")), (std::vector<std::int64_t>{7, 30}));
  EXPECT_TRUE(filer.contactsFor("niemand@nirgends.de").empty());
  const auto afterFirst = service.requests().size();
  EXPECT_TRUE(filer.contactsFor("niemand@nirgends.de").empty());  // an empty answer is cached too
  EXPECT_EQ(service.requests().size(), afterFirst);
  // A lookup asks one mail field after another and stops at the first that matches: hans@ is found
  // with one request, while niemand@ needs all three. The repeated calls add nothing, so the total
  // is 4.
  EXPECT_EQ(requestsTo("GET", "/v1/contacts"), 1u + 3u);  // one field for hans, all three for niemand

  filer.clearCache();
  (void)filer.contactsFor("hans@kunde.de");
  // Four requests came before the emptying; the fifth shows that hans@ is asked for again.
  EXPECT_EQ(requestsTo("GET", "/v1/contacts"), 5u);
}

TEST_F(FilerTest, AFailedLookupIsNotCached) {
  // The error is forced for one request, so the next lookup gets a normal answer.
  service.forceStatus("/v1/contacts", 500, 1);
  try {
    (void)filer.contactsFor("eva@lang.de");
    FAIL() << "expected the lookup to fail";
  } catch (const velkor::VelkorError& error) {
    EXPECT_STREQ(error.what(), "Velkor antwortet mit Fehler 500.");
  }
  EXPECT_EQ(ids(filer.contactsFor("eva@lang.de")), (std::vector<std::int64_t>{40}));
  // The error ended the first lookup after one request, without trying the other fields; the
  // second lookup found Eva with one more.
  EXPECT_EQ(requestsTo("GET", "/v1/contacts"), 2u);
}

TEST_F(FilerTest, FilesOnceAtEachDistinctContactInFirstMetOrder) {
  // hans@ matches 7 and 30; hans.m@ is contact 12 through mail2; eva twice.
  const auto m = message({"Eva <eva@lang.de>", "hans@kunde.de"}, {"hans.m@kunde.de", "EVA@lang.de"});
  const auto outcome = filer.file(m, {});
  // To comes before Cc, and an address with several contacts gives them by rising id. Eva is met
  // first, then 7 and 30, then 12; her second mention in capitals adds nothing.
  EXPECT_EQ(ids(outcome.filed), (std::vector<std::int64_t>{40, 7, 30, 12}));
  EXPECT_TRUE(outcome.created.empty());
  EXPECT_TRUE(outcome.unknown.empty());

  const auto comments = service.comments();
  ASSERT_EQ(comments.size(), 4u);
  const std::string text = Filer::commentText(m);
  for (std::size_t i = 0; i < comments.size(); ++i) {
    EXPECT_EQ(comments[i]["customer_id"], ids(outcome.filed)[i]);
    EXPECT_EQ(comments[i]["comment"], text);
  }
  // The repeated address was answered from the cache.
  EXPECT_EQ(requestsTo("GET", "/v1/contacts"), 1u + 1u + 2u);
}

TEST_F(FilerTest, CreatesMarkedContactsOnceAndCachesThem) {
  ContactDrafts drafts;
  drafts["neu@firma.de"] = {true, "Neu", "Kunde", "Firma", false};
  drafts["aus@firma.de"] = {false, "Aus", "", "", false};
  const auto m = message({"neu@firma.de", "aus@firma.de"}, {"Neu Kunde <NEU@firma.de>", "aus@firma.de"});
  const auto outcome = filer.file(m, drafts);

  ASSERT_EQ(outcome.created.size(), 1u);
  EXPECT_EQ(outcome.filed, outcome.created);
  // Unlike the filed contacts, addresses left out are not reduced to distinct ones: the address
  // appears in To and Cc and is reported twice.
  EXPECT_EQ(outcome.unknown, (std::vector<std::string>{"aus@firma.de", "aus@firma.de"}));
  EXPECT_EQ(requestsTo("POST", "/v1/contacts"), 1u);
  EXPECT_EQ(requestsTo("POST", "/v1/comments"), 1u);

  // One copy of the request log is kept, because the begin and end of the search must belong to
  // the same container.
  const auto created = service.requests();
  const auto body = std::find_if(created.begin(), created.end(), [](const auto& r) {
                      return r.method == "POST" && r.path == "/v1/contacts";
                    })->json();
  // The whole body is compared, so a missing or additional field fails; the order of the keys does
  // not matter.
  EXPECT_EQ(body, (nlohmann::json{{"mail", "neu@firma.de"}, {"isfirma", false}, {"vorname", "Neu"},
                                  {"name", "Kunde"}, {"firma", "Firma"}}));

  // The created contact entered the cache: no lookup for it now.
  const auto before = service.requests().size();
  EXPECT_EQ(filer.contactsFor("neu@firma.de"), outcome.created);
  EXPECT_EQ(service.requests().size(), before);
}

TEST_F(FilerTest, ACachedEmptyAnswerWithAMarkedProposalOnlyCreates) {
  EXPECT_TRUE(filer.contactsFor("neu@firma.de").empty());
  // The lookup above is dropped from the log, so the counts below belong to the filing alone. The
  // cached empty answer must spare a new lookup but must not prevent the creation.
  service.clearRequests();
  ContactDrafts drafts;
  drafts["neu@firma.de"] = {true, "", "", "Firma", false};
  const auto outcome = filer.file(message({"neu@firma.de"}), drafts);
  EXPECT_EQ(outcome.created.size(), 1u);
  EXPECT_EQ(requestsTo("GET", "/v1/contacts"), 0u);
  EXPECT_EQ(requestsTo("POST", "/v1/contacts"), 1u);
  EXPECT_EQ(requestsTo("POST", "/v1/comments"), 1u);
}

TEST_F(FilerTest, DraftsMadeByTheRuleWhenNoneIsStored) {
  // A colleague's constructed draft is not marked; a stranger's is.
  const auto m = message({"kollege@velkor.de", "Petra Neumann <petra@neu-gmbh.de>"});
  // With no stored drafts, both proposals come from the address rule: velkor.de is the user's own
  // domain, so the colleague starts unmarked and is left out.
  const auto outcome = filer.file(m, {});
  EXPECT_EQ(outcome.unknown, (std::vector<std::string>{"kollege@velkor.de"}));
  ASSERT_EQ(outcome.created.size(), 1u);
  EXPECT_EQ(outcome.created[0].fullName, "Petra Neumann");
}

TEST_F(FilerTest, NothingToFileBuildsNoCommentAndPostsNothing) {
  ContactDrafts drafts;
  drafts["x@y.de"] = {false, "", "", "", false};
  const auto outcome = filer.file(message({"x@y.de", "Ohne Adresse"}), drafts);
  EXPECT_TRUE(outcome.filed.empty());
  // "Ohne Adresse" has neither brackets nor an @, so it yields no plain address and is passed over
  // without being reported as unknown.
  EXPECT_EQ(outcome.unknown, (std::vector<std::string>{"x@y.de"}));
  EXPECT_EQ(requestsTo("POST", "/v1/comments"), 0u);
}

TEST_F(FilerTest, AFailedPostEndsTheFilingAndKeepsWhatWasDone) {
  // Posts go to 40, 7, 30. The cache still knows contact 7 when the service
  // no longer does, so the second post fails.
  (void)filer.contactsFor("eva@lang.de");
  (void)filer.contactsFor("hans@kunde.de");
  auto seed = nlohmann::json::parse(kSeed);
  auto& contacts = seed["contacts"];
  contacts.erase(std::remove_if(contacts.begin(), contacts.end(), [](const auto& c) { return c["id"] == 7; }),
                 contacts.end());
  // Reloading changes the service but not the filer's cache, which still offers 7. The account
  // stays in the seed, so the refusal is a 404 for the contact and not an expired session.
  service.loadSeed(seed.dump());

  const auto m = message({"eva@lang.de", "hans@kunde.de"});
  try {
    (void)filer.file(m, {});
    FAIL() << "expected the filing to fail";
  } catch (const velkor::VelkorError& error) {
    EXPECT_EQ(error.code(), velkor::VelkorError::Code::http);
    EXPECT_EQ(error.status(), 404);
  }
  // Two posts went out: 40 was accepted and 7 refused. Contact 30 was never tried, and the comment
  // at 40 is not taken back.
  EXPECT_EQ(requestsTo("POST", "/v1/comments"), 2u);
  const auto posted = service.comments();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["customer_id"], 40);
}

TEST_F(FilerTest, AnExpiredSessionSurfacesAsItsError) {
  // The cache is empty here, so the lookup is the first request to meet the expired token. Its
  // error must leave the filing with its code intact, since the sentence shown to the user depends
  // on that code.
  service.expireTokens();
  try {
    (void)filer.file(message({"eva@lang.de"}), {});
    FAIL() << "expected sessionExpired";
  } catch (const velkor::VelkorError& error) {
    EXPECT_EQ(error.code(), velkor::VelkorError::Code::sessionExpired);
  }
}

TEST_F(FilerTest, KnownRecipientsCostOnePostEachOverOneConnection) {
  (void)filer.contactsFor("eva@lang.de");
  (void)filer.contactsFor("hans@kunde.de");
  service.clearRequests();
  const auto connectionsBefore = service.connectionCount();
  const auto outcome = filer.file(message({"eva@lang.de", "hans@kunde.de"}), {});
  // Two addresses give three contacts, 40, 7 and 30, and therefore three posts. With the lookups
  // cached beforehand, no other request may appear.
  EXPECT_EQ(outcome.filed.size(), 3u);
  const auto sent = service.requests();
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& request : sent) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/comments");
    EXPECT_EQ(request.connection, sent.front().connection);
  }
  // The posts reuse the connection already opened by the lookups; an unchanged count shows that
  // none was added.
  EXPECT_EQ(service.connectionCount(), connectionsBefore);
}

}  // namespace
