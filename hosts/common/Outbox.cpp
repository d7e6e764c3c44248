/*
 * Stores a sent message so that its final name never shows a half-written file. The bytes go to a
 * hidden temporary file in the same folder, are synced, and then get their final name through a
 * hard link, which works only within one file system.
 */
#include "hosts/common/Outbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>

#include "hosts/common/CommandLine.h"

namespace fs = std::filesystem;

namespace hosts {

fs::path keepInOutbox(const fs::path& folder, std::string_view name, std::string_view bytes) {
  auto failure = [&](int error) {
    return std::runtime_error("Die Nachricht wurde gesendet, kann aber nicht im Postausgang " + folder.string() +
                              " abgelegt werden: " + systemErrorText(error) + ".");
  };
  std::error_code created;
  // True only when the folder was newly made, so an existing folder keeps its permissions.
  if (fs::create_directories(folder, created)) ::chmod(folder.c_str(), 0700);
  if (created) throw failure(created.value());

  std::string temporary = (folder / ("." + std::string(name) + ".XXXXXX")).string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw failure(errno);
  // Takes the error as an argument because close and unlink may overwrite errno.
  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure(error);
  };
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail(errno);
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) throw fail(errno);
  // After a failed close the descriptor must not be closed again, so `fail` is not used here.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw failure(error);
  }
  // link() claims the final name only when no file holds it, which rename()
  // would not check; the number counts up until a free name is found.
  const std::string stamp = std::to_string(std::time(nullptr));
  fs::path target;
  for (int n = 0;; ++n) {
    // With stamp 1000 and name "a.eml" the tries are "1000-a.eml", "1000-1-a.eml", "1000-2-a.eml".
    target = folder / (stamp + "-" + (n == 0 ? "" : std::to_string(n) + "-") + std::string(name));
    if (::link(temporary.c_str(), target.c_str()) == 0) break;
    if (errno == EEXIST) continue;
    const int error = errno;
    ::unlink(temporary.c_str());
    throw failure(error);
  }
  ::unlink(temporary.c_str());
  // Syncs the new directory entry; a failure here is ignored, as the file already exists.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return target;
}

}  // namespace hosts
