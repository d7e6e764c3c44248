// The behaviour every keychain backend shares, through the public calls.
// This one source runs once per backend: the test program's VELKOR_KEYCHAIN
// picks the store (the file store in KeychainFileTest, a real Secret
// Service in KeychainSecretServiceTest).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/keychain/GenericPasswordStore.h"

namespace {

namespace keychain = platform::keychain;

// Every test names its own service, so a real keyring shared with earlier
// runs or other tests never leaks items into the expectations.
std::string testService(std::string_view suffix = "") {
  // Reads the name of the running test, so it can be called only while a test exists. The fixture
  // calls it from its member initialisers, which run when the test object is built and the test
  // info is already set. In DataIsBinarySafe the result is de.velkor.mail.test.DataIsBinarySafe,
  // plus the suffix if one is given.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("de.velkor.mail.test.") + info->name() + std::string(suffix);
}

// Starts and ends each test with the same four items absent: two services, each with the accounts
// "session" and "other". A test that stores under another account has to remove that item itself.
class KeychainBehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& s : {service, otherService}) {
      // Checked with EXPECT_TRUE although the item is usually absent: remove must report success
      // for an item that does not exist.
      for (const auto& a : {"session", "other"}) EXPECT_TRUE(keychain::remove(s, a));
    }
  }
  // The same sweep again, so that a keyring that outlives the process keeps nothing from the test.
  void TearDown() override { SetUp(); }

  const std::string service = testService();
  const std::string otherService = testService(".other");
};

TEST_F(KeychainBehaviourTest, AddReadRemoveAndAddAgain) {
  EXPECT_EQ(keychain::read(service, "session"), std::nullopt);
  EXPECT_TRUE(keychain::add(service, "session", R"({"token":"t1","tenant":"a","email":"a@b.de"})"));
  EXPECT_EQ(keychain::read(service, "session"), R"({"token":"t1","tenant":"a","email":"a@b.de"})");

  EXPECT_TRUE(keychain::remove(service, "session"));
  EXPECT_EQ(keychain::read(service, "session"), std::nullopt);

  EXPECT_TRUE(keychain::add(service, "session", "zweite Anmeldung"));
  EXPECT_EQ(keychain::read(service, "session"), "zweite Anmeldung");
}

TEST_F(KeychainBehaviourTest, AddingAgainLeavesOneItemWithTheNewData) {
  EXPECT_TRUE(keychain::add(service, "session", "first"));
  EXPECT_TRUE(keychain::add(service, "session", "second"));
  // Replacing is checked in two steps. This read must give the newer data, and after a single
  // remove the next read must find nothing, which a leftover duplicate holding "first" would
  // break.
  EXPECT_EQ(keychain::read(service, "session"), "second");
  EXPECT_TRUE(keychain::remove(service, "session"));
  EXPECT_EQ(keychain::read(service, "session"), std::nullopt) << "one remove leaves nothing behind";
}

TEST_F(KeychainBehaviourTest, AccountsAndServicesAreKeptApart) {
  EXPECT_TRUE(keychain::add(service, "session", "s/session"));
  EXPECT_TRUE(keychain::add(service, "other", "s/other"));
  EXPECT_TRUE(keychain::add(otherService, "session", "o/session"));
  EXPECT_EQ(keychain::read(service, "session"), "s/session");
  EXPECT_EQ(keychain::read(service, "other"), "s/other");
  EXPECT_EQ(keychain::read(otherService, "session"), "o/session");
  // The one combination never added. Both its service and its account occur in other items, so a
  // lookup that matched on only one of them would wrongly find something.
  EXPECT_EQ(keychain::read(otherService, "other"), std::nullopt);
  EXPECT_EQ(keychain::read(service, "Session"), std::nullopt) << "accounts compare exactly";

  // Removal has to match service and account together. The two items that share just one of them
  // must survive.
  EXPECT_TRUE(keychain::remove(service, "session"));
  EXPECT_EQ(keychain::read(service, "session"), std::nullopt);
  EXPECT_EQ(keychain::read(service, "other"), "s/other");
  EXPECT_EQ(keychain::read(otherService, "session"), "o/session");
}

TEST_F(KeychainBehaviourTest, DataIsBinarySafe) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  const struct {
    const char* name;
    // A std::string, not a C string, so that data with NUL bytes keeps its full length; the row
    // with inner NULs passes the length 4 explicitly.
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"NUL bytes inside and at the end", std::string("a\0b\0", 4)},
      {"every byte value", everyByte},
      {"not UTF-8", "\xff\xfe\xc3("},
      {"German text", "Grüße, „Kunde“ …"},
      {"64 KiB", std::string(64 * 1024, 'x') + "end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(keychain::add(service, "session", c.data));
    // Each case overwrites the item of the one before. For the empty row the result must be a
    // present value holding "", which does not compare equal to nullopt.
    EXPECT_EQ(keychain::read(service, "session"), c.data);
  }
}

TEST_F(KeychainBehaviourTest, RemovingNothingIsHarmless) {
  EXPECT_TRUE(keychain::remove(service, "session"));
  EXPECT_TRUE(keychain::remove(service, "session"));
  EXPECT_EQ(keychain::read(service, "session"), std::nullopt);
  EXPECT_TRUE(keychain::add(service, "other", "kept"));
  EXPECT_TRUE(keychain::remove(service, "session"));
  EXPECT_EQ(keychain::read(service, "other"), "kept");
}

TEST_F(KeychainBehaviourTest, NamesThatAreNotUTF8HaveNoItem) {
  // The byte 0xFF cannot occur in UTF-8. Adding under such a name fails, while removing succeeds,
  // as for any item that is not there.
  const std::string badService = service + "\xff";
  EXPECT_FALSE(keychain::add(badService, "session", "x"));
  EXPECT_EQ(keychain::read(badService, "session"), std::nullopt);
  EXPECT_TRUE(keychain::remove(badService, "session"));
  EXPECT_FALSE(keychain::add(service, "session\xc3", "x"));
  EXPECT_EQ(keychain::read(service, "session\xc3"), std::nullopt);
  // The refused name must not have been shortened to its valid part, which would have stored the
  // data under "session".
  EXPECT_EQ(keychain::read(service, "session"), std::nullopt);
}

TEST_F(KeychainBehaviourTest, ConcurrentUseFromThreadsKeepsEveryItem) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Takes t by value because the loop goes on changing it while the thread runs. Each thread has
    // an account of its own, so its read after add has just one right answer; an update that
    // overwrote another thread's item would show here or in the final loop.
    threads.emplace_back([this, t] {
      const std::string account = "thread-" + std::to_string(t);
      for (int round = 0; round < kRounds; ++round) {
        const std::string data = account + "/" + std::to_string(round);
        EXPECT_TRUE(keychain::remove(service, account));
        EXPECT_TRUE(keychain::add(service, account, data));
        EXPECT_EQ(keychain::read(service, account), data);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    const std::string account = "thread-" + std::to_string(t);
    // The last round is number 7, so thread 0 must have left "thread-0/7".
    EXPECT_EQ(keychain::read(service, account), account + "/" + std::to_string(kRounds - 1));
    // Needed here because the fixture clears only "session" and "other".
    EXPECT_TRUE(keychain::remove(service, account));
  }
}

}  // namespace
