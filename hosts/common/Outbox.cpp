#include "hosts/common/Outbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace fs = std::filesystem;

namespace hosts {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error("Die Nachricht konnte nicht im Postausgang abgelegt werden (" + what + ": " +
                           std::strerror(error) + ").");
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Schreiben", errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

fs::path keepInOutbox(const fs::path& folder, std::string_view name, std::string_view bytes) {
  std::error_code error;
  if (fs::create_directory(folder, error)) ::chmod(folder.c_str(), 0700);
  if (error) fail(folder.string(), error.value());

  std::string temporary = (folder / ".senden-XXXXXX").string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) fail(folder.string(), errno);
  try {
    writeAll(fd, bytes);
    if (::fsync(fd) != 0) fail("fsync", errno);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  ::close(fd);

  // link() claims the final name only when nobody holds it, which rename()
  // would not check; the number counts up until a free name is found.
  const std::string stamp = std::to_string(std::time(nullptr));
  for (int n = 0;; ++n) {
    const fs::path target =
        folder / (stamp + "-" + (n == 0 ? "" : std::to_string(n) + "-") + std::string(name));
    if (::link(temporary.c_str(), target.c_str()) == 0) {
      ::unlink(temporary.c_str());
      const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
      return target;
    }
    if (errno != EEXIST) {
      const int why = errno;
      ::unlink(temporary.c_str());
      fail(target.string(), why);
    }
  }
}

}  // namespace hosts
