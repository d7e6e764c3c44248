// Sign-in against the stand-in: the request, where the code goes, the status
// mapping, the answer shapes, and what ends up stored.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/service/ServiceTestSupport.h"

namespace velkor::testing {
namespace {

using nlohmann::json;

class SignInTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    Keychain::deleteSession();
  }
};

TEST_F(SignInTest, SendsCredentialsWithoutSessionHeadersAndStoresTheSession) {
  // An older session is stored on purpose: the absent Authorization and X-Tenant headers then show
  // that login does not use it, not merely that there was none.
  ASSERT_TRUE(Keychain::saveSession({"tok-old", "old", "old@example.de"}));
  VelkorSession session = api.login("Anna@Example.DE", "geheim", std::nullopt);

  EXPECT_EQ(session, (VelkorSession{"tok-anna", "acme", "Anna@Example.DE"})) << "the e-mail as given, not the answer's";
  EXPECT_EQ(Keychain::loadSession(), session);
  auto requests = sent();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/auth/user");
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_FALSE(request.header("Authorization").has_value());
  EXPECT_FALSE(request.header("X-Tenant").has_value());
  // The whole body is compared, so an extra member such as an empty code would fail here.
  EXPECT_EQ(request.json(), (json{{"email", "Anna@Example.DE"}, {"password", "geheim"}, {"device_name", "apple-mail"}}));
}

