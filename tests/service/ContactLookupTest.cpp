// The contact lookup against the stand-in: what it asks for, which records
// it takes, and how the list answers and failing statuses come out.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/service/ServiceTestSupport.h"

namespace velkor::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<std::int64_t> ids(const std::vector<VelkorContact>& contacts) {
  std::vector<std::int64_t> out;
  for (const auto& contact : contacts) out.push_back(contact.id);
  return out;
}

using ContactLookupTest = ServiceTest;

TEST_F(ContactLookupTest, AsksEachFieldInTurnWithTheAddressInLowerCase) {
  // A tagged address in capitals: lower-cased, and its "+" must not arrive as a space.
  EXPECT_TRUE(api.contactsForAddress("Max+Tag@Example.DE").empty());

  auto requests = sent();
  // Nothing matches this address, so no field ends the lookup early and all three requests can be
  // inspected.
  ASSERT_EQ(requests.size(), 3u);
  const char* fields[] = {"mail", "mail2", "invoice_mail"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(fields[i]);
    const auto& request = requests[i];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/v1/contacts");
    std::string filter = std::string("filter[") + fields[i] + "]";
    // ElementsAre fixes the order and the number of parameters as well as their values, so an
    // additional parameter would fail here.
    EXPECT_THAT(request.params, ElementsAre(std::pair{filter, std::string("max+tag@example.de")},
                                            std::pair{std::string("per_page"), std::string("100")},
                                            std::pair{std::string("skip_total"), std::string("1")}));
    // The decoded parameters cannot show how the address was escaped, so the raw query is checked
    // too. A bare "+" in a query is commonly read as a space; it has to travel as %2B, while "@"
    // may stay as it is.
    EXPECT_NE(request.query.find("max%2Btag@example.de"), std::string::npos) << request.query;
    EXPECT_EQ(request.query.find('+'), std::string::npos) << request.query;
    EXPECT_NE(request.query.find(std::string("filter%5B") + fields[i] + "%5D="), std::string::npos) << request.query;
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-anna");
    EXPECT_EQ(request.header("X-Tenant"), "acme");
    EXPECT_TRUE(request.body.empty());
  }
}

