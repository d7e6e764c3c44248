// The user defaults against real files in the test's own XDG_CONFIG_HOME.
#include "platform/defaults/UserDefaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/defaults/PrivateFile.h"
#include "tests/support/PrivateFileChecks.h"

namespace {

namespace fs = std::filesystem;
using platform::defaults::UserDefaults;

// The variable is read on each call, so these paths follow a test that changes it. It must be set,
// because a path cannot be built from a null pointer.
fs::path defaultsDirectory() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "velkor-mail"; }
fs::path defaultsPath() { return defaultsDirectory() / "defaults.json"; }

using testing_support::fileContents;
using testing_support::modeOf;
using testing_support::writeFile;

// Every test uses the same shared UserDefaults object. Removing its folder is enough to reset it,
// because the values are read from the file each time.
class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before the folder's path is built from it; the assertion ends SetUp, so nothing is
    // removed when the variable is unset.
    ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr);
    fs::remove_all(defaultsDirectory());
  }
  UserDefaults& defaults = UserDefaults::standard();
};

TEST_F(UserDefaultsTest, SetGetOverwriteAndRemove) {
  EXPECT_EQ(defaults.string("lastResult"), std::nullopt);
  EXPECT_TRUE(defaults.set("lastResult", "„Angebot“ abgelegt bei: Anna Schmidt"));
  // An empty text is a stored value and must stay distinct from an absent one, which reads as
  // nullopt.
  EXPECT_TRUE(defaults.set("other", ""));
  EXPECT_EQ(defaults.string("lastResult"), "„Angebot“ abgelegt bei: Anna Schmidt");
  EXPECT_EQ(defaults.string("other"), "");

  EXPECT_TRUE(defaults.set("lastResult", "Ablage in Velkor fehlgeschlagen (abgebrochen). Die Mail wurde trotzdem gesendet."));
  EXPECT_EQ(defaults.string("lastResult"),
            "Ablage in Velkor fehlgeschlagen (abgebrochen). Die Mail wurde trotzdem gesendet.");
  EXPECT_EQ(defaults.string("other"), "");

  EXPECT_TRUE(defaults.remove("other"));
  EXPECT_TRUE(defaults.remove("never-set"));
  EXPECT_EQ(defaults.string("other"), std::nullopt);
  EXPECT_TRUE(defaults.string("lastResult").has_value());
}

TEST_F(UserDefaultsTest, IsKeptInTheFileAndReadFromItEachTime) {
  EXPECT_TRUE(defaults.set("lastResult", "erste"));
  const auto stored = nlohmann::json::parse(fileContents(defaultsPath()));
  // The whole document is compared, so an extra member written beside the value would fail here
  // too.
  EXPECT_EQ(stored, (nlohmann::json{{"lastResult", "erste"}}));

  // Another process replacing the file is seen by the next read.
  writeFile(defaultsPath(), R"({"lastResult": "von außen", "n": 5})");
  EXPECT_EQ(defaults.string("lastResult"), "von außen");
  EXPECT_EQ(defaults.string("n"), std::nullopt) << "a member that is not text reads as absent";
}

TEST_F(UserDefaultsTest, DamagedFileReadsEmptyAndIsReplacedByTheNextWrite) {
  // Each entry breaks at a different stage: no text, incomplete text, the wrong top-level type,
  // invalid bytes, and nesting that could exhaust the stack of a parser that recurses once per
  // level.
  const std::vector<std::string> damaged = {
      "",                                  // truncated to nothing
      "{\"lastResult\": \"halb",           // cut off mid-write by some other program
      "[\"lastResult\"]",                  // valid JSON, not an object
      "{\"lastResult\": \"\xff\xfe\"}",    // not UTF-8
      std::string(200000, '['),            // deep nesting
  };
  for (const std::string& bytes : damaged) {
    // Cut short because the last entry is 200000 characters long.
    SCOPED_TRACE(bytes.substr(0, 40));
    writeFile(defaultsPath(), bytes);
    EXPECT_EQ(defaults.string("lastResult"), std::nullopt);
    EXPECT_TRUE(defaults.set("lastResult", "neu"));
    EXPECT_EQ(defaults.string("lastResult"), "neu");
    // Only the new key may be there: nothing of the damaged content is carried over.
    EXPECT_EQ(nlohmann::json::parse(fileContents(defaultsPath())), (nlohmann::json{{"lastResult", "neu"}}));
  }
}

