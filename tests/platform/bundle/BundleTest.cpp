// The bundle's info dictionary read from real folders: what is absent, what
// is not text, and which plug-ins a bundle lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/bundle/Bundle.h"

namespace fs = std::filesystem;
using platform::bundle::Bundle;
using platform::bundle::InfoDictionary;
using platform::bundle::PlugIn;

namespace {

// Each test gets a new bundle folder with an empty PlugIns folder and no Info.json. The process id
// in the name keeps test programs that run side by side apart.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velkor-bundle-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Test.app/PlugIns");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path bundlePath() const { return root_ / "Test.app"; }
  void writeInfo(const std::string& text) const { write(bundlePath() / "Info.json", text); }
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  fs::path root_;
};

// In both optionals nothing differs from empty: a file of "" exists but holds no bytes, and an
// expected value of nothing means no dictionary at all, not one whose members were all dropped.
struct InfoCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no Info.json
  std::optional<InfoDictionary> expected;
};

TEST_F(BundleTest, InfoDictionaryHoldsOnlyTextValues) {
  const InfoCase cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"empty file", "", std::nullopt},
      {"not JSON", "{\"CFBundleVersion\": \"7\"", std::nullopt},
      {"a list, not an object", "[\"1.2\", \"7\"]", std::nullopt},
      {"text values",
       R"({"CFBundleIdentifier": "de.velkor.mail", "CFBundleShortVersionString": "1.2", "CFBundleVersion": "7"})",
       InfoDictionary{{"CFBundleIdentifier", "de.velkor.mail"}, {"CFBundleShortVersionString", "1.2"},
                      {"CFBundleVersion", "7"}}},
      // A number is not text: the build reads as absent, the rest stays.
      {"build as a number", R"({"CFBundleShortVersionString": "1.2", "CFBundleVersion": 7})",
       InfoDictionary{{"CFBundleShortVersionString", "1.2"}}},
      {"null, list, object and bool values",
       R"({"CFBundleName": null, "CFBundleVersion": ["7"], "PlugIns": {}, "X": true, "CFBundleShortVersionString": ""})",
       InfoDictionary{{"CFBundleShortVersionString", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the file, so none reads what the case before it wrote.
    fs::remove(bundlePath() / "Info.json");
    if (c.file) writeInfo(*c.file);
    const Bundle bundle(bundlePath());
    EXPECT_EQ(bundle.infoDictionary(), c.expected);
  }
}

TEST_F(BundleTest, ValuesAreReadAnewAndAFolderInPlaceOfTheFileReadsAsNothing) {
  // The bundle is built before its file exists, so the values below can only come from reads made
  // at the time of each call.
  const Bundle bundle(bundlePath());
  writeInfo(R"({"CFBundleVersion": "7"})");
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), "7");
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"), std::nullopt);
  writeInfo(R"({"CFBundleVersion": "8"})");
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), "8");

  // The file has to go first, as a folder cannot be created under a name that is taken.
  fs::remove(bundlePath() / "Info.json");
  fs::create_directory(bundlePath() / "Info.json");
  EXPECT_EQ(bundle.infoDictionary(), std::nullopt);
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), std::nullopt);
}

// The plug-in list maps identifiers to paths relative to PlugIns. Outside.so, Nested.so and
// Folder.so really exist, so they are left out for where or what they are, not for being absent.
TEST_F(BundleTest, PlugInsAreFilesInsideThePlugInsFolder) {
  write(bundlePath() / "PlugIns/Good.so", "");
  write(root_ / "Outside.so", "");
  fs::create_directories(bundlePath() / "PlugIns/sub");
  write(bundlePath() / "PlugIns/sub/Nested.so", "");
  fs::create_directories(bundlePath() / "PlugIns/Folder.so");
  // The raw string is split to insert an absolute path known only at run time. From
  // Test.app/PlugIns, "../../Outside.so" leads to the Outside.so beside Test.app, and ".." is
  // Test.app itself, a folder. The number 3 is no path at all.
  writeInfo(R"({"PlugIns": {
      "de.example.good": "Good.so",
      "de.example.missing": "Missing.so",
      "de.example.parent": "../../Outside.so",
      "de.example.absolute": ")" + (root_ / "Outside.so").string() + R"(",
      "de.example.nested": "sub/Nested.so",
      "de.example.folder": "Folder.so",
      "de.example.dot": "..",
      "de.example.number": 3}})");
  EXPECT_THAT(Bundle(bundlePath()).plugIns(),
              ::testing::ElementsAre(PlugIn{"de.example.good", bundlePath() / "PlugIns/Good.so"}));

  // A list has no identifiers to go with its file names, so even the existing Good.so is not
  // reported.
  writeInfo(R"({"PlugIns": ["Good.so"]})");
  EXPECT_THAT(Bundle(bundlePath()).plugIns(), ::testing::IsEmpty());
}

TEST(BundleMainTest, IsTheFolderOfTheRunningProgram) {
  // TEST_PROGRAM_DIR has to name the folder that holds this test program, spelled as the bundle
  // reports it, since paths are compared by their text.
  EXPECT_EQ(Bundle::main().bundlePath(), fs::path(TEST_PROGRAM_DIR));
  EXPECT_EQ(Bundle::main().builtInPlugInsPath(), fs::path(TEST_PROGRAM_DIR) / "PlugIns");
}

}  // namespace