TEST_F(ContactLookupTest, TakesOnlyExactLiveMatchesOfOneField) {
  struct Case {
    const char* name;
    json contacts;
    std::vector<std::int64_t> ids;
    // One request means a match in mail and two a match in mail2; three mean either a match in
    // invoice_mail or none at all.
    std::size_t requests;
  };
  // update overwrites members that exist and adds the others, so the same helper can mark a record
  // as deleted or replace its numeric id with "7". The record is taken by value, which leaves the
  // argument untouched.
  auto with = [](json record, const json& extra) {
    record.update(extra);
    return record;
  };
  auto mail = [](std::int64_t id, json value) {
    return json{{"id", id}, {"vorname", "Max"}, {"name", "Muster"}, {"mail", std::move(value)}};
  };
  // The service may answer with more than was asked for, so the client's own checks decide. Spaces
  // and tabs around an address are ignored, but a line break is not. A record counts as deleted
  // when del is true or 1, or when deleted_at is anything but null, even empty text. Ids follow
  // the rule for created contacts: 9.0 is taken as 9, while 9.5 and "7" drop the record.
  const Case cases[] = {
      {"case and surrounding spaces and tabs differ", json::array({mail(7, " \tMAX@Example.de  ")}), {7}, 1},
      {"a line break is not trimmed", json::array({mail(7, "max@example.de\n")}), {}, 3},
      {"containing the address is no match", json::array({mail(7, "xmax@example.de.invalid")}), {}, 3},
      {"deleted: del true", json::array({with(mail(7, "max@example.de"), {{"del", true}}), mail(8, "max@example.de")}), {8}, 1},
      {"deleted: del 1", json::array({with(mail(7, "max@example.de"), {{"del", 1}})}), {}, 3},
      {"not deleted: del false and 0", json::array({with(mail(7, "max@example.de"), {{"del", false}}), with(mail(8, "max@example.de"), {{"del", 0}})}), {7, 8}, 1},
      {"del 2 is not a boolean", json::array({with(mail(7, "max@example.de"), {{"del", 2}})}), {7}, 1},
      {"deleted_at a date", json::array({with(mail(7, "max@example.de"), {{"deleted_at", "2024-03-01 10:00:00"}})}), {}, 3},
      {"deleted_at empty text", json::array({with(mail(7, "max@example.de"), {{"deleted_at", ""}})}), {}, 3},
      {"deleted_at null", json::array({with(mail(7, "max@example.de"), {{"deleted_at", nullptr}})}), {7}, 1},
      {"id as text of digits", json::array({with(mail(7, "max@example.de"), {{"id", "7"}})}), {}, 3},
      {"id missing", json::array({json{{"mail", "max@example.de"}}}), {}, 3},
      {"id as a whole floating-point number", json::array({with(mail(7, "max@example.de"), {{"id", 9.0}})}), {9}, 1},
      {"id with a fraction", json::array({with(mail(7, "max@example.de"), {{"id", 9.5}})}), {}, 3},
      {"sorted by id", json::array({mail(30, "max@example.de"), mail(7, "max@example.de"), mail(12, "max@example.de")}), {7, 12, 30}, 1},
      {"found in mail2", json::array({json{{"id", 5}, {"mail", "other@example.de"}, {"mail2", "Max@Example.de"}}}), {5}, 2},
      {"found in invoice_mail", json::array({json{{"id", 5}, {"mail", ""}, {"mail2", ""}, {"invoice_mail", "max@example.de"}}}), {5}, 3},
      {"a match in mail ends the lookup",
       json::array({mail(7, "max@example.de"), json{{"id", 8}, {"mail", "x@example.de"}, {"mail2", "max@example.de"}}}),
       {7},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seedContacts(c.contacts);
    // ElementsAreArray compares positions too, so this also proves the ascending order by id.
    EXPECT_THAT(ids(api.contactsForAddress("max@example.de")), ElementsAreArray(c.ids));
    EXPECT_EQ(sent().size(), c.requests);
  }
}

TEST_F(ContactLookupTest, LaterRecordWithTheSameIdWins) {
  // The loose filter can answer the same contact twice; the lookup keeps one.
  seedContacts(json::array({json{{"id", 4}, {"full_name", "Erste Fassung"}, {"mail", "max@example.de"}},
                            json{{"id", 4}, {"full_name", "Zweite Fassung"}, {"mail", "MAX@example.de"}}}));
  // Both addresses match once case is ignored. The later record replaces the earlier one
  // completely, so the name is the second one and the list has a single entry.
  EXPECT_THAT(api.contactsForAddress("max@example.de"), ElementsAre(VelkorContact{4, "Zweite Fassung"}));
}

TEST_F(ContactLookupTest, ListAnswersOfAnotherShapeMeanNoContacts) {
  // One element that is not an object spoils the whole list: the sixth body yields nothing
  // although its first record would match. Such answers count as empty, not as errors, so the
  // lookup still goes on through all three fields.
  const char* bodies[] = {
      R"({})", R"({"data":{"id":1}})", R"({"data":"x"})", R"({"data":null})", R"([{"id":1}])",
      R"({"data":[{"id":1,"mail":"max@example.de"}, 5]})", R"("data")",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    service.reset();
    service.forceStatus("/v1/contacts", 200, {}, body);
    EXPECT_TRUE(api.contactsForAddress("max@example.de").empty());
    EXPECT_EQ(sent().size(), 3u);
  }
}

TEST_F(ContactLookupTest, AnswerThatIsNotJSONFailsWithTheParserError) {
  seedContacts(json::array({json{{"id", 7}, {"mail", "max@example.de"}}}));
  service.invalidJSON("/v1/contacts");
  // The parser's exception passes through unchanged here, whereas createContact turns a body that
  // is not JSON into invalidResponse.
  EXPECT_THROW((void)api.contactsForAddress("max@example.de"), nlohmann::json::parse_error);
}

TEST_F(ContactLookupTest, FailingStatusesBecomeErrors) {
  struct Case {
    int status;
    VelkorError::Code code;
    const char* message;
  };
  // Only 401 is reported as an expired session; the other statuses share one code and differ by
  // the number in the message. The 302 row shows that a redirect is an error like the rest and is
  // not followed.
  const Case cases[] = {
      {401, VelkorError::Code::sessionExpired, "Die Velkor-Anmeldung ist abgelaufen. Bitte neu anmelden."},
      {500, VelkorError::Code::http, "Velkor antwortet mit Fehler 500."},
      {403, VelkorError::Code::http, "Velkor antwortet mit Fehler 403."},
      {302, VelkorError::Code::http, "Velkor antwortet mit Fehler 302."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    service.reset();
    // The body is a well-formed empty list, so the failure can come only from the status.
    service.forceStatus("/v1/contacts", c.status, {}, R"({"data":[]})");
    std::string message;
    EXPECT_EQ(errorOf([&] { (void)api.contactsForAddress("max@example.de"); }, &message), c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(sent().size(), 1u) << "the lookup stops at the first failure";
  }
}

TEST_F(ContactLookupTest, FailureInALaterFieldDropsEverything) {
  // The seeded address merely contains the one looked up, so it could not end the lookup at mail.
  // The first request gets the empty list and the second the 503; invoice_mail is then never
  // asked.
  seedContacts(json::array({json{{"id", 7}, {"mail", "max@example.de.invalid"}}}));
  // The fault added last answers first.
  service.forceStatus("/v1/contacts", 503, 1);
  service.forceStatus("/v1/contacts", 200, 1, R"({"data":[]})");
  EXPECT_EQ(errorOf([&] { (void)api.contactsForAddress("max@example.de"); }), VelkorError::Code::http);
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(ContactLookupTest, ExpiredTokenAndNoSessionAreToldApart) {
  service.expireTokens();
  EXPECT_EQ(errorOf([&] { (void)api.contactsForAddress("max@example.de"); }), VelkorError::Code::sessionExpired);
  // An expired token is noticed only through the service's answer, so one request does go out,
  // unlike in the second half of this test.
  ASSERT_EQ(sent().size(), 1u);

  Keychain::deleteSession();
  // Removes the request made with the expired token, so that the empty check below speaks only for
  // the lookup without a session.
  service.clearRequests();
  EXPECT_EQ(errorOf([&] { (void)api.contactsForAddress("max@example.de"); }), VelkorError::Code::notSignedIn);
  EXPECT_TRUE(sent().empty()) << "nothing is sent without a session";
}

TEST_F(ContactLookupTest, ReadsTheSessionAfreshForEachRequest) {
  seedContacts(json::array({json{{"id", 7}, {"mail", "max@example.de"}}}));
  // The client already exists when the stored session is replaced. Seeing the new token in the
  // next request proves that it does not hold on to the session it started with.
  ASSERT_TRUE(Keychain::saveSession({"tok-bert", "acme", "bert@example.de"}));
  EXPECT_THAT(ids(api.contactsForAddress("max@example.de")), ElementsAre(7));
  EXPECT_EQ(sent().back().header("Authorization"), "Bearer tok-bert");
}

}  // namespace
}  // namespace velkor::testing
