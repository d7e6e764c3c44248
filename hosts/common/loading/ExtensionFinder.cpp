#include "hosts/common/loading/ExtensionFinder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/bundle/Bundle.h"
#include "platform/defaults/PrivateFile.h"

namespace fs = std::filesystem;

namespace hosts {

namespace {

constexpr std::string_view kBundleExtension = ".app";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::vector<fs::path> splitPathList(const std::string& list) {
  std::vector<fs::path> paths;
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto end = std::min(list.find(':', start), list.size());
    if (end > start) paths.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

// PREFIX/share → PREFIX/lib; a data folder of another shape has none.
std::optional<fs::path> libraryFolderBeside(const fs::path& dataFolder) {
  fs::path folder = dataFolder.lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();  // a trailing "/"
  if (folder.filename() != "share") return std::nullopt;
  return folder.parent_path() / "lib";
}

bool isBundle(const fs::path& folder) {
  std::error_code error;
  return folder.extension() == kBundleExtension && fs::is_directory(folder, error) &&
         fs::exists(folder / platform::bundle::Bundle::kInfoFileName, error);
}

// The bundles in `folder` and in its subfolders, sorted by path within each
// level so that the choice among several does not depend on the file system.
std::vector<fs::path> bundlesIn(const fs::path& folder) {
  if (isBundle(folder)) return {folder};
  std::vector<fs::path> direct, nested;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, fs::directory_options::skip_permission_denied, error)) {
    std::error_code typeError;
    if (!entry.is_directory(typeError)) continue;
    if (isBundle(entry.path())) {
      direct.push_back(entry.path());
      continue;
    }
    std::error_code innerError;
    for (const auto& inner :
         fs::directory_iterator(entry.path(), fs::directory_options::skip_permission_denied, innerError)) {
      if (inner.path().extension() == kBundleExtension && isBundle(inner.path())) nested.push_back(inner.path());
    }
  }
  std::sort(direct.begin(), direct.end());
  std::sort(nested.begin(), nested.end());
  direct.insert(direct.end(), nested.begin(), nested.end());
  return direct;
}

std::string refusal(const fs::path& plugin, const std::string& why) {
  return "Die Erweiterung " + plugin.string() + " wird nicht geladen: " + why + ".";
}

// Nobody but the user (or the system) may change what is loaded into the
// user's process: `path` must belong to the user or to root and be
// writable by neither its group nor others. Throws with why.
void checkOwnership(const fs::path& plugin, const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;  // the loader says what is missing
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    throw std::runtime_error(refusal(plugin, path.string() + " gehört einem anderen Benutzer (UID " +
                                                 std::to_string(st.st_uid) + ")"));
  }
  // A sticky folder (/tmp) lets nobody else rename or remove what is ours.
  const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
  if (!sticky && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw std::runtime_error(refusal(plugin, path.string() + " ist auch für andere Benutzer beschreibbar"));
  }
}

// The plug-in of a bundle: the bundle, every folder between it and the
// plug-in, and the file itself, which may not lead out of the bundle.
void checkBundledPlugin(const fs::path& plugin, const fs::path& bundle) {
  std::error_code error;
  const fs::path realBundle = fs::canonical(bundle, error);
  if (error) return;
  const fs::path realPlugin = fs::weakly_canonical(plugin, error);
  if (error) return;
  const auto [end, rest] = std::mismatch(realBundle.begin(), realBundle.end(), realPlugin.begin(), realPlugin.end());
  if (end != realBundle.end()) {
    throw std::runtime_error(refusal(plugin, "Sie führt aus dem Programmpaket " + bundle.string() + " heraus (nach " +
                                                 realPlugin.string() + ")"));
  }
  fs::path folder = realBundle;
  checkOwnership(plugin, folder);
  for (auto part = rest; part != realPlugin.end(); ++part) {
    folder /= *part;
    checkOwnership(plugin, folder);
  }
}

// A plug-in named by path: the file and the folder it lies in.
void checkNamedPlugin(const fs::path& plugin) {
  std::error_code error;
  const fs::path real = fs::weakly_canonical(plugin, error);
  if (error) return;
  checkOwnership(plugin, real.parent_path());
  checkOwnership(plugin, real);
}

}  // namespace

std::vector<fs::path> applicationFolders(const std::vector<fs::path>& extraFolders) {
  std::vector<fs::path> candidates = extraFolders;
  const fs::path programFolder = platform::bundle::Bundle::main().bundlePath();
  if (programFolder.filename() == "bin") candidates.push_back(programFolder.parent_path() / "lib");
  // A host private to its package: PREFIX/lib/PACKAGE/NAME.
  if (programFolder.parent_path().filename() == "lib") candidates.push_back(programFolder.parent_path());

  std::vector<fs::path> dataFolders;
  if (fs::path userData = platform::defaults::dataHome(); !userData.empty()) dataFolders.push_back(std::move(userData));
  std::string systemData = environment("XDG_DATA_DIRS");
  if (systemData.empty()) systemData = "/usr/local/share:/usr/share";
  for (auto& folder : splitPathList(systemData)) dataFolders.push_back(std::move(folder));
  for (const auto& data : dataFolders) {
    if (auto lib = libraryFolderBeside(data)) candidates.push_back(*lib);
  }

  std::vector<fs::path> folders;
  std::vector<fs::path> seen;
  for (const auto& folder : candidates) {
    std::error_code error;
    const auto key = fs::weakly_canonical(folder, error);
    const auto& compared = error ? folder : key;
    if (std::find(seen.begin(), seen.end(), compared) != seen.end()) continue;
    seen.push_back(compared);
    folders.push_back(folder);
  }
  return folders;
}

std::optional<BundledExtension> findBundledExtension(std::string_view identifier,
                                                     const std::vector<fs::path>& extraFolders) {
  for (const auto& folder : applicationFolders(extraFolders)) {
    for (const auto& bundlePath : bundlesIn(folder)) {
      for (const auto& plugIn : platform::bundle::Bundle(bundlePath).plugIns()) {
        if (plugIn.identifier == identifier) return BundledExtension{plugIn.path, bundlePath};
      }
    }
  }
  return std::nullopt;
}

std::optional<fs::path> findExtension(std::string_view identifier, const std::vector<fs::path>& extraFolders) {
  if (auto found = findBundledExtension(identifier, extraFolders)) return found->plugin;
  return std::nullopt;
}

fs::path extensionToLoad(const std::optional<std::string>& plugin, std::string_view buildTreePlugin,
                         const std::vector<fs::path>& extraFolders, std::string_view identifier) {
  if (plugin) {
    checkNamedPlugin(*plugin);
    return *plugin;
  }
  if (!buildTreePlugin.empty() && extraFolders.empty()) {
    checkNamedPlugin(buildTreePlugin);
    return fs::path(buildTreePlugin);
  }
  if (auto found = findBundledExtension(identifier, extraFolders)) {
    checkBundledPlugin(found->plugin, found->bundle);
    return found->plugin;
  }
  throw std::runtime_error("Die Erweiterung „" + std::string(identifier) +
                           "“ ist in keinem installierten Programm zu finden.");
}

}  // namespace hosts
