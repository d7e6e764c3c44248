/*
 * Picks a program's state folder from the environment and points the process's XDG variables into
 * a given folder.
 */
#include "hosts/common/StateDirectory.h"

#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace hosts {

fs::path defaultStateDirectory(std::string_view name) {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
    return fs::path(state) / name;
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : ".") / ".local/state" / name;
}

void useStateDirectory(const fs::path& dir) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  // The last argument 1 overwrites values already set, so later lookups of these variables land
  // below `dir`.
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
}

}  // namespace hosts
