#include "hosts/common/loading/StateDirectory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <string>

#include "platform/defaults/PrivateFile.h"

namespace fs = std::filesystem;

namespace hosts {

fs::path defaultStateDirectory(std::string_view name) {
  const fs::path state = platform::defaults::stateHome();
  return (state.empty() ? fs::path(".local/state") : state) / name;
}

fs::path useStateDirectory(const fs::path& given) {
  // The file stores ignore relative XDG paths (the base-directory rules say
  // so) and would fall back to $HOME.
  const fs::path dir = fs::absolute(given).lexically_normal();
  if (!fs::is_directory(dir)) {
    if (fs::exists(dir)) {
      throw fs::filesystem_error("cannot create directory", dir, std::make_error_code(std::errc::not_a_directory));
    }
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path());
    // Only the folder made here is closed to others; parents and a folder
    // the user already has keep their modes.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      throw fs::filesystem_error("cannot create directory", dir, std::error_code(errno, std::generic_category()));
    }
  }
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  return dir;
}

}  // namespace hosts
