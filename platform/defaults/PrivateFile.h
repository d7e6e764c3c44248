// A small file that only its user may read, replaced atomically on every
// write. It backs the user defaults and the file keychain.
//
// The file lives in a directory of mode 0700 and has mode 0600; both are
// repaired when found wider (a directory that is a link to another is used
// as it is, never chmodded). Only a regular file owned by the process's user
// counts: a link planted at the path is not followed, and anything else
// there (a link, a FIFO, a directory, a file of another user) reads as
// absent and is replaced by the next write, as a damaged file is. A write goes to a temporary file in the same
// directory, which is fsynced, renamed over the old file, and then the
// directory is fsynced, so a reader (in this or another process) sees either
// the old or the new contents, never a mix, and a crash never leaves a
// half-written file. One process-local mutex serialises every read and
// read-modify-write cycle of every private file. Nothing here throws, and
// nothing blocks on a special file planted at the path.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::defaults {

class PrivateFile {
 public:
  // Files larger than this read as damaged (absent), so nothing larger is
  // ever written.
  static constexpr std::size_t kMaxFileBytes = std::size_t{8} << 20;

  // `path` is absolute; an empty path stands for "nowhere to keep the
  // file": reads give nothing and writes are dropped.
  explicit PrivateFile(std::filesystem::path path);

  // The file's bytes, or nothing when it is absent, unreadable, not a
  // regular file of the user's own or larger than kMaxFileBytes.
  [[nodiscard]] std::optional<std::string> read() const;
  // The same; when there are no bytes, `error` tells a file that may be
  // there but cannot be read (EACCES, EPERM, EIO: no right to its folder, a
  // failing disk) from one that is absent or not trusted (0).
  [[nodiscard]] std::optional<std::string> read(int& error) const;

  // Under the lock: reads the file as read() does, passes the result to
  // `change`, and when `change` returns bytes, replaces the file by them.
  // `change` returning nothing leaves the file as it is. False when bytes
  // were to be written and the file does not hold them now: more than
  // kMaxFileBytes (they could not be read back), nowhere to keep the file,
  // or the write failed (a full disk, say); the old file is then unchanged.
  // `change` must not use a PrivateFile itself.
  [[nodiscard]] bool update(
      const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change) const;

 private:
  std::filesystem::path path_;
};

// A file written whole before it gets its name: a temporary file of mode
// 0600 in `folder`, named after `name` (".NAME.XXXXXX", unique), written,
// fsynced and closed. The caller gives it its final name (rename, link)
// and then syncs the folder; on failure nothing is left behind and `error`
// holds the errno value.
struct TemporaryFile {
  std::filesystem::path path;
  int error = 0;
  [[nodiscard]] explicit operator bool() const { return error == 0; }
};
[[nodiscard]] TemporaryFile writeTemporaryFile(const std::filesystem::path& folder, std::string_view name,
                                               std::string_view bytes);
// Puts the folder's entries (a file just renamed or linked into it) on disk;
// whether that succeeded.
bool syncDirectory(const std::filesystem::path& folder);

// The XDG base directories: the variable when it holds an absolute path,
// else $HOME joined with the usual fallback (".config", ".local/share",
// ".local/state"). Empty when neither gives an absolute path.
[[nodiscard]] std::filesystem::path configHome();
[[nodiscard]] std::filesystem::path dataHome();
[[nodiscard]] std::filesystem::path stateHome();

// The extension's own folder, one per user whichever host loaded it (as an
// extension's container is on the platform it comes from):
// $XDG_DATA_HOME/velkor-mail, else ~/.local/share/velkor-mail. It holds the
// file keychain and the filing journal; empty without an absolute home.
[[nodiscard]] std::filesystem::path extensionDataDirectory();

}  // namespace platform::defaults
