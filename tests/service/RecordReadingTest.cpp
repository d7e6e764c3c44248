// The value types and the two readers of loosely shaped records.
#include <stdexcept>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/http/LocalizedDescription.h"
#include "service/VelkorAPI.h"
#include "service/VelkorContact.h"
#include "service/VelkorError.h"
#include "service/VelkorSession.h"

namespace velkor {
namespace {

using nlohmann::json;

// Feeds small literal inputs, mostly as tables, to the pure parts of the client and compares the
// results; no service runs here. The first tests turn parsed JSON records into a text or a display
// name through static functions of VelkorAPI. The later ones cover the texts and codes of errors,
// equality and hashing of contacts, and the stored text of a session. SCOPED_TRACE puts the row's
// name or input into a failure message. The tests share no state, so their order does not matter.
TEST(FirstValueForKeys, SearchesTheObjectWithAllKeysBeforeItsMembers) {
  struct Case {
    const char* name;
    const char* object;
    std::optional<std::string> result;
  };
  // In the first row access_token is second in the key list and still beats data's token, because
  // the outer object is tried with both keys before any member is entered.
  const Case cases[] = {
      {"outer access_token before data's token", R"({"access_token":"outer","data":{"token":"inner"}})", "outer"},
      {"empty text is skipped, a number is its digits", R"({"token":"","data":{"token":5}})", "5"},
      {"key order within one object", R"({"access_token":"second","token":"first"})", "first"},
      {"data before user before result", R"({"result":{"token":"r"},"user":{"token":"u"}})", "u"},
      {"result last", R"({"result":{"access_token":"r"}})", "r"},
      {"negative and large integers", R"({"token":-12})", "-12"},
      {"unsigned beyond int64", R"({"token":18446744073709551615})", "18446744073709551615"},
      {"whole floating-point number", R"({"token":7.0})", "7"},
      {"fraction", R"({"token":7.5})", "7.5"},
      {"booleans and null are no values", R"({"token":true,"access_token":null})", std::nullopt},
      {"a member that is not an object is not searched", R"({"data":"x","user":["token"]})", std::nullopt},
      {"deeper nesting is not searched", R"({"data":{"user":{"token":"deep"}}})", std::nullopt},
      {"not an object", R"(["token"])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The json type keeps members sorted by name, access_token before token, so the row that
    // yields "first" can only get it from the order of this key list.
    EXPECT_EQ(VelkorAPI::firstValueForKeys(json::parse(c.object), {"token", "access_token"}), c.result);
  }
}

TEST(DisplayName, FallsBackFromFullNameToNamesToCompany) {
  struct Case {
    const char* record;
    const char* name;
  };
  // Empty and unusable values end differently. An empty firma is returned as empty text, while a
  // missing, null or numeric one leads to "Kontakt". An empty full_name is passed over, and an
  // empty name adds no space, so the second row gives "Max".
  const Case cases[] = {
      {R"({"full_name":"Dr. Max Muster","vorname":"Max","name":"Muster"})", "Dr. Max Muster"},
      {R"({"full_name":"","vorname":"Max","name":""})", "Max"},
      {R"({"vorname":"Max","name":"Muster","firma":"Muster AG"})", "Max Muster"},
      {R"({"name":"Muster"})", "Muster"},
      {R"({"firma":"Muster AG"})", "Muster AG"},
      {R"({"firma":""})", ""},
      {R"({"vorname":"","name":"","firma":""})", ""},
      {R"({"full_name":5,"vorname":7,"firma":null})", "Kontakt"},
      {R"({})", "Kontakt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(VelkorAPI::displayName(json::parse(c.record)), c.name);
  }
}

// What the panel's status line and the result sentence show of each error
// of the client; an expired session is the one the callers act on.
TEST(VelkorErrorTest, WhatTheUserIsShown) {
  using Code = VelkorError::Code;
  struct Case {
    VelkorError error;
    const char* shown;
  };
  const Case cases[] = {
      {VelkorError::http(500), "Velkor antwortet mit Fehler 500."},
      {VelkorError::http(404), "Velkor antwortet mit Fehler 404."},
      {VelkorError(Code::needsTwoFactor), "Bitte den Code aus der Authenticator-App eingeben."},
      {VelkorError(Code::wrongTwoFactor), "Der Bestätigungscode ist falsch."},
      {VelkorError(Code::wrongCredentials), "E-Mail oder Passwort ist falsch."},
      {VelkorError(Code::notSignedIn), "Nicht bei Velkor angemeldet."},
      {VelkorError(Code::sessionExpired), "Die Velkor-Anmeldung ist abgelaufen. Bitte neu anmelden."},
      {VelkorError(Code::invalidResponse), "Unerwartete Antwort von Velkor."},
      {VelkorError(Code::unreadablePassword), "Das Passwort enthält Zeichen, die nicht gelesen werden konnten."},
      {VelkorError(Code::sessionNotStored), "Die Anmeldung konnte nicht im Schlüsselbund gespeichert werden."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // Both functions get the error as a plain std::exception and have to find the VelkorError
    // behind it themselves.
    const std::exception& thrown = c.error;
    EXPECT_EQ(platform::localizedDescription(thrown), c.shown);
    // The expected value comes from the row's own code, so only the sessionExpired row expects
    // true.
    EXPECT_EQ(isSessionExpired(thrown), c.error.code() == Code::sessionExpired);
  }
  EXPECT_EQ(VelkorError::http(503).status(), 503);
  // The same sentence in another exception type does not count: type and code decide, not the
  // text.
  EXPECT_FALSE(isSessionExpired(std::runtime_error("Die Velkor-Anmeldung ist abgelaufen. Bitte neu anmelden.")));
}

TEST(VelkorContactTest, EqualAndHashedByIdAndName) {
  // Four entries with one duplicate leave three. 7/Max and 7/Moritz differ by name, 7/Max and
  // 8/Max by id.
  std::unordered_set<VelkorContact> contacts{{7, "Max"}, {7, "Max"}, {7, "Moritz"}, {8, "Max"}};
  EXPECT_EQ(contacts.size(), 3u);
  EXPECT_EQ((VelkorContact{7, "Max"}), (VelkorContact{7, "Max"}));
  EXPECT_NE((VelkorContact{7, "Max"}), (VelkorContact{8, "Max"}));
  EXPECT_EQ(std::hash<VelkorContact>{}({7, "Max"}), std::hash<VelkorContact>{}({7, "Max"}));
}

TEST(VelkorSessionTest, StoredFormRoundTripsAndIsReadStrictly) {
  // The quotes in the token check that the text is escaped when written and restored when read.
  VelkorSession session{"tok \"1\"", "acme", "anna@example.de"};
  auto text = session.jsonText();
  ASSERT_TRUE(text);
  // Compared after parsing, so member order and spacing of the stored text are free.
  EXPECT_EQ(json::parse(*text), (json{{"token", "tok \"1\""}, {"tenant", "acme"}, {"email", "anna@example.de"}}));
  EXPECT_EQ(VelkorSession::fromJSONText(*text), session);
  // A lone byte FF is not UTF-8 and cannot be written as JSON; the answer is an empty optional,
  // not an exception.
  EXPECT_FALSE((VelkorSession{"t\xff", "a", "e"}).jsonText().has_value());

  struct Case {
    const char* text;
    bool valid;
  };
  // An unknown member is tolerated, but each of the three known ones must be present as text.
  // Broken JSON and empty text also give no session instead of throwing.
  const Case cases[] = {
      {R"({"email":"e","tenant":"a","token":"t","extra":1})", true},
      {R"({"token":"t","email":"e"})", false},
      {R"({"token":"t","tenant":7,"email":"e"})", false},
      {R"({"token":"t","tenant":null,"email":"e"})", false},
      {R"(["t","a","e"])", false},
      {R"({"token":"t","tenant":"a","email":"e")", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VelkorSession::fromJSONText(c.text).has_value(), c.valid);
  }
}

}  // namespace
}  // namespace velkor