TEST_F(SignInTest, CodeIsTrimmedAndSentByItsLength) {
  struct Case {
    const char* name;
    std::optional<std::string> code;
    const char* member;  // nullptr: no code member
    const char* value;
    VelkorError::Code error;  // the answer is forced to 400
  };
  // The length after trimming chooses the member: "  123456 " becomes six characters and goes as
  // code, "abcdefg" has seven and goes as recovery_code. The content is not looked at, so "abcdef"
  // is a code too. The kept line break makes "123456\n" seven characters long.
  const Case cases[] = {
      {"no code", std::nullopt, nullptr, nullptr, VelkorError::Code::needsTwoFactor},
      {"only spaces and tabs", " \t  ", nullptr, nullptr, VelkorError::Code::needsTwoFactor},
      {"six digits in spaces", "  123456 ", "code", "123456", VelkorError::Code::wrongTwoFactor},
      {"exactly six characters", "abcdef", "code", "abcdef", VelkorError::Code::wrongTwoFactor},
      {"one character", "1", "code", "1", VelkorError::Code::wrongTwoFactor},
      {"seven characters", "abcdefg", "recovery_code", "abcdefg", VelkorError::Code::wrongTwoFactor},
      // Six user-perceived characters in twelve bytes.
      {"six combined characters", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", "code",
       "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", VelkorError::Code::wrongTwoFactor},
      {"a line break is not trimmed", "123456\n", "recovery_code", "123456\n", VelkorError::Code::wrongTwoFactor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The body check below reads the first recorded request, so those of earlier rows have to be
    // gone. The forced answer is set after the reset.
    service.reset();
    // The same 400 answers each row, so the error depends only on what was sent: needsTwoFactor
    // without a code, wrongTwoFactor with one.
    service.forceStatus("/v1/auth/user", 400);
    std::optional<std::string_view> code;
    // The view borrows the row's string, which lives in the table until the test ends.
    if (c.code) code = *c.code;
    EXPECT_EQ(errorOf([&] { (void)api.login("bert@example.de", " pw bert ", code); }), c.error);
    json body = sent().at(0).json();
    EXPECT_EQ(body["password"], " pw bert ") << "the password is sent unchanged";
    // Both names are checked in each row, so a code sent under both would fail. The null test
    // comes first because a std::string must not be built from a null pointer.
    EXPECT_EQ(body.contains("code"), c.member != nullptr && std::string(c.member) == "code");
    EXPECT_EQ(body.contains("recovery_code"), c.member != nullptr && std::string(c.member) == "recovery_code");
    if (c.member != nullptr) {
      EXPECT_EQ(body[c.member], c.value);
    }
  }
}

TEST_F(SignInTest, TwoFactorSignInTakesTwoCalls) {
  EXPECT_EQ(errorOf([&] { (void)api.login("bert@example.de", " pw bert ", std::nullopt); }),
            VelkorError::Code::needsTwoFactor);
  EXPECT_EQ(errorOf([&] { (void)api.login("bert@example.de", " pw bert ", "654321"); }),
            VelkorError::Code::wrongTwoFactor);
  // Checked before the first successful call, which stores a session: neither refusal may leave
  // one behind.
  EXPECT_FALSE(Keychain::loadSession().has_value());
  EXPECT_EQ(api.login("bert@example.de", " pw bert ", " 123456 ").token, "tok-bert");
  EXPECT_EQ(api.login("bert@example.de", " pw bert ", "rec-cccc-dddd").token, "tok-bert");
  EXPECT_EQ(errorOf([&] { (void)api.login("bert@example.de", " pw bert ", "rec-cccc-dddd"); }),
            VelkorError::Code::wrongTwoFactor)
      << "a recovery code works once";
}

TEST_F(SignInTest, FailingStatusesKeepTheStoredSession) {
  struct Case {
    int status;
    VelkorError::Code code;
    const char* message;
  };
  // 401, 403 and 422 all read as wrong credentials; other statuses appear with their number. 301
  // is among them, so a redirect is reported as an error.
  const Case cases[] = {
      {401, VelkorError::Code::wrongCredentials, "E-Mail oder Passwort ist falsch."},
      {403, VelkorError::Code::wrongCredentials, "E-Mail oder Passwort ist falsch."},
      {422, VelkorError::Code::wrongCredentials, "E-Mail oder Passwort ist falsch."},
      {500, VelkorError::Code::http, "Velkor antwortet mit Fehler 500."},
      {404, VelkorError::Code::http, "Velkor antwortet mit Fehler 404."},
      {301, VelkorError::Code::http, "Velkor antwortet mit Fehler 301."},
  };
  ASSERT_TRUE(Keychain::saveSession(kAnna));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The body holds a usable token and tenant, so a client that read it before looking at the
    // status would replace the stored session. The count of 1 is used up by this row's login,
    // which leaves the next row, and the login after the loop, free of it.
    service.forceStatus("/v1/auth/user", c.status, 1, R"({"data":{"api_token":"x","tenant_identifier":"y"}})");
    std::string message;
    EXPECT_EQ(errorOf([&] { (void)api.login("anna@example.de", "geheim", std::nullopt); }, &message), c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(Keychain::loadSession(), kAnna);
  }
  std::string message;
  EXPECT_EQ(errorOf([&] { (void)api.login("anna@example.de", "falsch", std::nullopt); }, &message),
            VelkorError::Code::wrongCredentials)
      << "the stand-in's own refusal";
}

TEST_F(SignInTest, FindsTokenAndTenantWhereverTheServicePutsThem) {
  struct Case {
    const char* name;
    const char* body;
    std::optional<VelkorSession> session;  // nothing: invalidResponse
  };
  // The token and the tenant are searched for separately and may come from different objects, as
  // in the first row. Both are needed. They later travel as header values, where a line break
  // would end the header, so control characters such as CR LF or NUL make the answer invalid.
  const Case cases[] = {
      {"token at the top, tenant inside data", R"({"access_token":"t-1","data":{"tenant_identifier":"acme"}})",
       VelkorSession{"t-1", "acme", "anna@example.de"}},
      {"tenant as a number", R"({"data":{"token":"t-2","tenant":7}})", VelkorSession{"t-2", "7", "anna@example.de"}},
      {"keys inside user and result", R"({"user":{"api_token":"t-3"},"result":{"mandant_identifier":"m"}})",
       VelkorSession{"t-3", "m", "anna@example.de"}},
      {"empty token text is no token", R"({"token":"","data":{"token":"t-4","tenant":"a"}})",
       VelkorSession{"t-4", "a", "anna@example.de"}},
      {"token but no tenant", R"({"data":{"api_token":"t-5"}})", std::nullopt},
      {"tenant but no token", R"({"tenant":"acme"})", std::nullopt},
      {"token as a boolean", R"({"token":true,"tenant":"acme"})", std::nullopt},
      {"a list at the top", R"([{"token":"t","tenant":"a"}])", std::nullopt},
      {"token with a line break", R"({"token":"t\r\nX-Evil: 1","tenant":"acme"})", std::nullopt},
      {"tenant with a NUL", R"({"token":"t","tenant":"ac\u0000me"})", std::nullopt},
  };
  ASSERT_TRUE(Keychain::saveSession(kAnna));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.forceStatus("/v1/auth/user", 200, 1, c.body);
    if (c.session) {
      EXPECT_EQ(api.login("anna@example.de", "geheim", std::nullopt), *c.session);
      EXPECT_EQ(Keychain::loadSession(), c.session);
      // The successful login replaced the stored session; putting kAnna back gives a following
      // failing row a known session to compare with.
      ASSERT_TRUE(Keychain::saveSession(kAnna));
    } else {
      EXPECT_EQ(errorOf([&] { (void)api.login("anna@example.de", "geheim", std::nullopt); }),
                VelkorError::Code::invalidResponse);
      EXPECT_EQ(Keychain::loadSession(), kAnna) << "a session stored before stays";
    }
  }
}

