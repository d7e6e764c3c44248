// The Secret Service backend against the real gnome-keyring that
// with-secret-service starts on a private session bus: the items land in
// the service (and in no file), `auto` picks it, and a service that stops
// answering costs a caller a bounded wait, not a hang.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/keychain/GenericPasswordStore.h"

namespace {

namespace fs = std::filesystem;
namespace keychain = platform::keychain;
using Clock = std::chrono::steady_clock;

// A hang must end well inside this; the backend gives up after about 2.5 s.
constexpr auto kHangBound = std::chrono::seconds(5);

// What another program on the desktop sees: the item under the keychain's
// schema, looked up through libsecret directly.
std::optional<std::string> lookUpInTheSecretService(const std::string& service, const std::string& account) {
  SecretSchema schema{};
  schema.name = "de.velkor.mail.GenericPassword";
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(&schema, nullptr, &error, "service", service.c_str(), "account",
                                              account.c_str(), nullptr);
  if (error != nullptr) g_error_free(error);
  if (secret == nullptr) return std::nullopt;
  std::string value(secret);
  secret_password_free(secret);
  return value;
}

fs::path keychainFile() { return fs::path(std::getenv("XDG_DATA_HOME")) / "velkor-mail" / "keychain.json"; }

pid_t keyringDaemon() {
  const char* pid = std::getenv("VELKOR_TEST_SECRET_SERVICE_PID");
  return pid != nullptr ? static_cast<pid_t>(std::atoi(pid)) : 0;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(keyringDaemon(), 0) << "run through with-secret-service";
    ASSERT_STREQ(std::getenv("VELKOR_KEYCHAIN"), "secret-service");
    EXPECT_TRUE(keychain::remove(service, "session"));
    EXPECT_TRUE(keychain::remove(service, "other"));
  }
  void TearDown() override {
    ::kill(keyringDaemon(), SIGCONT);
    EXPECT_TRUE(keychain::remove(service, "session"));
    EXPECT_TRUE(keychain::remove(service, "other"));
  }
  const std::string service =
      std::string("de.velkor.mail.test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(SecretServiceTest, ItemsLiveInTheSecretServiceAndInNoFile) {
  EXPECT_TRUE(keychain::add(service, "session", R"({"token":"t"})"));
  EXPECT_EQ(lookUpInTheSecretService(service, "session"), R"({"token":"t"})");
  EXPECT_FALSE(fs::exists(keychainFile()));
  EXPECT_TRUE(keychain::remove(service, "session"));
  EXPECT_EQ(lookUpInTheSecretService(service, "session"), std::nullopt);
}

TEST_F(SecretServiceTest, AutoPicksTheSecretServiceWhenTheBusOffersIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("VELKOR_KEYCHAIN", "auto", 1);
        EXPECT_TRUE(keychain::add(service, "session", "auto"));
        const bool inService = lookUpInTheSecretService(service, "session") == "auto";
        std::exit(inService && !fs::exists(keychainFile()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SecretServiceTest, AServiceThatNeverAnswersReadsAsNoItemWithinTheBound) {
  EXPECT_TRUE(keychain::add(service, "session", "vorher"));
  ASSERT_EQ(keychain::read(service, "session"), "vorher");

  ASSERT_EQ(::kill(keyringDaemon(), SIGSTOP), 0);
  auto start = Clock::now();
  EXPECT_EQ(keychain::read(service, "session"), std::nullopt);
  EXPECT_LT(Clock::now() - start, kHangBound);
  start = Clock::now();
  EXPECT_FALSE(keychain::add(service, "other", "verworfen"));
  EXPECT_LT(Clock::now() - start, kHangBound);
  ASSERT_EQ(::kill(keyringDaemon(), SIGCONT), 0);

  EXPECT_EQ(keychain::read(service, "session"), "vorher") << "the service is usable again once it answers";
}

// A process whose first keychain call meets a hung service: nothing of the
// connection to the service is set up yet.
TEST_F(SecretServiceTest, AServiceThatHangsBeforeTheFirstCallReadsAsNoItem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (::kill(keyringDaemon(), SIGSTOP) != 0) std::exit(2);
        const auto start = Clock::now();
        const bool nothing = !keychain::read(service, "session").has_value();
        const bool bounded = Clock::now() - start < kHangBound;
        ::kill(keyringDaemon(), SIGCONT);
        std::exit(nothing && bounded ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
