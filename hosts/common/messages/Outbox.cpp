#include "hosts/common/messages/Outbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <stdexcept>

#include "platform/cli/CommandLine.h"
#include "platform/defaults/PrivateFile.h"

using platform::cli::systemErrorText;

namespace fs = std::filesystem;

namespace hosts {

namespace {

// A temporary file of writeTemporaryFile (".NAME.XXXXXX") left by a send that
// was killed while writing: no send takes longer than this to write, link
// and remove its own. Finished mails never start with a dot.
constexpr auto kStaleAfter = std::chrono::hours(1);

bool isTemporaryName(const std::string& name) {
  if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') return false;
  for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
    if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
  }
  return true;
}

void removeStaleTemporaries(const fs::path& folder) {
  std::error_code error;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code entryError;
    if (!isTemporaryName(entry.path().filename().string()) || !entry.is_regular_file(entryError)) continue;
    const auto written = entry.last_write_time(entryError);
    if (!entryError && now - written > kStaleAfter) fs::remove(entry.path(), entryError);
  }
}

}  // namespace

fs::path keepInOutbox(const fs::path& folder, std::string_view name, std::string_view bytes) {
  auto failure = [&](int error) {
    return std::runtime_error("Die Nachricht wurde gesendet, kann aber nicht im Postausgang " + folder.string() +
                              " abgelegt werden: " + systemErrorText(error) + ".");
  };
  std::error_code created;
  if (fs::create_directories(folder, created)) ::chmod(folder.c_str(), 0700);
  if (created) throw failure(created.value());
  removeStaleTemporaries(folder);

  const auto temporary = platform::defaults::writeTemporaryFile(folder, name, bytes);
  if (!temporary) throw failure(temporary.error);
  // link() claims the final name only when no file holds it, which rename()
  // would not check; the number counts up until a free name is found.
  const std::string stamp = std::to_string(std::time(nullptr));
  fs::path target;
  for (int n = 0;; ++n) {
    target = folder / (stamp + "-" + (n == 0 ? "" : std::to_string(n) + "-") + std::string(name));
    if (::link(temporary.path.c_str(), target.c_str()) == 0) break;
    if (errno == EEXIST) continue;
    const int error = errno;
    ::unlink(temporary.path.c_str());
    throw failure(error);
  }
  ::unlink(temporary.path.c_str());
  (void)platform::defaults::syncDirectory(folder);
  return target;
}

}  // namespace hosts
