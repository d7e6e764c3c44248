// Filing in a process of its own: whatever the plug-in does, the call comes
// back, by the deadline, with one line that says what became of the filing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "hosts/sendmail/MailFiling.h"

namespace fs = std::filesystem;
using namespace hosts::sendmail;

namespace {

std::string endOf(const std::string& text, std::size_t length) {
  return text.size() > length ? text.substr(text.size() - length) : text;
}

class FilingApartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    request_.message = "From: anna@velkor-demo.de\r\nTo: hans@mueller-bau.de\r\nSubject: x\r\n\r\nText\r\n";
    request_.stateDir = fs::temp_directory_path() / ("velkor-filing-apart-" + std::to_string(::getpid()));
    request_.keychain = "file";
    request_.loginCommand = "velkor-sendmail login";
  }
  void TearDown() override { fs::remove_all(request_.stateDir); }

  // What the filing wrote on standard error, and how long it took.
  std::pair<std::string, std::chrono::milliseconds> fileWith(const std::string& plugin,
                                                             std::chrono::milliseconds limit = kFilingLimit) {
    request_.plugin = plugin;
    ::testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    fileMessageApart(request_, started + limit);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return {::testing::internal::GetCapturedStderr(), took};
  }

  FilingRequest request_;
};

TEST_F(FilingApartTest, APlugInThatHangsIsEndedAtTheDeadline) {
  const auto [said, took] = fileWith(HANGING_PLUGIN, std::chrono::seconds(2));
  const std::string line =
      ": nicht abgelegt: Die Ablage hat ihre Frist überschritten und wurde abgebrochen. Die Mail wurde gesendet.\n";
  EXPECT_EQ(endOf(said, line.size()), line) << said;
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(20));  // not the plug-in's own end: it has none
}

TEST_F(FilingApartTest, APlugInThatCrashesIsReported) {
  const auto [said, took] = fileWith(CRASHING_PLUGIN);
  const std::string line = ": nicht abgelegt: Die Erweiterung ist abgestürzt (Signal 6). Die Mail wurde gesendet.\n";
  EXPECT_EQ(endOf(said, line.size()), line) << said;
}

}  // namespace
