// The stand-in service's own behaviour where the client's tests do not show
// it: sign-in rules, the loose filter and tenants, paging, the faults, the
// recording, shutdown with a delayed request, and what the control
// endpoints reveal.
#include "standins/velkor/VelkorStandin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using standin::VelkorStandin;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// TEST_DATA_DIR must expand to a string literal, since the path is joined by placing two literals
// side by side. The seed holds four contacts: 7, 8 and 9 belong to tenant "acme", 10 to "other".
const char* const kSeedFile = TEST_DATA_DIR "/standins/seed-two-tenants.json";

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// Status 0 means that no HTTP answer came at all, for example because the connection was cut. A
// body that is not JSON shows up as a discarded value.
struct Answer {
  int status = 0;
  json body;
};

class StandinTest : public testing::Test {
 protected:
  void SetUp() override { service.loadSeedFile(kSeedFile); }

  // Every call makes a new client and with it a new connection. Tests that count connections or
  // need one kept open must hold on to the returned client.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", service.port());
    c.set_keep_alive(true);
    c.set_read_timeout(20, 0);
    return c;
  }

  Answer signIn(const json& body) {
    auto res = client().Post("/v1/auth/user", body.dump(), "application/json");
    if (!res) return {};
    // With `false` as last argument the parser returns a discarded value instead of throwing, so a
    // test can still check the status of an answer with a broken body.
    return {res->status, json::parse(res->body, nullptr, false)};
  }

  // `target` is sent with its query as given, so the caller decides about percent-encoding. The
  // defaults are a matching pair; for another account both token and tenant must be passed, as in
  // "tok-olga" with "other".
  Answer get(const std::string& target, const std::string& token = "tok-anna", const std::string& tenant = "acme") {
    httplib::Headers headers{{"Authorization", "Bearer " + token}, {"X-Tenant", tenant}};
    auto res = client().Get(target.c_str(), headers);
    if (!res) return {};
    return {res->status, json::parse(res->body, nullptr, false)};
  }

  Answer post(const std::string& path, const json& body, const std::string& token = "tok-anna") {
    // The tenant is fixed here, so passing a token of another tenant's account leads to a refusal.
    httplib::Headers headers{{"Authorization", "Bearer " + token}, {"X-Tenant", "acme"}};
    auto res = client().Post(path.c_str(), headers, body.dump(), "application/json");
    if (!res) return {};
    return {res->status, json::parse(res->body, nullptr, false)};
  }

  // `at` throws when "data" is missing. An error answer thus ends the test and cannot pass for an
  // empty list.
  static std::vector<std::int64_t> ids(const Answer& answer) {
    std::vector<std::int64_t> out;
    for (const auto& record : answer.body.at("data")) out.push_back(record.at("id").get<std::int64_t>());
    return out;
  }

  VelkorStandin service;
};

