// The probe that keeps a wedged session bus from holding a notification:
// the addresses it reads, and real sockets that answer the handshake, never
// answer it, or are not there.
#include "journal/notify/BusProbe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using velkor::journal::busAnswers;
using velkor::journal::unixSocketOf;

TEST(BusProbeTest, ReadsTheUnixSocketOfAnAddressList) {
  using namespace std::string_literals;
  const struct {
    const char* address;
    std::optional<std::string> socket;
  } cases[] = {
      {"unix:path=/run/user/1000/bus", "/run/user/1000/bus"},
      {"unix:abstract=/tmp/dbus-Xq3,guid=4f2a", "\0/tmp/dbus-Xq3"s},
      {"tcp:host=localhost,port=4711;unix:path=/tmp/a%2cb%3Bc", "/tmp/a,b;c"},
      {"unix:guid=4f2a,path=/tmp/bus", "/tmp/bus"},
      {"tcp:host=localhost,port=4711", std::nullopt},
      {"unix:path=/tmp/broken%2", std::nullopt},
      {"unix:path=/tmp/broken%zz", std::nullopt},
      {"unix:path=", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(unixSocketOf(c.address), c.socket) << c.address;
}

// A listening Unix socket in a folder of its own; `answer` is what it says
// to each connection once the handshake's first line came, or nothing.
class Listener {
 public:
  explicit Listener(std::optional<std::string> answer) : answer_(std::move(answer)) {
    path_ = std::filesystem::path(testing::TempDir()) / ("bus-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
    std::filesystem::remove(path_);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strncpy(where.sun_path, path_.c_str(), sizeof(where.sun_path) - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    server_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string heard;
      char buffer[256];
      while (heard.find("\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        heard.append(buffer, static_cast<std::size_t>(n));
      }
      heard_ = heard;
      if (answer_) (void)::send(client, answer_->data(), answer_->size(), MSG_NOSIGNAL);
      // Held open until the prober is done with it.
      while (::recv(client, buffer, sizeof(buffer), 0) > 0) {
      }
      ::close(client);
    });
  }
  ~Listener() { stop(); }
  // Ends the server; what it heard may be read after it.
  void stop() {
    if (!server_.joinable()) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    server_.join();
    std::filesystem::remove(path_);
  }
  [[nodiscard]] std::string address() const { return "unix:path=" + path_.string(); }
  [[nodiscard]] const std::string& heard() const { return heard_; }

 private:
  static inline int count_ = 0;
  std::optional<std::string> answer_;
  std::filesystem::path path_;
  int fd_ = -1;
  std::thread server_;
  std::string heard_;
};

TEST(BusProbeTest, TakesABusThatAnswersAndGivesUpOnOneThatNeverDoes) {
  {
    Listener bus(std::string("OK 1234deadbeef\r\n"));
    EXPECT_TRUE(busAnswers(bus.address(), 1000ms));
  }
  {
    Listener bus(std::string("REJECTED EXTERNAL\r\n"));
    EXPECT_TRUE(busAnswers(bus.address(), 1000ms)) << "an answer: the bus is alive";
  }
  {
    // Takes the connection, reads the handshake, says nothing.
    Listener bus(std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(busAnswers(bus.address(), 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "bounded by the wait given";
  }
  EXPECT_FALSE(busAnswers("unix:path=" + (std::filesystem::path(testing::TempDir()) / "no-bus-here").string(), 1000ms));
}

TEST(BusProbeTest, SpeaksTheHandshakesFirstLine) {
  std::string heard;
  {
    Listener bus(std::string("OK 1234\r\n"));
    ASSERT_TRUE(busAnswers(bus.address(), 1000ms));
    bus.stop();
    heard = bus.heard();
  }
  std::string uid;
  for (const char digit : std::to_string(::getuid())) {
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02x", static_cast<unsigned char>(digit));
    uid += hex;
  }
  EXPECT_EQ(heard, std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n");
}

}  // namespace
