// Atomic replacement of private files (see PrivateFile.h).
#include "platform/defaults/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace platform::defaults {

namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

std::mutex& privateFileMutex() {
  static std::mutex mutex;
  return mutex;
}

// Closes a descriptor on every path out of a function.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (a late write error
  // of some file systems shows up here).
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Tightens the directory to 0700 when it is a directory of the user's own
// at the path itself. A link to a directory is used as it is: what it points
// to may be any directory of the system (a link planted where the folder
// would be, in a state folder below /tmp), and a process run as root must not
// chmod it.
bool tightenDirectoryMode(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & 07777) != kDirectoryMode && st.st_uid == ::geteuid()) {
    return ::chmod(dir.c_str(), kDirectoryMode) == 0;
  }
  return true;
}

// The directory exists (itself, with mode 0700, or as a link to one)
// afterwards, or the result is false. Parents are made with the process's
// usual mode.
bool ensurePrivateDirectory(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::create_directories(dir.parent_path(), ignored);
  if (::mkdir(dir.c_str(), kDirectoryMode) == 0) return true;
  if (errno != EEXIST) return false;
  return tightenDirectoryMode(dir);
}

// A regular file of the process's user: the only kind the stores trust.
bool isOwnRegularFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

// Whether a failed open means "the file may be there, but cannot be read":
// no right to the folder or file, or the disk failed. An absent file, a
// link planted at the path (ELOOP) or a path through a non-folder read as
// no file.
bool isReadFailure(int error) { return error == EACCES || error == EPERM || error == EIO; }

std::optional<std::string> readLocked(const std::filesystem::path& path, int* readError = nullptr) {
  if (readError != nullptr) *readError = 0;
  if (path.empty()) return std::nullopt;
  static_cast<void>(tightenDirectoryMode(path.parent_path()));
  // O_NOFOLLOW: a link planted at the path is not followed (its target
  // could be any file, chmodded below). O_NONBLOCK: a FIFO or device at the
  // path must not hang the reader. Both are rejected as not a file of ours.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.valid()) {
    if (readError != nullptr && isReadFailure(errno)) *readError = errno;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !isOwnRegularFile(st)) return std::nullopt;
  if (static_cast<std::size_t>(st.st_size) > PrivateFile::kMaxFileBytes) return std::nullopt;
  if ((st.st_mode & 07777) != kFileMode) ::fchmod(fd.get(), kFileMode);

  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (readError != nullptr) *readError = errno;
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > PrivateFile::kMaxFileBytes) return std::nullopt;
  }
  return bytes;
}

bool replaceLocked(const std::filesystem::path& path, std::string_view bytes) {
  // What could not be read back is not written: the old file stays.
  if (path.empty() || bytes.size() > PrivateFile::kMaxFileBytes) return false;
  const std::filesystem::path dir = path.parent_path();
  if (!ensurePrivateDirectory(dir)) return false;

  const TemporaryFile temporary = writeTemporaryFile(dir, path.filename().string(), bytes);
  if (!temporary) return false;
  if (::rename(temporary.path.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.path.c_str());
    return false;
  }
  // The rename is durable only once the directory entry is on disk; the new
  // contents are in place either way, so a failed directory sync is not a
  // failed write.
  syncDirectory(dir);
  return true;
}

std::filesystem::path baseDirectory(const char* variable, const char* fallbackBelowHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / fallbackBelowHome;
  return {};
}

}  // namespace

TemporaryFile writeTemporaryFile(const std::filesystem::path& folder, std::string_view name, std::string_view bytes) {
  // mkostemp makes the file with mode 0600 and a name no other writer uses.
  std::string temporary = (folder / ("." + std::string(name) + ".XXXXXX")).string();
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) return {{}, errno};
  const bool written = ::fchmod(fd.get(), kFileMode) == 0 && writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  int error = written ? 0 : errno;
  if (!fd.close() && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return {{}, error};
  }
  return {std::move(temporary), 0};
}

bool syncDirectory(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && ::fsync(fd.get()) == 0;
}

PrivateFile::PrivateFile(std::filesystem::path path) : path_(std::move(path)) {}

std::optional<std::string> PrivateFile::read() const {
  std::lock_guard lock(privateFileMutex());
  return readLocked(path_);
}

std::optional<std::string> PrivateFile::read(int& error) const {
  std::lock_guard lock(privateFileMutex());
  return readLocked(path_, &error);
}

bool PrivateFile::update(
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change) const {
  std::lock_guard lock(privateFileMutex());
  const std::optional<std::string> replacement = change(readLocked(path_));
  if (!replacement) return true;
  return replaceLocked(path_, *replacement);
}

std::filesystem::path configHome() { return baseDirectory("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path dataHome() { return baseDirectory("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path stateHome() { return baseDirectory("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path extensionDataDirectory() {
  const std::filesystem::path data = dataHome();
  return data.empty() ? data : data / "velkor-mail";
}

}  // namespace platform::defaults
