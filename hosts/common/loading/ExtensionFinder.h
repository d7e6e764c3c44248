// Finding an installed extension, as Mail finds the extensions of the
// applications installed on the machine: in the bundles (NAME.app folders,
// see platform/bundle/Bundle.h) below the application folders, the plug-in
// that a bundle's info dictionary lists under the bundle identifier asked
// for. Nothing is loaded here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hosts {

// The folders searched for bundles, in order and without repeats:
//   1. `extraFolders` (a build tree, given on the command line);
//   2. the host's own installation: PREFIX/lib when the host is PREFIX/bin/NAME
//      or PREFIX/lib/PACKAGE/NAME;
//   3. for the user's data folder ($XDG_DATA_HOME, else ~/.local/share) and the
//      system's ($XDG_DATA_DIRS, else /usr/local/share:/usr/share), the lib
//      folder beside it (PREFIX/share → PREFIX/lib).
// A folder counts when it is a bundle, holds bundles, or holds folders that
// hold bundles (lib/velkor-mail/VelkorMail.app).
[[nodiscard]] std::vector<std::filesystem::path> applicationFolders(
    const std::vector<std::filesystem::path>& extraFolders);

struct BundledExtension {
  std::filesystem::path plugin;
  std::filesystem::path bundle;
};
// The plug-in listed under `identifier` in the first bundle of the folders
// above that carries it, and that bundle, or nothing.
[[nodiscard]] std::optional<BundledExtension> findBundledExtension(
    std::string_view identifier, const std::vector<std::filesystem::path>& extraFolders);
// The plug-in of findBundledExtension, or nothing.
[[nodiscard]] std::optional<std::filesystem::path> findExtension(
    std::string_view identifier, const std::vector<std::filesystem::path>& extraFolders);

// The plug-in a host loads: `plugin` when given; else the build tree's plug-in
// when the host was built with one (`buildTreePlugin` not empty) and no
// `extraFolders` are given; else the installed extension `identifier`.
// Throws std::runtime_error with a German message when none is found, and
// when the one found may be changed by someone else: a file or folder of
// the bundle (or, for a plug-in named by path, the file and its folder)
// that belongs to another user than the user or root, or that its group or
// others may write, or a plug-in of a bundle that is a link to a place
// outside it.
[[nodiscard]] std::filesystem::path extensionToLoad(const std::optional<std::string>& plugin,
                                                    std::string_view buildTreePlugin,
                                                    const std::vector<std::filesystem::path>& extraFolders,
                                                    std::string_view identifier);

}  // namespace hosts
