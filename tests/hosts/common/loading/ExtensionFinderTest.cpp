// Finding the installed extension in bundles below the application folders:
// the order of the folders, the identifier that decides, and what a host
// loads when it is given a plug-in, a build tree or nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "hosts/common/loading/ExtensionFinder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtension = "de.velkor.mail.extension";

class ExtensionFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velkor-finder-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    setenv("XDG_DATA_HOME", (root_ / "home/.local/share").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ / "usr/local/share:").string().append((root_ / "usr/share/").string()).c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A bundle at `bundle` whose Info.json lists `identifier` → its plug-in.
  fs::path installBundle(const fs::path& bundle, const std::string& identifier) const {
    fs::create_directories(bundle / "PlugIns");
    std::ofstream(bundle / "Info.json") << R"({"CFBundleIdentifier": "de.example.app", "PlugIns": {")" << identifier
                                        << R"(": "Extension.so"}})";
    std::ofstream(bundle / "PlugIns/Extension.so") << "";
    return bundle / "PlugIns/Extension.so";
  }

  fs::path root_;
};

TEST_F(ExtensionFinderTest, FindsTheBundleThatListsTheIdentifier) {
  installBundle(root_ / "usr/lib/other/Other.app", "de.example.other");
  const auto mail = installBundle(root_ / "usr/lib/velkor-mail/VelkorMail.app", kExtension);
  EXPECT_EQ(hosts::findExtension(kExtension, {}), mail);
  EXPECT_EQ(hosts::findExtension("de.example.other", {}), root_ / "usr/lib/other/Other.app/PlugIns/Extension.so");
  EXPECT_EQ(hosts::findExtension("de.example.none", {}), std::nullopt);
}

TEST_F(ExtensionFinderTest, BuildTreeThenUserThenSystemInTheirOrder) {
  const auto system = installBundle(root_ / "usr/lib/velkor-mail/VelkorMail.app", kExtension);
  const auto local = installBundle(root_ / "usr/local/lib/velkor-mail/VelkorMail.app", kExtension);
  EXPECT_EQ(hosts::findExtension(kExtension, {}), local);  // XDG_DATA_DIRS's order
  const auto user = installBundle(root_ / "home/.local/lib/velkor-mail/VelkorMail.app", kExtension);
  EXPECT_EQ(hosts::findExtension(kExtension, {}), user);
  // A build tree holds the bundle itself; the folder or the bundle may be given.
  const auto build = installBundle(root_ / "build/VelkorMail.app", kExtension);
  EXPECT_EQ(hosts::findExtension(kExtension, {root_ / "build"}), build);
  EXPECT_EQ(hosts::findExtension(kExtension, {root_ / "build/VelkorMail.app"}), build);
  // A folder without the extension is passed over.
  EXPECT_EQ(hosts::findExtension(kExtension, {root_ / "missing", root_ / "usr/lib/other"}), user);

  const auto folders = hosts::applicationFolders({root_ / "build"});
  EXPECT_THAT(folders, ::testing::IsSupersetOf({root_ / "build", root_ / "home/.local/lib", root_ / "usr/local/lib",
                                                root_ / "usr/lib"}));
  EXPECT_EQ(folders.front(), root_ / "build");
  (void)system;
}

TEST_F(ExtensionFinderTest, ABundleWithoutItsInfoDictionaryOrPlugInIsNoneOfIt) {
  const auto plugin = installBundle(root_ / "usr/lib/velkor-mail/VelkorMail.app", kExtension);
  fs::remove(plugin);
  EXPECT_EQ(hosts::findExtension(kExtension, {}), std::nullopt);
  std::ofstream(plugin) << "";
  fs::remove(root_ / "usr/lib/velkor-mail/VelkorMail.app/Info.json");
  EXPECT_EQ(hosts::findExtension(kExtension, {}), std::nullopt);
}

TEST_F(ExtensionFinderTest, WhatAHostLoads) {
  const auto installed = installBundle(root_ / "usr/lib/velkor-mail/VelkorMail.app", kExtension);
  const auto build = installBundle(root_ / "build/VelkorMail.app", kExtension);
  // --plugin wins over everything.
  EXPECT_EQ(hosts::extensionToLoad("/x/given.so", "/x/build-tree.so", {root_ / "build"}, kExtension), "/x/given.so");
  // A development build's own plug-in, unless a build tree is named.
  EXPECT_EQ(hosts::extensionToLoad(std::nullopt, "/x/build-tree.so", {}, kExtension), "/x/build-tree.so");
  EXPECT_EQ(hosts::extensionToLoad(std::nullopt, "/x/build-tree.so", {root_ / "build"}, kExtension), build);
  // An installable build finds the installed one.
  EXPECT_EQ(hosts::extensionToLoad(std::nullopt, "", {}, kExtension), installed);
  try {
    (void)hosts::extensionToLoad(std::nullopt, "", {}, "de.example.none");
    FAIL() << "no extension, no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Die Erweiterung „de.example.none“ ist in keinem installierten Programm zu finden.");
  }
}

}  // namespace
