/*
 * Prepares the process environment and then loads the chosen extension into the host; the order
 * matters, since plug-in code can run from the load on.
 */
#include "hosts/common/loading/HostStart.h"

#include <cstdlib>

#include "hosts/common/loading/ExtensionFinder.h"
#include "hosts/common/loading/ExtensionHost.h"
#include "hosts/common/loading/StateDirectory.h"
#include "velkor/BuildSettings.h"

namespace hosts {

std::filesystem::path startHost(ExtensionHost& host, const HostStart& start) {
  const std::filesystem::path state =
      start.stateDirectory.empty() ? std::filesystem::path{} : useStateDirectory(start.stateDirectory);
  // The 1 replaces a value inherited from the caller's environment.
  setenv("VELKOR_KEYCHAIN", start.keychain.c_str(), 1);
  host.load(extensionToLoad(start.plugin, start.buildTreePlugin, start.extensionFolders,
                            velkor::build::kKeychainService));
  return state;
}

}  // namespace hosts
