// The file keychain's own promises: where and how it keeps the items, and
// what it makes of a damaged file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/keychain/GenericPasswordStore.h"
#include "tests/support/PrivateFileChecks.h"

namespace {

namespace fs = std::filesystem;
namespace keychain = platform::keychain;
using nlohmann::json;

// The variable has to be set before these tests run, because a path cannot be built from a null
// pointer.
fs::path keychainDirectory() { return fs::path(std::getenv("XDG_DATA_HOME")) / "velkor-mail"; }
fs::path keychainPath() { return keychainDirectory() / "keychain.json"; }

using testing_support::fileContents;
using testing_support::modeOf;
using testing_support::writeFile;

// Directory iteration has no fixed order, so a caller that expects several names must not depend
// on it.
std::vector<std::string> directoryNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

class FileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here skips both the removal below and the test itself, so nothing is deleted
    // or planted unless the file backend is selected.
    ASSERT_STREQ(std::getenv("VELKOR_KEYCHAIN"), "file");
    fs::remove_all(keychainDirectory());
  }
};

TEST_F(FileStoreTest, KeepsItemsInOnePrivateJSONFile) {
  EXPECT_TRUE(keychain::add("de.velkor.mail.extension", "session", std::string("\0tok", 4)));
  // Used as path parts, these names would climb out of the keychain directory. They have to end up
  // as plain text inside the JSON.
  EXPECT_TRUE(keychain::add("../../escape", "../../../tmp/x", "y"));
  EXPECT_THAT(directoryNames(keychainDirectory()), ::testing::ElementsAre("keychain.json"))
      << "service and account never become paths";
  EXPECT_EQ(modeOf(keychainDirectory()), 0700u);
  EXPECT_EQ(modeOf(keychainPath()), 0600u);

  const json stored = json::parse(fileContents(keychainPath()));
  // Data is kept as Base64 because JSON strings cannot hold arbitrary bytes: NUL followed by "tok"
  // becomes AHRvaw==, and "y" becomes eQ==. The items stand in the order they were added.
  EXPECT_EQ(stored["items"],
            (json{{{"service", "de.velkor.mail.extension"}, {"account", "session"}, {"data", "AHRvaw=="}},
                  {{"service", "../../escape"}, {"account", "../../../tmp/x"}, {"data", "eQ=="}}}));
}

TEST_F(FileStoreTest, RepairsWideModes) {
  EXPECT_TRUE(keychain::add("s", "a", "d"));
  fs::permissions(keychainDirectory(), fs::perms::all);
  fs::permissions(keychainPath(), fs::perms::all);
  // Reading is enough to narrow both modes again; no write happens in between.
  EXPECT_EQ(keychain::read("s", "a"), "d");
  EXPECT_EQ(modeOf(keychainDirectory()), 0700u);
  EXPECT_EQ(modeOf(keychainPath()), 0600u);
}

