// The start every host makes before its first compose window: its state
// folder in use, the keychain chosen, the extension loaded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hosts {

class ExtensionHost;

struct HostStart {
  // A folder that holds all the extension's data of this run (--state);
  // empty: the user's own, in the extension's folders of the desktop
  // ($XDG_DATA_HOME/velkor-mail, $XDG_CONFIG_HOME/velkor-mail), the same
  // for every host.
  std::filesystem::path stateDirectory{};
  // The keychain the extension uses: "auto", "secret-service" or "file".
  std::string keychain = "auto";
  // The extension's file when the user names one (--plugin).
  std::optional<std::string> plugin{};
  // The plug-in of the build tree the host was built in; empty for a host
  // that always loads the installed extension.
  std::string buildTreePlugin{};
  // Folders searched first for the extension's bundle (--extensions).
  std::vector<std::filesystem::path> extensionFolders{};
};

// Points the extension's stores below the state folder when one is given
// (see useStateDirectory), chooses its keychain and loads the extension into
// `host` (see extensionToLoad). Returns the state folder, made absolute, or
// empty when none was given. Throws what those throw.
std::filesystem::path startHost(ExtensionHost& host, const HostStart& start);

}  // namespace hosts
