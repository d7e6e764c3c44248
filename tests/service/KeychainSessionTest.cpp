// The stored session on the real keychain backend the program is given
// (VELKOR_KEYCHAIN): the file store, or a real Secret Service when run
// through with-secret-service.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/keychain/GenericPasswordStore.h"
#include "service/Keychain.h"
#include "velkor/BuildSettings.h"

namespace velkor {
namespace {

std::optional<std::string> rawItem() { return platform::keychain::read(settings::kKeychainService, "session"); }

class KeychainSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { Keychain::deleteSession(); }
  void TearDown() override { Keychain::deleteSession(); }
};

TEST_F(KeychainSessionTest, SavingTwiceLeavesOneItemWithTheSecondSession) {
  EXPECT_FALSE(Keychain::loadSession().has_value());
  ASSERT_TRUE(Keychain::saveSession({"tok-1", "acme", "anna@example.de"}));
  ASSERT_TRUE(Keychain::saveSession({"tok-2", "beta", "bert@example.de"}));
  EXPECT_EQ(Keychain::loadSession(), (VelkorSession{"tok-2", "beta", "bert@example.de"}));
  ASSERT_TRUE(rawItem());
  EXPECT_EQ(nlohmann::json::parse(*rawItem()),
            (nlohmann::json{{"token", "tok-2"}, {"tenant", "beta"}, {"email", "bert@example.de"}}));

  // The platform's removal takes every item of the account; if a first one
  // had been left behind, the read after one platform-level add would still
  // see the session.
  Keychain::deleteSession();
  EXPECT_FALSE(rawItem().has_value());
  EXPECT_FALSE(Keychain::loadSession().has_value());
}

TEST_F(KeychainSessionTest, ItemsThatAreNoSessionReadAsSignedOutAndStay) {
  const char* items[] = {
      "kein JSON",
      R"({"token":"t","email":"e"})",
      R"({"token":"t","tenant":5,"email":"e"})",
      R"(["t","a","e"])",
      "",
  };
  for (const char* item : items) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(platform::keychain::remove(settings::kKeychainService, "session"));
    ASSERT_TRUE(platform::keychain::add(settings::kKeychainService, "session", item));
    EXPECT_FALSE(Keychain::loadSession().has_value());
    EXPECT_EQ(rawItem(), std::string(item)) << "the item is left untouched";
  }
}

TEST_F(KeychainSessionTest, SessionThatCannotBeEncodedChangesNothing) {
  ASSERT_TRUE(Keychain::saveSession({"tok-1", "acme", "anna@example.de"}));
  EXPECT_FALSE(Keychain::saveSession({"tok-\xff", "acme", "anna@example.de"}));
  EXPECT_EQ(Keychain::loadSession(), (VelkorSession{"tok-1", "acme", "anna@example.de"}));
}

TEST_F(KeychainSessionTest, DeleteSignsOutAndMayRepeat) {
  ASSERT_TRUE(Keychain::saveSession({"tok-1", "acme", "anna@example.de"}));
  Keychain::deleteSession();
  EXPECT_FALSE(Keychain::loadSession().has_value());
  Keychain::deleteSession();
  EXPECT_FALSE(rawItem().has_value());
  ASSERT_TRUE(Keychain::saveSession({"tok-3", "acme", "anna@example.de"}));
  EXPECT_EQ(Keychain::loadSession()->token, "tok-3");
}

}  // namespace
}  // namespace velkor