TEST_F(UserDefaultsTest, FileAndDirectoryArePrivateAndRepaired) {
  EXPECT_TRUE(defaults.set("lastResult", "x"));
  EXPECT_EQ(modeOf(defaultsDirectory()), 0700u);
  EXPECT_EQ(modeOf(defaultsPath()), 0600u);

  fs::permissions(defaultsDirectory(), fs::perms::all);
  fs::permissions(defaultsPath(), fs::perms::all);
  EXPECT_EQ(defaults.string("lastResult"), "x");
  EXPECT_EQ(modeOf(defaultsDirectory()), 0700u) << "a read repairs the directory";
  EXPECT_EQ(modeOf(defaultsPath()), 0600u) << "a read repairs the file";

  // This time no read comes between the loosened mode and the checks, so the write has to repair
  // the directory itself.
  fs::permissions(defaultsDirectory(), fs::perms::all);
  EXPECT_TRUE(defaults.set("lastResult", "y"));
  EXPECT_EQ(modeOf(defaultsDirectory()), 0700u);
  EXPECT_EQ(modeOf(defaultsPath()), 0600u);

  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(defaultsDirectory())) names.push_back(entry.path().filename());
  // Matches one entry exactly, so a leftover file under any name fails the test.
  EXPECT_THAT(names, ::testing::ElementsAre("defaults.json"));
}

TEST_F(UserDefaultsTest, SpecialFilesAtThePathNeitherHangNorCrash) {
  fs::create_directories(defaultsDirectory());
  // Opening a FIFO for reading normally blocks until a writer appears, and here none ever does. A
  // read that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(defaultsPath().c_str(), 0600), 0);
  EXPECT_EQ(defaults.string("lastResult"), std::nullopt);
  EXPECT_TRUE(defaults.set("lastResult", "über die FIFO hinweg"));
  EXPECT_EQ(defaults.string("lastResult"), "über die FIFO hinweg");

  fs::remove(defaultsPath());
  // The path now leads to a directory through a link, so the write has to replace the link and
  // cannot write through it.
  fs::create_directory_symlink("/", defaultsPath());
  EXPECT_EQ(defaults.string("lastResult"), std::nullopt) << "a directory is no defaults file";
  EXPECT_TRUE(defaults.set("lastResult", "ersetzt"));
  EXPECT_EQ(defaults.string("lastResult"), "ersetzt");
  EXPECT_TRUE(fs::is_directory("/")) << "the link itself is replaced, not written through";
}

