/*
 * Finds the Unix socket in a D-Bus address list, connects to it without blocking, sends the
 * opening authentication line and reads until a whole line has come back. One deadline, set when
 * busAnswers starts, covers connecting, sending and receiving, so time spent in one step is
 * missing from the next. The socket is closed on every way out.
 */
#include "journal/notify/BusProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace velkor::journal {

namespace {

using Clock = std::chrono::steady_clock;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value of an address with its %XX escapes undone; nothing when one is broken.
std::optional<std::string> unescaped(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      text += value[i];
      continue;
    }
    // Both digits must be there: "%2" at the end is broken, while "%2f" just fits.
    if (i + 2 >= value.size()) return std::nullopt;
    const int high = hexValue(value[i + 1]), low = hexValue(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%2f" this is 2 * 16 + 15 = 47, the slash.
    text += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return text;
}

// Milliseconds left until `until`, at least 0.
int left(Clock::time_point until) {
  const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return rest > 0 ? static_cast<int>(rest) : 0;
}

// The time left is worked out anew each round, so a signal that interrupts poll does not extend
// the wait. With no time left poll still reports a descriptor that is ready already.
bool waitFor(int fd, short events, Clock::time_point until) {
  while (true) {
    pollfd ready{.fd = fd, .events = events, .revents = 0};
    const int result = ::poll(&ready, 1, left(until));
    // poll also wakes for errors and hang-ups nobody asked for; those alone count as failure.
    if (result > 0) return (ready.revents & events) != 0;
    if (result == 0 || errno != EINTR) return false;
  }
}

}  // namespace

std::optional<std::string> unixSocketOf(std::string_view addresses) {
  while (!addresses.empty()) {
    const auto end = addresses.find(';');
    std::string_view address = addresses.substr(0, end);
    addresses = end == std::string_view::npos ? std::string_view{} : addresses.substr(end + 1);
    // Other transports are passed over, and so is a unix entry with neither path nor abstract; the
    // search goes on with the next entry.
    if (!address.starts_with("unix:")) continue;
    address.remove_prefix(5);
    while (!address.empty()) {
      const auto comma = address.find(',');
      const std::string_view pair = address.substr(0, comma);
      address = comma == std::string_view::npos ? std::string_view{} : address.substr(comma + 1);
      const auto equals = pair.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view key = pair.substr(0, equals);
      if (key != "path" && key != "abstract") continue;
      auto value = unescaped(pair.substr(equals + 1));
      // A broken or empty value ends the search without trying later entries. Callers can rely on
      // a returned path having a first byte.
      if (!value || value->empty()) return std::nullopt;
      return key == "abstract" ? std::string(1, '\0') + *value : *value;
    }
  }
  return std::nullopt;
}

bool busAnswers(std::string_view addresses, std::chrono::milliseconds bound) {
  const auto until = Clock::now() + bound;
  const auto path = unixSocketOf(addresses);
  sockaddr_un where{};
  // A path as long as sun_path is refused too, which leaves room for the closing NUL that the
  // zeroed structure supplies.
  if (!path || path->size() >= sizeof(where.sun_path)) return false;
  where.sun_family = AF_UNIX;
  std::memcpy(where.sun_path, path->data(), path->size());
  // An abstract name is compared over its exact length, so no closing NUL may be counted: a NUL
  // and "bus" count 4 bytes, "/bus" counts 5.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path->size() + (path->front() == '\0' ? 0 : 1));

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct Closed {
    int fd;
    ~Closed() { ::close(fd); }
  } closed{fd};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return false;
    if (!waitFor(fd, POLLOUT, until)) return false;
    int error = 0;
    socklen_t size = sizeof(error);
    // Becoming writable only says that the attempt is over; SO_ERROR says whether it succeeded.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  // The handshake's first step: a NUL byte, then EXTERNAL with this
  // process's user id, in hex of its decimal digits.
  std::string hello(1, '\0');
  hello += "AUTH EXTERNAL ";
  // User id 1000 is sent as 31303030: the digit 1 is the byte 0x31, each 0 is 0x30.
  for (const char digit : std::to_string(::getuid())) {
    static constexpr char kHex[] = "0123456789abcdef";
    hello += kHex[static_cast<unsigned char>(digit) >> 4];
    hello += kHex[static_cast<unsigned char>(digit) & 0xf];
  }
  hello += "\r\n";
  std::size_t sent = 0;
  while (sent < hello.size()) {
    if (!waitFor(fd, POLLOUT, until)) return false;
    // MSG_NOSIGNAL turns a bus that has hung up into an error here, where SIGPIPE would end the
    // program. A partial send resumes at `sent`.
    const ssize_t n = ::send(fd, hello.data() + sent, hello.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  // Any whole line is an answer: OK, or REJECTED with the mechanisms the
  // bus takes (Qt D-Bus then finds its own way, or fails at once).
  std::string answer;
  // The size limit stops a peer that keeps sending without ever ending its line.
  while (answer.find("\r\n") == std::string::npos && answer.size() < 4096) {
    if (!waitFor(fd, POLLIN, until)) return false;
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer.starts_with("OK ") || answer.starts_with("REJECTED");
}

}  // namespace velkor::journal