TEST_F(SignInTest, AnswerThatIsNotJSONFailsWithTheParserError) {
  service.invalidJSON("/v1/auth/user");
  // The library's own exception type comes through, not a VelkorError, so a caller that catches
  // only VelkorError misses it.
  EXPECT_THROW((void)api.login("anna@example.de", "geheim", std::nullopt), nlohmann::json::parse_error);
  EXPECT_FALSE(Keychain::loadSession().has_value());

  // The parser's own text would quote the token it stopped in.
  service.clearFaults();
  // The answer breaks off inside the token's string, so the parser fails while it is reading the
  // token. The earlier fault is cleared first so that this body is the one sent.
  service.forceStatus("/v1/auth/user", 200, 1, R"({"data":{"tenant_identifier":"acme","api_token":"tok-geheim)");
  try {
    (void)api.login("anna@example.de", "geheim", std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const nlohmann::json::parse_error& error) {
    EXPECT_EQ(std::string(error.what()).find("tok-geheim"), std::string::npos) << error.what();
  }
}

TEST_F(SignInTest, ErrorsNeverShowThePassword) {
  service.forceStatus("/v1/auth/user", 500);
  std::string message;
  (void)errorOf([&] { (void)api.login("anna@example.de", "geheim-passwort", std::nullopt); }, &message);
  // Only the first part of the password is searched for, which also catches a shortened quotation.
  EXPECT_EQ(message.find("geheim"), std::string::npos);
}

// Text in another encoding (a Latin-1 terminal's "ä" is the byte E4) cannot
// be sent as JSON; the sign-in says which field it is and shows nothing of
// it, and nothing goes to the service.
TEST_F(SignInTest, TextThatIsNotUTF8IsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::string email;
    std::string password;
    std::optional<std::string> code;
    VelkorError::Code error;
    const char* shown;
  };
  // One field is unreadable in each row, and the code and text name that field. The code's literal
  // is split after \xff because a hex escape would otherwise take the digits 456 as part of
  // itself.
  const Case cases[] = {
      {"password", "anna@example.de", "Geheim\xe4Passwort", std::nullopt, VelkorError::Code::unreadablePassword,
       "Das Passwort enthält Zeichen, die nicht gelesen werden konnten."},
      {"e-mail", "anna.m\xfcller@example.de", "geheim", std::nullopt, VelkorError::Code::unreadableEmail,
       "Die E-Mail-Adresse enthält Zeichen, die nicht gelesen werden konnten."},
      {"code", "bert@example.de", " pw bert ", std::string("12\xff" "456"), VelkorError::Code::unreadableCode,
       "Der Code enthält Zeichen, die nicht gelesen werden konnten."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    EXPECT_EQ(errorOf([&] { (void)api.login(c.email, c.password, c.code); }, &message), c.error);
    EXPECT_EQ(message, c.shown);
    // The recording is not emptied between rows, so this also covers the rows before.
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(Keychain::loadSession().has_value());
  }
}

// The service accepted the credentials, but the keychain cannot keep the
// session (here: the file store's folder cannot be made): the user is not
// signed in, and sign-in says so instead of reporting success.
TEST_F(SignInTest, SessionThatTheKeychainDoesNotStoreFailsTheSignIn) {
  // Copied into a string because setenv may invalidate what getenv returned. The variable has to
  // be set when the tests run.
  const std::string saved = std::getenv("XDG_DATA_HOME");
  const std::string blocked = saved + "/blocked";
  std::filesystem::create_directories(saved);
  // A regular file in the path makes creating a folder there fail whatever rights the user has.
  // The temporary stream closes at the end of the statement, so the file exists before login
  // starts.
  std::ofstream(blocked) << "a file where the folder would be";
  ::setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  std::string message;
  // Results are collected while the variable points to the blocked path and checked only after it
  // is restored, because TearDown and later tests use the same setting.
  const auto error = errorOf([&] { (void)api.login("anna@example.de", "geheim", std::nullopt); }, &message);
  const bool stored = Keychain::loadSession().has_value();
  ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  std::filesystem::remove(blocked);

  EXPECT_EQ(error, VelkorError::Code::sessionNotStored);
  EXPECT_EQ(message, "Die Anmeldung konnte nicht im Schlüsselbund gespeichert werden.");
  EXPECT_FALSE(stored);
}

}  // namespace
}  // namespace velkor::testing
