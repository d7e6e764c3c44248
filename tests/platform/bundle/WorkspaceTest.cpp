// The workspace for real: recording programs put first on PATH (xdg-open
// and an application) receive what the workspace starts, with the arguments
// it passes. Runs on a real X server: Qt's offscreen platform opens no
// addresses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/bundle/Workspace.h"

namespace fs = std::filesystem;
using platform::bundle::Workspace;

namespace {

class WorkspaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "workspace_test";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  static void TearDownTestSuite() { application_.reset(); }

  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velkor-workspace-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "records");
    for (const char* program : {"xdg-open", "velkor-test-app"}) writeRecorder(root_ / "bin" / program);
    // Only the recorders and the system's tools: no browser of this machine
    // may answer instead.
    setenv("PATH", (root_ / "bin").string().append(":/usr/bin:/bin").c_str(), 1);
    unsetenv("BROWSER");
    unsetenv("DEFAULT_BROWSER");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A program that writes its name and arguments, one a line, to a file of
  // its own in records/ (written whole, then renamed into place).
  void writeRecorder(const fs::path& path) const {
    std::ofstream(path) << "#!/bin/sh\n"
                        << "out='" << (root_ / "records").string() << "'/\"$(basename \"$0\").$$\"\n"
                        << "{ basename \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.part\"\n"
                        << "mv \"$out.part\" \"$out\"\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }

  // Every record so far, once at least `count` are there (or after `patience`).
  std::vector<std::vector<std::string>> records(std::size_t count,
                                                std::chrono::milliseconds patience = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::vector<std::vector<std::string>> found;
    while (true) {
      found.clear();
      for (const auto& entry : fs::directory_iterator(root_ / "records")) {
        if (entry.path().extension() == ".part") continue;
        std::ifstream in(entry.path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        found.push_back(lines);
      }
      if (found.size() >= count || std::chrono::steady_clock::now() > deadline) return found;
      QGuiApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  static inline std::unique_ptr<QGuiApplication> application_;
  fs::path root_;
};

using Records = std::vector<std::vector<std::string>>;

TEST_F(WorkspaceTest, OpensAWebAddressWithXdgOpen) {
  Workspace::shared().openURL("https://www.velkor.de/plattform/plugins/apple-mail/");
  EXPECT_EQ(records(1), (Records{{"xdg-open", "https://www.velkor.de/plattform/plugins/apple-mail/"}}));
}

TEST_F(WorkspaceTest, LaunchesADesktopEntryByItsExecLine) {
  const auto entry = root_ / "test.mail.desktop";
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Test Mail\n"
                       << "Exec=velkor-test-app --aus-eintrag \"zwei Wörter\" %U\n";
  Workspace::shared().open(entry);
  EXPECT_EQ(records(1), (Records{{"velkor-test-app", "--aus-eintrag", "zwei Wörter"}}));
}

TEST_F(WorkspaceTest, StartsAProgramWithoutArguments) {
  Workspace::shared().open(root_ / "bin/velkor-test-app");
  EXPECT_EQ(records(1), (Records{{"velkor-test-app"}}));
}

TEST_F(WorkspaceTest, OpensAnyOtherFileWithItsApplication) {
  std::ofstream(root_ / "Anleitung.txt") << "Text\n";
  Workspace::shared().open(root_ / "Anleitung.txt");
  EXPECT_EQ(records(1), (Records{{"xdg-open", "file://" + (root_ / "Anleitung.txt").string()}}));
}

TEST_F(WorkspaceTest, OpensNothingForAMissingPathOrABrokenEntry) {
  Workspace::shared().open(root_ / "Fehlt.desktop");
  Workspace::shared().open(root_ / "fehlt");
  std::ofstream(root_ / "broken.desktop") << "[Desktop Entry]\nType=Application\nName=Kaputt\nExec=gibt-es-nicht\n";
  Workspace::shared().open(root_ / "broken.desktop");
  // A launch after them: once its record is there, none of the others left one.
  Workspace::shared().open(root_ / "bin/velkor-test-app");
  EXPECT_EQ(records(1), (Records{{"velkor-test-app"}}));
  EXPECT_EQ(records(2, std::chrono::milliseconds(300)).size(), 1U);
}

}  // namespace
