// A session bus that accepts a connection and then never answers (a wedged
// dbus-daemon): the keychain must neither hang on it nor, in `auto`, wait
// for it longer than the bound before falling back to the file store.
//
// The backend choice is made once per process, so each case runs in a
// fresh child process of this test program.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/keychain/GenericPasswordStore.h"

namespace {

namespace fs = std::filesystem;
namespace keychain = platform::keychain;
using Clock = std::chrono::steady_clock;

constexpr auto kHangBound = std::chrono::seconds(5);

fs::path keychainFile() { return fs::path(std::getenv("XDG_DATA_HOME")) / "velkor-mail" / "keychain.json"; }

// Listens on a fresh socket and never accepts: connecting succeeds, the
// bus's greeting never comes. Points DBUS_SESSION_BUS_ADDRESS at it.
int listenAsAWedgedBus() {
  const fs::path home = std::getenv("HOME");
  fs::create_directories(home);
  const fs::path path = home / "wedged-bus";
  fs::remove(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    std::exit(3);
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path.string()).c_str(), 1);
  return fd;
}

class HungBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::remove(keychainFile());
  }
};

TEST_F(HungBusTest, AutoFallsBackToTheFileStoreWithinTheBound) {
  EXPECT_EXIT(
      {
        const int bus = listenAsAWedgedBus();
        ::setenv("VELKOR_KEYCHAIN", "auto", 1);
        const auto start = Clock::now();
        const bool added = keychain::add("s", "a", "d");
        const bool bounded = Clock::now() - start < kHangBound;
        const bool inFile = added && keychain::read("s", "a") == "d" && fs::exists(keychainFile());
        ::close(bus);
        std::exit(bounded && inFile ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(HungBusTest, SecretServiceCallsGiveUpWithinTheBound) {
  EXPECT_EXIT(
      {
        const int bus = listenAsAWedgedBus();
        ::setenv("VELKOR_KEYCHAIN", "secret-service", 1);
        auto start = Clock::now();
        const bool refused = !keychain::add("s", "a", "d");
        bool bounded = refused && Clock::now() - start < kHangBound;
        start = Clock::now();
        const bool nothing = !keychain::read("s", "a").has_value();
        bounded = bounded && Clock::now() - start < kHangBound;
        ::close(bus);
        std::exit(bounded && nothing && !fs::exists(keychainFile()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
