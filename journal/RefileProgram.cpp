/*
 * Searches the PATH folder by folder to choose the program name a refiling hint shows.
 */
#include "journal/RefileProgram.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>

namespace velkor::journal {

namespace {

constexpr std::string_view kAlwaysOnPath = "mailhost";

bool onPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // An empty entry is the working folder; a hint does not count on that.
    if (!folder.empty()) {
      const std::string candidate = std::string(folder) + "/" + std::string(program);
      // X_OK asks whether this process may execute the candidate, so a plain file of that name
      // does not count.
      if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string refileProgram(std::string_view program) {
  // The empty name has to be ruled out before onPath sees it: "/usr/bin/" names a folder, and X_OK
  // succeeds on a searchable folder.
  if (program.empty() || onPath(program) || !onPath(kAlwaysOnPath)) {
    return program.empty() ? std::string(kAlwaysOnPath) : std::string(program);
  }
  return std::string(kAlwaysOnPath);
}

std::string refileProgram() { return refileProgram(program_invocation_short_name); }

}  // namespace velkor::journal