TEST_F(StandinTest, SignInFollowsTheAccountsRules) {
  struct Case {
    const char* name;
    json body;
    int status;
  };
  // The order of the rows matters: "recovery code" uses up rec-aaaa-bbbb, and the row after it
  // expects the same code to be refused. The last row shows that the two kinds of code are not
  // interchangeable, as a valid 123456 fails under the recovery key.
  const Case cases[] = {
      {"password account", {{"email", "anna@example.de"}, {"password", "geheim"}, {"device_name", "apple-mail"}}, 200},
      {"e-mail compared without case", {{"email", "Anna@Example.DE"}, {"password", "geheim"}, {"device_name", "d"}}, 200},
      {"wrong password", {{"email", "anna@example.de"}, {"password", "Geheim"}, {"device_name", "d"}}, 401},
      {"unknown e-mail", {{"email", "nobody@example.de"}, {"password", "geheim"}, {"device_name", "d"}}, 401},
      {"no device name", {{"email", "anna@example.de"}, {"password", "geheim"}}, 422},
      {"two-factor account without code", {{"email", "bert@example.de"}, {"password", "pw-bert"}, {"device_name", "d"}}, 400},
      {"wrong code", {{"email", "bert@example.de"}, {"password", "pw-bert"}, {"device_name", "d"}, {"code", "654321"}}, 400},
      {"right code", {{"email", "bert@example.de"}, {"password", "pw-bert"}, {"device_name", "d"}, {"code", "123456"}}, 200},
      {"recovery code", {{"email", "bert@example.de"}, {"password", "pw-bert"}, {"device_name", "d"}, {"recovery_code", "rec-aaaa-bbbb"}}, 200},
      {"recovery code used again", {{"email", "bert@example.de"}, {"password", "pw-bert"}, {"device_name", "d"}, {"recovery_code", "rec-aaaa-bbbb"}}, 400},
      {"code under the recovery key", {{"email", "bert@example.de"}, {"password", "pw-bert"}, {"device_name", "d"}, {"recovery_code", "123456"}}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(signIn(c.body).status, c.status);
  }
  // The table checks the status only, so one more sign-in looks at the fields of the answer.
  Answer ok = signIn({{"email", "bert@example.de"}, {"password", "pw-bert"}, {"device_name", "d"}, {"code", "123456"}});
  EXPECT_EQ(ok.body["data"]["api_token"], "tok-bert");
  EXPECT_EQ(ok.body["data"]["tenant_identifier"], "acme");
  EXPECT_EQ(ok.body["data"]["user"]["email"], "bert@example.de");

  // The recovery code was used up by the table above, so the sign-in below can succeed only if the
  // reset gives it back.
  service.reset();
  EXPECT_EQ(signIn({{"email", "bert@example.de"}, {"password", "pw-bert"}, {"device_name", "d"}, {"recovery_code", "rec-aaaa-bbbb"}}).status, 200)
      << "reset restores the used recovery codes";
}

TEST_F(StandinTest, FilterIsCaseBlindSubstringWithinTheTenant) {
  // Deleted records are answered too; telling them apart is the client's job.
  EXPECT_THAT(ids(get("/v1/contacts?filter%5Bmail%5D=max%40example.de&per_page=100")), ElementsAre(7, 9));
  // Upper case in the filter still finds the record, and the brackets may come unencoded as well
  // as in the %5B form used above.
  EXPECT_THAT(ids(get("/v1/contacts?filter[mail2]=MAX@example.de")), ElementsAre(8));
  // The same filter text finds 10 for the other tenant and not 7 or 9, so the tenant limits the
  // search.
  EXPECT_THAT(ids(get("/v1/contacts?filter[mail]=max@example.de", "tok-olga", "other")), ElementsAre(10));
  // `ElementsAre()` without arguments matches an empty list: a filter without a hit is answered
  // with no records, not with an error.
  EXPECT_THAT(ids(get("/v1/contacts?filter[invoice_mail]=max")), ElementsAre());
  EXPECT_THAT(ids(get("/v1/contacts")), ElementsAre(7, 8, 9));

  Answer raw = get("/v1/contacts?filter[mail]=info@");
  ASSERT_EQ(raw.body["data"].size(), 1u);
  EXPECT_EQ(raw.body["data"][0]["firma"], "Example GmbH");
  // "tenant" is a key of the seed that decides who sees a record; it must not appear in what a
  // client receives.
  EXPECT_FALSE(raw.body["data"][0].contains("tenant"));
}

TEST_F(StandinTest, AuthorizedEndpointsNeedTokenAndItsTenant) {
  struct Case {
    const char* name;
    httplib::Headers headers;
  };
  // Each row is sent once as a read and once as a write, so neither method can skip the check.
  const Case cases[] = {
      {"no headers", {}},
      {"token without tenant", {{"Authorization", "Bearer tok-anna"}}},
      {"tenant of another account", {{"Authorization", "Bearer tok-anna"}, {"X-Tenant", "other"}}},
      {"unknown token", {{"Authorization", "Bearer tok-nobody"}, {"X-Tenant", "acme"}}},
      {"not a bearer token", {{"Authorization", "tok-anna"}, {"X-Tenant", "acme"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = client().Get("/v1/contacts", c.headers);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 401);
    auto create = client().Post("/v1/contacts", c.headers, R"({"mail":"a@b.de"})", "application/json");
    ASSERT_TRUE(create);
    EXPECT_EQ(create->status, 401);
  }
  // Still the four seeded contacts: a refused POST has created nothing.
  EXPECT_EQ(service.contacts().size(), 4u);
}

TEST_F(StandinTest, PagesAreCappedAtOneHundred) {
  json seed = {{"accounts", {{{"email", "a@b.de"}, {"password", "p"}, {"tenant", "t"}, {"token", "k"}}}},
               {"contacts", json::array()}};
  // 150 records are more than the cap of 100, so a cap that failed would show as 150 below.
  for (int id = 1; id <= 150; ++id) {
    seed["contacts"].push_back({{"tenant", "t"}, {"id", id}, {"mail", "x" + std::to_string(id) + "@b.de"}});
  }
  service.loadSeed(seed.dump());
  EXPECT_EQ(get("/v1/contacts?per_page=500", "k", "t").body["data"].size(), 100u);
  EXPECT_EQ(get("/v1/contacts?per_page=3", "k", "t").body["data"].size(), 3u);
  // Pages count from 1: with three per page, page 2 skips ids 1 to 3 and holds 4 to 6.
  EXPECT_THAT(ids(get("/v1/contacts?per_page=3&page=2", "k", "t")), ElementsAre(4, 5, 6));
}

TEST_F(StandinTest, CreatesContactsAndStoresComments) {
  Answer created = post("/v1/contacts", {{"mail", "neu@firma.de"}, {"isfirma", false}, {"vorname", "Nina"}, {"name", "Neu"}});
  EXPECT_EQ(created.status, 201);
  // The highest id within "acme" is 9, but contact 10 of the other tenant counts too, which gives
  // 11.
  EXPECT_EQ(created.body["data"]["id"], 11) << "next after the highest id of every tenant";
  // The request has no "full_name"; the service puts it together from "vorname" and "name".
  EXPECT_EQ(created.body["data"]["full_name"], "Nina Neu");
  EXPECT_EQ(post("/v1/contacts", {{"firma", "Ohne Mail"}}).status, 422);

  Answer comment = post("/v1/comments", {{"customer_id", 11}, {"comment", "<p>Hallo</p>"}, {"time", "2026-01-02 03:04:05"},
                                         {"is_private", false}, {"kss_visible", 0}});
  EXPECT_EQ(comment.status, 201);
  EXPECT_EQ(comment.body["data"]["id"], 1);
  // Contact 10 exists but belongs to "other". For "acme" it is answered like an unknown one.
  EXPECT_EQ(post("/v1/comments", {{"customer_id", 10}, {"comment", "fremder Mandant"}}).status, 404);
  // The id must be a JSON number; the text "11" is refused although contact 11 exists by now.
  EXPECT_EQ(post("/v1/comments", {{"customer_id", "11"}, {"comment", "id als Text"}}).status, 422);

  json comments = service.comments();
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0]["comment"], "<p>Hallo</p>");
  EXPECT_EQ(comments[0]["tenant"], "acme");
  EXPECT_EQ(service.contacts().back()["mail"], "neu@firma.de");

  // Reset goes back to the seed: the comment and contact 11 are gone, which leaves four contacts.
  service.reset();
  EXPECT_TRUE(service.comments().empty());
  EXPECT_EQ(service.contacts().size(), 4u);
}

TEST_F(StandinTest, FaultsAnswerInsteadOfTheService) {
  // The fault is limited to GET and to two answers. The POST in between is served normally and
  // does not use up the count, so the second GET still gets 500 and the third 200.
  service.forceStatus("/v1/contacts", 500, 2, "{}", "GET");
  EXPECT_EQ(get("/v1/contacts").status, 500);
  EXPECT_EQ(post("/v1/contacts", {{"mail", "a@b.de"}}).status, 201) << "another method";
  EXPECT_EQ(get("/v1/contacts").status, 500);
  EXPECT_EQ(get("/v1/contacts").status, 200) << "the count is used up";

  // Without a count the fault does not wear off after the first answer; it stays until
  // `clearFaults`.
  service.forceStatus("/v1/comments", 503);
  EXPECT_EQ(post("/v1/comments", {{"customer_id", 7}, {"comment", "x"}}).status, 503);
  EXPECT_EQ(post("/v1/comments", {{"customer_id", 7}, {"comment", "x"}}).status, 503);
  EXPECT_TRUE(service.comments().empty()) << "a forced answer does not act";

  service.invalidJSON("/v1/contacts");
  auto garbled = client().Get("/v1/contacts", {{"Authorization", "Bearer tok-anna"}, {"X-Tenant", "acme"}});
  ASSERT_TRUE(garbled);
  EXPECT_EQ(garbled->status, 200);
  // The status is 200, so only parsing reveals this fault; `is_discarded` is true when the text is
  // not JSON.
  EXPECT_TRUE(json::parse(garbled->body, nullptr, false).is_discarded());

  service.clearFaults();
  EXPECT_EQ(post("/v1/comments", {{"customer_id", 7}, {"comment", "x"}}).status, 201);
  EXPECT_EQ(get("/v1/contacts").status, 200);
}

// Expiry hits the accounts of both tenants, and signing in renews just the one account. Anna's
// token has the same text before and after, so the service must keep the expiry apart from the
// token's value.
TEST_F(StandinTest, ExpiredTokensAreRefusedUntilSignedInAgain) {
  service.expireTokens();
  EXPECT_EQ(get("/v1/contacts").status, 401);
  EXPECT_EQ(get("/v1/contacts", "tok-olga", "other").status, 401);
  EXPECT_EQ(signIn({{"email", "anna@example.de"}, {"password", "geheim"}, {"device_name", "d"}}).status, 200);
  EXPECT_EQ(get("/v1/contacts").status, 200);
  EXPECT_EQ(get("/v1/contacts", "tok-olga", "other").status, 401);
}

TEST_F(StandinTest, RecordsRequestsAndTheirConnections) {
  // One client is kept for the three requests, because the test expects them to share a
  // connection.
  auto c = client();
  httplib::Headers headers{{"Authorization", "Bearer tok-anna"}, {"X-Tenant", "acme"}};
  ASSERT_TRUE(c.Get("/v1/contacts?filter%5Bmail%5D=max%2Btag%40example.de&per_page=100", headers));
  ASSERT_TRUE(c.Post("/v1/comments", headers, R"({"customer_id":7,"comment":"x"})", "application/json"));
  // The check only asks whether an answer came, whatever its status; an unknown path must be
  // recorded too.
  ASSERT_TRUE(c.Get("/v1/unknown", headers));
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/v1/contacts");
  // The query is recorded as sent, while `params` holds the decoded form: %5Bmail%5D becomes
  // [mail], %2B becomes + and %40 becomes @. A + in an address would be lost if it were decoded
  // twice, as it would turn into a space.
  EXPECT_EQ(requests[0].query, "filter%5Bmail%5D=max%2Btag%40example.de&per_page=100");
  EXPECT_EQ(requests[0].params.find("filter[mail]")->second, "max+tag@example.de");
  // The header was sent as "X-Tenant", so the lookup by name ignores case.
  EXPECT_EQ(requests[0].header("x-tenant"), "acme");
  // The client sent no such header, so the record must not show one either.
  EXPECT_FALSE(requests[0].header("REMOTE_ADDR").has_value());
  EXPECT_EQ(requests[1].json()["customer_id"], 7);
  EXPECT_EQ(requests[2].path, "/v1/unknown");
  EXPECT_EQ(requests[0].connection, requests[2].connection);
  EXPECT_EQ(service.connectionCount(), 1u);

  // A new client opens a second connection. The last request carries number 2, so connections are
  // numbered from 1 in the order they open.
  ASSERT_TRUE(client().Get("/v1/contacts", headers));
  EXPECT_EQ(service.connectionCount(), 2u);
  EXPECT_EQ(service.requests().back().connection, 2u);
  service.clearRequests();
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(StandinTest, DelayedRequestHoldsUpNeitherOthersNorStop) {
  service.delay(std::chrono::seconds(60), "/v1/contacts");
  // The request blocks its caller for as long as it is held, so it needs a thread of its own.
  auto delayed = std::async(std::launch::async, [this] { return get("/v1/contacts").status; });
  // Without this wait the sign-in and the stop could run before the delayed request has reached
  // the service, and the test would prove nothing.
  ASSERT_TRUE(service.waitForRequests(1));

  // The delay is limited to "/v1/contacts", so a sign-in is answered while the other request is
  // still held.
  EXPECT_EQ(signIn({{"email", "anna@example.de"}, {"password", "geheim"}, {"device_name", "d"}}).status, 200);
  // A client that keeps its connection open for reuse must not hold up stop
  // either (the stand-in keeps idle connections for 30 s).
  auto idle = client();
  // `idle` lives until the end of the test, so its connection is still open when `stop` runs.
  ASSERT_TRUE(idle.Get("/v1/contacts/none"));
  auto stopped = std::async(std::launch::async, [this] { service.stop(); });
  // Bounds a hang only: the delay would hold for a minute.
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(delayed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The test leaves open how the held request ends: cut off (status 0 from `get`) or answered with
  // an error. It must merely not look served.
  EXPECT_NE(delayed.get(), 200);
}

class StandinControlTest : public testing::Test {
 protected:
  void SetUp() override { service.loadSeedFile(kSeedFile); }

  // Static, because it is called in the initializer of `service`, while the fixture object is
  // still being built.
  static standin::StandinOptions withControlEndpoints() {
    standin::StandinOptions options;
    options.controlEndpoints = true;
    return options;
  }

  // Sends `request` as it is, byte for byte, and reads until the server closes.
  std::string sendRaw(const std::string& request) const {
    // A plain socket lets a test send bytes that an HTTP client might encode or refuse. If
    // connecting or sending fails, the reply stays empty.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(service.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      // `recv` gives 0 when the server closes and -1 on an error, and both end the loop. The
      // request should therefore say "Connection: close"; otherwise the loop waits for as long as
      // the server keeps the connection open.
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
  }

  // Must be declared before `c`: members are initialised in the order of declaration, and `c`
  // takes its port from the running service.
  VelkorStandin service{withControlEndpoints()};
  httplib::Client c{"127.0.0.1", service.port()};
};

TEST_F(StandinControlTest, EndpointsReportWithoutSecrets) {
  ASSERT_TRUE(c.Post("/v1/auth/user", R"({"email":"anna@example.de","password":"geheim","device_name":"d"})",
                     "application/json"));
  ASSERT_TRUE(c.Get("/v1/contacts", {{"Authorization", "Bearer tok-anna"}, {"X-Tenant", "acme"}}));
  // With a count of 1 the fault is used up by the next GET and does not affect later requests.
  ASSERT_TRUE(c.Post("/_standin/faults", R"({"action":"status","path":"/v1/contacts","status":502,"count":1})",
                     "application/json"));
  auto forced = c.Get("/v1/contacts", {{"Authorization", "Bearer tok-anna"}, {"X-Tenant", "acme"}});
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->status, 502);
  // An unknown action is refused rather than accepted without effect.
  EXPECT_EQ(c.Post("/_standin/faults", R"({"action":"explode"})", "application/json")->status, 400);
  // Two-factor and recovery codes are secrets as the password is.
  ASSERT_TRUE(c.Post("/v1/auth/user",
                     R"({"email":"bert@example.de","password":"pw-bert","device_name":"d","code":"123456"})",
                     "application/json"));
  ASSERT_TRUE(c.Post("/v1/auth/user",
                     R"({"email":"bert@example.de","password":"pw-bert","device_name":"d","recovery_code":"rec-aaaa-bbbb"})",
                     "application/json"));

  auto requests = c.Get("/_standin/requests");
  ASSERT_TRUE(requests);
  // The search covers the whole reply, so a secret is found wherever it turns up, be it in a
  // header, a query or a body.
  for (const char* secret : {"geheim", "tok-anna", "pw-bert", "123456", "rec-aaaa-bbbb"}) {
    EXPECT_THAT(requests->body, Not(HasSubstr(secret)));
  }
  json list = json::parse(requests->body);
  // The five are, by index: 0 Anna's sign-in, 1 the contact list, 2 the forced 502, 3 the sign-in
  // with a code and 4 the one with a recovery code. The checks below rely on these positions.
  ASSERT_EQ(list.size(), 5u) << "control requests are not recorded";
  EXPECT_EQ(list[1]["headers"]["Authorization"], "Bearer ***");
  // The body is itself a string of JSON inside the list, so it is parsed a second time. Fields
  // that are not secret stay readable.
  EXPECT_EQ(json::parse(list[0]["body"].get<std::string>())["email"], "anna@example.de");
  EXPECT_EQ(json::parse(list[3]["body"].get<std::string>())["code"], "***");
  EXPECT_EQ(json::parse(list[4]["body"].get<std::string>())["recovery_code"], "***");
  EXPECT_EQ(service.requests()[3].json()["code"], "123456") << "the library keeps what went over the wire";

  EXPECT_EQ(json::parse(c.Get("/_standin/stats")->body)["requests"], 5);
  // This list is not limited to one tenant: all four seeded contacts appear, without a token.
  EXPECT_EQ(json::parse(c.Get("/_standin/contacts")->body).size(), 4u);
  ASSERT_TRUE(c.Post("/_standin/reset", "", "application/json"));
  // The reset also empties the recording, not just the stored data.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(StandinControlTest, RequestsWithBytesThatAreNotUTF8AreShownWithReplacement) {
  // A Latin-1 "é" in a header, a raw byte and an escaped one in the query.
  std::string reply = sendRaw(
      "GET /v1/contacts?filter%5Bmail%5D=%E9&raw=\xff HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "X-Name: Ren\xe9\r\nConnection: close\r\n\r\n");
  // The request carries no token, so 401 is the expected answer; it is recorded all the same.
  ASSERT_THAT(reply, testing::StartsWith("HTTP/1.1 401"));
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].header("X-Name"), "Ren\xe9") << "the library keeps the bytes";

  auto shown = c.Get("/_standin/requests");
  ASSERT_TRUE(shown);
  // JSON text must be valid UTF-8, and nlohmann's `dump` throws by default on other bytes. The
  // endpoint has to replace them to be able to answer at all.
  ASSERT_EQ(shown->status, 200);
  json list = json::parse(shown->body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["headers"]["X-Name"], "Ren" + kReplacement);
  // The escape %E9 decodes to a single byte that is not valid UTF-8, so the parameter shows the
  // replacement character. In "query" below the escape stays as it is, being plain ASCII, and only
  // the raw byte 0xFF is replaced. The parameter's value is a list, hence the index.
  EXPECT_EQ(list[0]["params"]["filter[mail]"][0], kReplacement);
  EXPECT_EQ(list[0]["query"], "filter%5Bmail%5D=%E9&raw=" + kReplacement);
}

TEST(StandinPort, ASecondStandinOnTheSamePortFails) {
  VelkorStandin first;
  standin::StandinOptions options;
  options.port = first.port();
  try {
    VelkorStandin second(options);
    // Reached only if the constructor did not throw.
    FAIL() << "two stand-ins listen on port " << first.port();
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("127.0.0.1:" + std::to_string(first.port()) + " ist belegt"));
  }
  EXPECT_TRUE(httplib::Client("127.0.0.1", first.port()).Get("/v1/contacts")) << "the first one still answers";
}

TEST(StandinSeed, BadSeedChangesNothing) {
  VelkorStandin service;
  service.loadSeedFile(kSeedFile);
  // The account has an e-mail but no password, tenant or token: well-formed JSON is not enough.
  // The next two calls cover text that is not JSON and a file that does not exist.
  EXPECT_THROW(service.loadSeed("{\"accounts\": [{\"email\": \"a@b.de\"}]}"), std::runtime_error);
  EXPECT_THROW(service.loadSeed("not json"), std::runtime_error);
  EXPECT_THROW(service.loadSeedFile(TEST_DATA_DIR "/standins/missing.json"), std::runtime_error);
  // The four contacts of the first seed are still there, so a seed must be checked in full before
  // it replaces the current data.
  EXPECT_EQ(service.contacts().size(), 4u);
}

}  // namespace
