// Creating contacts and posting comments against the stand-in: the bodies
// with their members present and absent, the answers' shapes, the time
// stamp, and the errors of the shared send path.
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/service/ServiceTestSupport.h"

namespace velkor::testing {
namespace {

using nlohmann::json;

NewContact draft(std::string first, std::string last, std::string company) {
  return NewContact{std::move(first), std::move(last), std::move(company)};
}

class ContactAndCommentTest : public ServiceTest {
 protected:
  // The base set-up has to run first, since the seeding uses what it prepares. Contact 7 is the
  // target of the comments below, and a newly created contact is expected to follow it as number
  // 8.
  void SetUp() override {
    ServiceTest::SetUp();
    seedContacts(json::array({json{{"id", 7}, {"vorname", "Max"}, {"name", "Muster"}, {"mail", "max@example.de"}}}));
  }
};

TEST_F(ContactAndCommentTest, ContactBodyCarriesOnlyTheNonEmptyTexts) {
  struct Case {
    const char* name;
    NewContact draft;
    json body;
    const char* fullName;  // as the stand-in names the new record
  };
  // Empty texts must be missing from the body, not sent as "". Only emptiness counts, not
  // blankness: the single space in the last row is neither trimmed nor dropped.
  const Case cases[] = {
      {"names and company", draft("Nina", "Neu", "Neu GmbH"),
       {{"mail", "Nina.Neu@firma.de"}, {"isfirma", false}, {"vorname", "Nina"}, {"name", "Neu"}, {"firma", "Neu GmbH"}},
       "Nina Neu"},
      {"only a company", draft("", "", "Neu GmbH"),
       {{"mail", "Nina.Neu@firma.de"}, {"isfirma", false}, {"firma", "Neu GmbH"}}, "Neu GmbH"},
      {"nothing but the address", draft("", "", ""), {{"mail", "Nina.Neu@firma.de"}, {"isfirma", false}}, ""},
      {"a first name of one space is sent as it is", draft(" ", "", ""),
       {{"mail", "Nina.Neu@firma.de"}, {"isfirma", false}, {"vorname", " "}}, " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case expects the new id to be 8 and exactly one recorded request, so contacts and
    // requests of the previous case must be gone.
    service.reset();
    VelkorContact contact = api.createContact("Nina.Neu@firma.de", c.draft);
    EXPECT_EQ(contact, (VelkorContact{8, c.fullName}));
    auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/contacts");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-anna");
    EXPECT_EQ(requests[0].header("X-Tenant"), "acme");
    EXPECT_EQ(requests[0].json(), c.body);
    EXPECT_TRUE(requests[0].json()["isfirma"].is_boolean());
  }
}

TEST_F(ContactAndCommentTest, ContactAnswerNeedsDataWithANumericId) {
  struct Case {
    const char* body;
    std::optional<VelkorContact> contact;  // nothing: invalidResponse
  };
  // The name comes from full_name if present, otherwise from vorname and name, without a trailing
  // space when one is empty ("Vor"), and is "Kontakt" when there is nothing to use. The id must be
  // a JSON number with a whole value: 43.0 is taken as 43, while 44.5 and the text "44" are
  // refused.
  const Case cases[] = {
      {R"({"data":{"id":41,"full_name":"Voller Name","vorname":"V","name":"N"}})", VelkorContact{41, "Voller Name"}},
      {R"({"data":{"id":42,"vorname":"Vor","name":""}})", VelkorContact{42, "Vor"}},
      {R"({"data":{"id":43.0}})", VelkorContact{43, "Kontakt"}},
      {R"({"data":{"id":"44","full_name":"Text-Id"}})", std::nullopt},
      {R"({"data":{"id":44.5}})", std::nullopt},
      {R"({"data":{"full_name":"Ohne Id"}})", std::nullopt},
      {R"({"data":[{"id":45}]})", std::nullopt},
      {R"({"id":46})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(not json)", std::nullopt},
      {R"()", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    service.forceStatus("/v1/contacts", 201, 1, c.body, "POST");
    if (c.contact) {
      EXPECT_EQ(api.createContact("neu@firma.de", draft("", "", "")), *c.contact);
    } else {
      std::string message;
      EXPECT_EQ(errorOf([&] { (void)api.createContact("neu@firma.de", draft("", "", "")); }, &message),
                VelkorError::Code::invalidResponse);
      EXPECT_EQ(message, "Unerwartete Antwort von Velkor.");
    }
  }
}

TEST_F(ContactAndCommentTest, CommentBodyHasTheFiveMembers) {
  const std::string text = "<p>Hallo &amp; \"Grüße\"</p>\n<p>Zeile 2</p>";
  api.createComment(7, text);

  auto requests = sent();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/comments");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-anna");
  EXPECT_EQ(requests[0].header("X-Tenant"), "acme");
  json body = requests[0].json();
  // Together with the five members checked below, the size proves that nothing else is sent.
  EXPECT_EQ(body.size(), 5u) << body.dump();
  // The JSON library treats 7 and 7.0 as equal, so the comparison alone would let a floating-point
  // id through; the type is checked separately here and for kss_visible.
  EXPECT_TRUE(body["customer_id"].is_number_integer());
  EXPECT_EQ(body["customer_id"], 7);
  EXPECT_EQ(body["comment"], text);
  EXPECT_TRUE(body["is_private"].is_boolean());
  EXPECT_EQ(body["is_private"], false);
  EXPECT_TRUE(body["kss_visible"].is_number_integer());
  EXPECT_EQ(body["kss_visible"], 0);
  // regex_match must cover the whole text, so a "T" separator, fractions of a second or a zone
  // suffix would fail.
  EXPECT_TRUE(std::regex_match(body["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << body["time"];
  EXPECT_EQ(service.comments().at(0)["comment"], text);
}

// The answer's body is not read: whatever it holds, a success status means
// the comment is posted.
TEST_F(ContactAndCommentTest, EverySuccessAnswerIsASuccessWhateverItsBody) {
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  // The last row's filler alone is 67,108,864 + 16 characters, so the answer exceeds 64 MiB before
  // the JSON around it is counted.
  const Case cases[] = {
      {"the created comment", 201, R"({"data":{"id":99}})"},
      {"an empty object", 201, R"({})"},
      {"no JSON", 201, R"(kein JSON)"},
      {"no body", 204, ""},
      // The service echoes the posted comment; a large mail's comment makes
      // an answer beyond what the client would keep of a body.
      {"an echo over 64 MiB", 201,
       R"({"data":{"id":100,"comment":")" + std::string((std::size_t{64} << 20) + 16, 'x') + R"("}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.forceStatus("/v1/comments", c.status, 1, c.body);
    EXPECT_NO_THROW(api.createComment(7, "<p>x</p>"));
  }
}

TEST_F(ContactAndCommentTest, SendPathErrors) {
  service.expireTokens();
  std::string message;
  EXPECT_EQ(errorOf([&] { (void)api.createComment(7, "<p>x</p>"); }, &message), VelkorError::Code::sessionExpired);
  EXPECT_EQ(message, "Die Velkor-Anmeldung ist abgelaufen. Bitte neu anmelden.");
  EXPECT_EQ(errorOf([&] { (void)api.createContact("a@b.de", draft("A", "", "")); }), VelkorError::Code::sessionExpired);

  // The reset also ends the expired state; otherwise the next call would report sessionExpired
  // again instead of the forced 500.
  service.reset();
  service.forceStatus("/v1/comments", 500);
  EXPECT_EQ(errorOf([&] { (void)api.createComment(7, "<p>x</p>"); }, &message), VelkorError::Code::http);
  EXPECT_EQ(message, "Velkor antwortet mit Fehler 500.");
  EXPECT_EQ(errorOf([&] { (void)api.createComment(12345, "<p>x</p>"); }), VelkorError::Code::http)
      << "the stand-in's 404 for an unknown contact";

  Keychain::deleteSession();
  // Clearing the earlier requests and comments lets the empty checks at the end prove that a call
  // without a session fails before anything is sent.
  service.reset();
  EXPECT_EQ(errorOf([&] { (void)api.createComment(7, "<p>x</p>"); }), VelkorError::Code::notSignedIn);
  EXPECT_EQ(errorOf([&] { (void)api.createContact("a@b.de", draft("A", "", "")); }), VelkorError::Code::notSignedIn);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(service.comments().empty());
}

TEST_F(ContactAndCommentTest, CommentThatJSONCannotCarryIsNotSent) {
  // C3 announces a second byte but "<" follows, so the text is not valid UTF-8 and the JSON
  // library throws while writing the body. The exception reaches the caller as it is, not as a
  // VelkorError.
  EXPECT_THROW(api.createComment(7, "<p>\xc3</p>"), nlohmann::json::type_error);
  EXPECT_TRUE(sent().empty());
}

// The time stamp uses the 24-hour clock in the system's time zone: with the
// zone chosen so that it is 21 o'clock now, the hour reads 21 (or 22 when the
// hour turns over meanwhile), never 9 with a day-period mark.
TEST(CommentTime, IsLocalTimeOnTheTwentyFourHourClock) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Finds the shift from UTC that makes it 21 o'clock; adding 24 keeps the remainder from going
  // negative at 22 and 23 UTC. At 10 UTC the result is 11, giving "VLK-11". At 3 UTC it is 18,
  // which becomes -6 and gives "VLK+6", 21 o'clock on the day before.
  int offset = (21 - utc.tm_hour + 24) % 24;
  if (offset > 12) offset -= 24;
  // POSIX zones count west of Greenwich as positive.
  std::string zone = "VLK" + std::string(offset > 0 ? "-" : "+") + std::to_string(std::abs(offset));
  ASSERT_EQ(setenv("TZ", zone.c_str(), 1), 0);
  // The C library must take over the new TZ value before the comment is posted, because
  // localtime_r is not obliged to reread the environment.
  tzset();

  standin::VelkorStandin service;
  service.loadSeed(seedWith(json::array({json{{"id", 7}, {"mail", "max@example.de"}}})).dump());
  ASSERT_TRUE(Keychain::saveSession(kAnna));
  VelkorAPI api(service.baseURL());
  api.createComment(7, "<p>x</p>");
  Keychain::deleteSession();

  std::string time = service.requests().at(0).json()["time"];
  // The date is derived from the moment taken at the start, in the chosen zone. It still holds if
  // the hour turns over meanwhile, since 21 to 22 o'clock does not cross midnight.
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  EXPECT_THAT(time, ::testing::AnyOf(::testing::StartsWith(std::string(date) + " 21:"),
                                     ::testing::StartsWith(std::string(date) + " 22:")));
  // The zone applies to the whole process, so it is dropped again before other tests run.
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace velkor::testing