// Only a regular file of the user's own is trusted. Anything else at the
// path reads as absent, is neither followed nor chmodded, and is replaced by
// the next write. (The suites run as root, which may hand a file to another
// user.)
TEST_F(UserDefaultsTest, OnlyAFileOfTheUsersOwnIsReadAndNothingElseIsChanged) {
  // This file lies beside the defaults folder, where clearing that folder does not reach it, so
  // each round writes it anew and removes it at the end.
  const fs::path outside = defaultsDirectory().parent_path() / "some-file-of-the-system";
  const std::string stored = R"({"lastResult": "untergeschoben"})";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a link to another file",
       [&] {
         fs::create_directories(defaultsDirectory());
         fs::create_symlink(outside, defaultsPath());
       }},
      {"a file of another user, writable by all",
       [&] {
         writeFile(defaultsPath(), stored);
         fs::permissions(defaultsPath(), fs::perms(0666));
         ASSERT_EQ(::chown(defaultsPath().c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(defaultsDirectory());
    // The target holds a valid value, so a read that followed the link would return
    // "untergeschoben" and fail the check for nullopt.
    writeFile(outside, stored);
    fs::permissions(outside, fs::perms(0644));
    c.plant();

    EXPECT_EQ(defaults.string("lastResult"), std::nullopt);
    EXPECT_EQ(modeOf(outside), 0644u) << "the link's target keeps its mode";
    EXPECT_TRUE(defaults.set("lastResult", "eigener Wert"));
    EXPECT_EQ(defaults.string("lastResult"), "eigener Wert");
    EXPECT_FALSE(fs::is_symlink(defaultsPath()));
    // Unlike stat, lstat describes the entry at the path itself, so a remaining link could not
    // pass with its target's owner and mode.
    struct stat st {};
    ASSERT_EQ(::lstat(defaultsPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid()) << "the foreign file is replaced by one of our own";
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(fileContents(outside), stored) << "the link's target is never written";
    fs::remove(outside);
  }
}

// What is written can be read back: a value that would make the file larger
// than a read accepts is refused, and the stored values stay as they were.
TEST_F(UserDefaultsTest, AWriteThatCouldNotBeReadBackIsRefused) {
  ASSERT_TRUE(defaults.set("lastResult", "vorher"));
  // The value alone is as long as the limit. Even compact JSON adds 17 characters around it, for
  // the braces, the quotes, the colon and the key lastResult, so the file would be too large.
  const std::string tooLarge(platform::defaults::PrivateFile::kMaxFileBytes, 'x');
  EXPECT_FALSE(defaults.set("lastResult", tooLarge));
  EXPECT_EQ(defaults.string("lastResult"), "vorher");

  // The 1024 bytes left over hold the key and the JSON punctuation. The new value replaces
  // "vorher", so the two do not add up.
  const std::string fits(platform::defaults::PrivateFile::kMaxFileBytes - 1024, 'x');
  EXPECT_TRUE(defaults.set("lastResult", fits));
  EXPECT_EQ(defaults.string("lastResult"), fits);
}

TEST_F(UserDefaultsTest, AWriteThatFailsSaysSo) {
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  const std::string saved = std::getenv("XDG_CONFIG_HOME");
  // A regular file stands where the configuration folder should be, so no folder can be created
  // below it. Unlike missing permissions, this stops root as well.
  const fs::path blocked = fs::path(saved) / "blocked";
  writeFile(blocked, "a file where the folder would be");
  ::setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
  // Both results are taken while the variable points at the blocked path and are checked only
  // after it is restored.
  const bool stored = defaults.set("lastResult", "neu");
  const bool removed = defaults.remove("lastResult");
  ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  fs::remove(blocked);
  EXPECT_FALSE(stored);
  EXPECT_TRUE(removed) << "removing what is not there needs no write";
}

// The folder may be a link to another (a dotfile manager's); it is used as
// it is. Its target is never chmodded: a link planted there could point at
// any directory of the system.
TEST_F(UserDefaultsTest, ADirectoryLinkedElsewhereIsUsedAndNotChmodded) {
  const fs::path elsewhere = defaultsDirectory().parent_path() / "elsewhere";
  // SetUp clears only the defaults folder, so a folder left here by an interrupted run has to be
  // removed separately.
  fs::remove_all(elsewhere);
  fs::create_directories(elsewhere);
  // Mode 0755 differs from the 0700 given to a folder of its own, so a chmod through the link
  // would show below.
  fs::permissions(elsewhere, fs::perms(0755));
  fs::create_directory_symlink(elsewhere, defaultsDirectory());
  EXPECT_TRUE(defaults.set("lastResult", "verlinkt"));
  EXPECT_EQ(defaults.string("lastResult"), "verlinkt");
  EXPECT_TRUE(fs::is_regular_file(elsewhere / "defaults.json"));
  EXPECT_EQ(modeOf(elsewhere / "defaults.json"), 0600u);
  EXPECT_EQ(modeOf(elsewhere), 0755u);
  // Removes only the link; the folder it points to is removed by the next line.
  fs::remove(defaultsDirectory());
  fs::remove_all(elsewhere);
}

// A write has to keep the keys already in the file. If two writers both read it before either
// wrote, the later one would drop the other's key: with k0-0 and k1-0, only one would remain. The
// threads store 8 * 25 = 200 different keys.
TEST_F(UserDefaultsTest, ConcurrentWritersLoseNoKey) {
  constexpr int kThreads = 8;
  constexpr int kKeysPerThread = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int k = 0; k < kKeysPerThread; ++k) {
        const std::string key = "k" + std::to_string(t) + "-" + std::to_string(k);
        EXPECT_TRUE(UserDefaults::standard().set(key, key));
        // Checks the key right after its write; the loop after the join finds keys that a later
        // write dropped.
        EXPECT_EQ(UserDefaults::standard().string(key), key);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeysPerThread; ++k) {
      const std::string key = "k" + std::to_string(t) + "-" + std::to_string(k);
      EXPECT_EQ(defaults.string(key), key);
    }
  }
}

TEST(PrivateFileTest, NowhereToKeepTheFileDropsWritesWithoutFailing) {
  // An empty path stands for having no place to store anything.
  const platform::defaults::PrivateFile nowhere({});
  EXPECT_EQ(nowhere.read(), std::nullopt);
  // The callback offers new content, yet update must report false, since there is nowhere to put
  // it.
  EXPECT_FALSE(nowhere.update([](const auto&) { return std::optional<std::string>("x"); }));
}

TEST(PrivateFileTest, XdgDirectoriesFallBackToHome) {
  // XDG_DATA_HOME must be set before the test, as a string cannot be built from a null pointer.
  // The value is put back at the end.
  const std::string saved = std::getenv("XDG_DATA_HOME");
  ::setenv("XDG_DATA_HOME", "relative/path", 1);
  // A relative value counts as unset, so the result does not depend on the working directory.
  EXPECT_EQ(platform::defaults::dataHome(), fs::path(std::getenv("HOME")) / ".local/share");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(platform::defaults::dataHome(), fs::path(std::getenv("HOME")) / ".local/share");
  ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  EXPECT_EQ(platform::defaults::dataHome(), fs::path(saved));
}

}  // namespace