TEST_F(FileStoreTest, DamagedFileReadsAsNoItemAndTheNextWriteReplacesIt) {
  // Several of these hold ZA==, which is Base64 for "d", under the service and account that are
  // read. A lenient reader would return "d", so getting nothing shows that the damage was noticed.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"cut off mid-write", R"({"items":[{"service":"s","account":"a","data":"ZA)"},
      {"not an object", R"([{"service":"s","account":"a","data":"ZA=="}])"},
      {"items not a list", R"({"items":{"service":"s","account":"a","data":"ZA=="}})"},
      {"data not base64", R"({"items":[{"service":"s","account":"a","data":"Z*A="}]})"},
      {"data not a string", R"({"items":[{"service":"s","account":"a","data":100}]})"},
      {"binary garbage", std::string("\x00\xff\x7b\x22", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(keychainPath(), c.bytes);
    EXPECT_EQ(keychain::read("s", "a"), std::nullopt);
    EXPECT_TRUE(keychain::add("s", "a", "neu"));
    EXPECT_EQ(keychain::read("s", "a"), "neu");
    // Exactly one item is left, with "neu" stored as bmV1. The damaged entry for the same service
    // and account must be gone, not kept beside the new one.
    EXPECT_EQ(json::parse(fileContents(keychainPath()))["items"],
              (json{{{"service", "s"}, {"account", "a"}, {"data", "bmV1"}}}));
  }
}

TEST_F(FileStoreTest, EntriesOfAForeignShapeAreKept) {
  // The number and the object without an account are not items this store could have written.
  // Adding and removing rewrite the file, and both entries have to survive that in their order.
  writeFile(keychainPath(), R"({"items":[42,{"service":"s","account":"a","data":"ZA=="},{"service":"s"}]})");
  EXPECT_EQ(keychain::read("s", "a"), "d");
  EXPECT_TRUE(keychain::add("t", "b", "e"));
  EXPECT_TRUE(keychain::remove("s", "a"));
  EXPECT_EQ(json::parse(fileContents(keychainPath()))["items"],
            (json{42, {{"service", "s"}}, {{"service", "t"}, {"account", "b"}, {"data", "ZQ=="}}}));
}

TEST_F(FileStoreTest, ALinkOrAForeignFileAtThePathIsNoKeychain) {
  // The item is well formed and would read as "d", so only the place or the owner of the file can
  // be the reason to ignore it.
  const json planted = {{"items", {{{"service", "s"}, {"account", "a"}, {"data", "ZA=="}}}}};
  const fs::path outside = keychainDirectory().parent_path() / "planted.json";
  writeFile(outside, planted.dump());
  fs::permissions(outside, fs::perms(0644));
  fs::create_directories(keychainDirectory());
  fs::create_symlink(outside, keychainPath());
  EXPECT_EQ(keychain::read("s", "a"), std::nullopt);
  EXPECT_EQ(modeOf(outside), 0644u) << "the link's target keeps its mode";
  // The write puts a regular file in the place of the link. Writing through the link would have
  // changed the planted file.
  EXPECT_TRUE(keychain::add("s", "b", "e"));
  EXPECT_FALSE(fs::is_symlink(keychainPath()));
  EXPECT_EQ(json::parse(fileContents(outside)), planted) << "the link's target is never written";
  fs::remove(outside);

  // Another user's file, writable by all, could hold anyone's items.
  writeFile(keychainPath(), planted.dump());
  fs::permissions(keychainPath(), fs::perms(0666));
  // Giving a file to another user needs privileges, so this part of the test fails for an ordinary
  // user.
  ASSERT_EQ(::chown(keychainPath().c_str(), 65534, 65534), 0);
  EXPECT_EQ(keychain::read("s", "a"), std::nullopt);
  EXPECT_EQ(modeOf(keychainPath()), 0666u) << "a foreign file is not repaired";
  EXPECT_TRUE(keychain::add("s", "b", "e"));
  EXPECT_EQ(keychain::read("s", "b"), "e");
  EXPECT_EQ(keychain::read("s", "a"), std::nullopt) << "nothing of the foreign file is taken over";
}

TEST_F(FileStoreTest, AnItemThatCouldNotBeReadBackIsRefused) {
  // An item is in place first, to show that the refused write leaves the existing file as it was.
  // The large one has 7,340,032 bytes, which Base64 turns into 9,786,712.
  ASSERT_TRUE(keychain::add("s", "a", "vorher"));
  // Base64 makes it a third larger than the file may be.
  EXPECT_FALSE(keychain::add("s", "big", std::string(7 << 20, 'x')));
  EXPECT_EQ(keychain::read("s", "a"), "vorher");
  EXPECT_EQ(keychain::read("s", "big"), std::nullopt);
}

TEST_F(FileStoreTest, RemovingNothingWritesNothing) {
  // Removing an item that does not exist counts as success, and it must not create the directory
  // as a side effect.
  EXPECT_TRUE(keychain::remove("s", "a"));
  EXPECT_FALSE(fs::exists(keychainDirectory()));
}

// The backend choice is made once per process, so each case runs in a
// fresh child process of this test program.
TEST(KeychainAutoTest, WithoutASessionBusPicksTheFileStore) {
  // In this style the child runs the test program again from its start instead of continuing from
  // a fork, so a backend already chosen in the parent does not carry over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The environment changes stay in the child, and only its exit code comes back. It is 0 when the
  // item can be read again and the keychain file exists, which proves that the file store took it.
  EXPECT_EXIT(
      {
        ::setenv("VELKOR_KEYCHAIN", "auto", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        fs::remove_all(keychainDirectory());
        EXPECT_TRUE(keychain::add("s", "auto", "d"));
        std::exit(keychain::read("s", "auto") == "d" && fs::exists(keychainPath()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
