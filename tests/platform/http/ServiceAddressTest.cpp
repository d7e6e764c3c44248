// The service's address as a person types it, and which setting counts.
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/http/ServiceAddress.h"

namespace platform::http {
namespace {

TEST(ServiceAddress, TypedFormsGiveTheBaseURL) {
  const std::pair<const char*, const char*> cases[] = {
      {"velkor.example.com", "https://velkor.example.com/v1"},
      {"  Velkor.Example.COM:8443 ", "https://velkor.example.com:8443/v1"},
      {"https://velkor.example.com", "https://velkor.example.com/v1"},
      {"HTTPS://velkor.example.com/", "https://velkor.example.com/v1"},
      {"https://velkor.example.com/v1", "https://velkor.example.com/v1"},
      {"https://velkor.example.com/v1/", "https://velkor.example.com/v1"},
      {"http://127.0.0.1:18643/v1", "http://127.0.0.1:18643/v1"},
      {"http://127.8.9.1", "http://127.8.9.1/v1"},
      {"http://localhost:9000", "http://localhost:9000/v1"},
      {"http://[::1]:9000", "http://[::1]:9000/v1"},
      {"https://[2001:db8::1]:8443", "https://[2001:db8::1]:8443/v1"},
  };
  for (const auto& [typed, base] : cases) {
    const ServiceAddress address = serviceAddress(typed);
    EXPECT_TRUE(address) << typed << ": " << address.problem;
    EXPECT_EQ(address.baseURL, base) << typed;
  }
}

// The messages are compared in full, so a change of wording in serviceAddress() has to be repeated
// here. A refusal quotes the text as typed, while empty and blank input share a message of their
// own.
TEST(ServiceAddress, RefusedFormsSayWhy) {
  // Shared ending of the scheme refusals. The ftp address gets it too, because what counts is that
  // the scheme is neither https nor http to this machine.
  const std::string onlyHTTPS =
      "Velkor wird nur über https:// erreicht (http:// nur zu diesem Rechner: 127.0.0.1, localhost, ::1).";
  const std::pair<const char*, std::string> cases[] = {
      {"", "Die Velkor-Adresse ist leer."},
      {"   ", "Die Velkor-Adresse ist leer."},
      {"http://velkor.example.com", "Die Velkor-Adresse „http://velkor.example.com“ ist nicht zulässig: " + onlyHTTPS},
      // Looks like loopback, is a name anyone can register.
      {"http://127.0.0.1.example.com", "Die Velkor-Adresse „http://127.0.0.1.example.com“ ist nicht zulässig: " + onlyHTTPS},
      {"http://[::ffff:10.0.0.1]", "Die Velkor-Adresse „http://[::ffff:10.0.0.1]“ ist nicht zulässig: " + onlyHTTPS},
      {"ftp://velkor.example.com", "Die Velkor-Adresse „ftp://velkor.example.com“ ist nicht zulässig: " + onlyHTTPS},
      {"https://user:pw@velkor.example.com",
       "Die Velkor-Adresse „https://user:pw@velkor.example.com“ ist nicht zulässig: Sie darf nur Rechnername und Port "
       "enthalten."},
      {"https://velkor.example.com/v1?x=1",
       "Die Velkor-Adresse „https://velkor.example.com/v1?x=1“ ist nicht zulässig: Sie darf nur Rechnername und Port "
       "enthalten."},
      {"https://velkor.example.com/api",
       "Die Velkor-Adresse „https://velkor.example.com/api“ ist nicht zulässig: Sie darf keinen anderen Pfad als /v1 "
       "haben."},
      {"velkor example.com", "Die Velkor-Adresse „velkor example.com“ ist nicht zulässig: Sie enthält Leerzeichen."},
      {"https://", "Die Velkor-Adresse „https://“ ist nicht zulässig: Das ist keine gültige Adresse."},
  };
  for (const auto& [typed, problem] : cases) {
    const ServiceAddress address = serviceAddress(typed);
    EXPECT_FALSE(address) << typed;
    EXPECT_EQ(address.problem, problem) << typed;
    // A refusal must leave no half-built URL behind that a caller could go on to use.
    EXPECT_EQ(address.baseURL, "") << typed;
  }
}

class ChosenAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side off one another's file. This only
    // picks the name; until writeMachineFile() runs there is no file.
    file_ = std::filesystem::temp_directory_path() / ("velkor-mail-conf-" + std::to_string(::getpid()));
  }
  // remove() merely returns false for a missing file, so a test that wrote none still tears down
  // without an error.
  void TearDown() override { std::filesystem::remove(file_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // chooseServiceAddress() reads it. A second call would replace the earlier text.
  void writeMachineFile(const std::string& text) { std::ofstream(file_) << text; }
  std::filesystem::path file_;
};

TEST_F(ChosenAddressTest, UserOverMachineOverBuiltIn) {
  const char* builtIn = "https://app.velkor.de/v1";
  // No machine file exists yet, and its absence must lead to the built-in address rather than to a
  // problem.
  auto chosen = chooseServiceAddress(std::nullopt, file_, builtIn);
  EXPECT_EQ(chosen.source, AddressSource::builtIn);
  EXPECT_EQ(chosen.address.baseURL, builtIn);

  // The reader has to get past a comment line, an empty line, blanks around key and value, and a
  // key it does not know.
  writeMachineFile("# Velkor der Firma\n\n service-host = velkor.firma.de \nanderes = x\n");
  chosen = chooseServiceAddress(std::nullopt, file_, builtIn);
  EXPECT_EQ(chosen.source, AddressSource::machine);
  EXPECT_EQ(chosen.address.baseURL, "https://velkor.firma.de/v1");

  // The file still names velkor.firma.de, so this result shows the user's setting winning over a
  // valid machine setting.
  chosen = chooseServiceAddress("https://velkor.test:8443", file_, builtIn);
  EXPECT_EQ(chosen.source, AddressSource::user);
  EXPECT_EQ(chosen.address.baseURL, "https://velkor.test:8443/v1");
}

// The built-in address is valid here, so quietly falling back to it would give a non-empty baseURL
// and fail the test.
TEST_F(ChosenAddressTest, AValueNotAllowedIsNamedNotSkipped) {
  writeMachineFile("service-host = http://velkor.firma.de\n");
  auto chosen = chooseServiceAddress(std::nullopt, file_, "https://app.velkor.de/v1");
  EXPECT_FALSE(chosen.address);
  EXPECT_EQ(chosen.address.baseURL, "");
  // The origin of the value goes in before the closing full stop, so that the reader knows which
  // file to correct.
  EXPECT_EQ(chosen.address.problem,
            "Die Velkor-Adresse „http://velkor.firma.de“ ist nicht zulässig: Velkor wird nur über https:// erreicht "
            "(http:// nur zu diesem Rechner: 127.0.0.1, localhost, ::1) (eingestellt in " + file_.string() + ").");

  // The file keeps its refused value, so the ending about the user's own setting shows which of
  // the two was judged.
  chosen = chooseServiceAddress("http://10.0.0.5", file_, "https://app.velkor.de/v1");
  EXPECT_FALSE(chosen.address);
  EXPECT_NE(chosen.address.problem.find("(eigene Einstellung; ändern mit dem Befehl config service-host)."),
            std::string::npos);
}

}  // namespace
}  // namespace platform::http
