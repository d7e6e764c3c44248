// Where a host keeps the extension's data. The extension finds its user
// defaults and file keychain through the XDG base-directory variables of the
// process, as on a desktop; a host points them below one folder of its own.
#pragma once

#include <filesystem>
#include <string_view>

namespace hosts {

// $XDG_STATE_HOME/NAME, or ~/.local/state/NAME (below the current folder
// without a home).
[[nodiscard]] std::filesystem::path defaultStateDirectory(std::string_view name);

// Makes `dir` absolute, creates it (0700) when it is missing (an existing
// folder keeps its mode), points the XDG variables below it and returns the
// absolute path. Throws std::filesystem::filesystem_error when it cannot be
// created or is not a folder.
std::filesystem::path useStateDirectory(const std::filesystem::path& dir);

}  // namespace hosts
