/*
 * Builds the list of places to look in from the bundle's location, PATH and HOME, then checks
 * those places on disk. The two steps meet only in HostPlaces, so findInstalledHosts reads no
 * environment itself and can be given any other set of folders. Each call looks afresh, as nothing
 * is cached.
 */
#include "app/InstalledHosts.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/bundle/Bundle.h"

namespace fs = std::filesystem;

namespace app {

namespace {

constexpr const char* kThunderbirdExtensions = "share/mozilla/extensions/{3550f703-e582-4d05-9a08-453d09bdfdc6}";
constexpr const char* kAddonFile = "velkor-mail@velkor.de.xpi";
constexpr const char* kHostManifest = "de.velkor.mail.json";

bool isProgram(const fs::path& path) {
  std::error_code error;
  // With the error_code overload a missing or unreadable path gives false instead of throwing. The
  // file type is tested too because folders usually carry the execute bit.
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

bool isFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool anyProgram(const std::vector<fs::path>& folders, std::string_view name) {
  for (const auto& folder : folders) {
    if (isProgram(folder / name)) return true;
  }
  return false;
}

bool anyFile(const std::vector<fs::path>& paths) {
  for (const auto& path : paths) {
    if (isFile(path)) return true;
  }
  return false;
}

}  // namespace

HostPlaces defaultHostPlaces(const platform::bundle::Bundle& bundle) {
  HostPlaces places;
  // PREFIX/lib/velkor-mail/VelkorMail.app
  const fs::path prefix = bundle.bundlePath().parent_path().parent_path().parent_path();
  // For /usr/lib/velkor-mail/VelkorMail.app the prefix is /usr, so /usr/bin is searched even if
  // PATH lacks it.
  places.programFolders.push_back(prefix / "bin");
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    // "/usr/bin::/bin" adds /usr/bin and /bin; the empty entry between the colons is skipped.
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const auto entry = rest.substr(0, colon);
      if (!entry.empty()) places.programFolders.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Thunderbird looks only in these: the system's folders below /usr, and
  // the user's own manifests.
  places.thunderbirdAddons.push_back(fs::path("/usr") / kThunderbirdExtensions / kAddonFile);
  places.thunderbirdHostManifests.push_back(fs::path("/usr/lib/mozilla/native-messaging-hosts") / kHostManifest);
  // An empty HOME would turn the manifest path into one relative to the working directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    places.thunderbirdHostManifests.push_back(fs::path(home) / ".mozilla/native-messaging-hosts" / kHostManifest);
  }
  return places;
}

InstalledHosts findInstalledHosts(const HostPlaces& places) {
  InstalledHosts hosts;
  hosts.thunderbird = anyProgram(places.programFolders, "thunderbird");
  hosts.thunderbirdAddon = anyFile(places.thunderbirdAddons) && anyFile(places.thunderbirdHostManifests);
  hosts.mailhost = anyProgram(places.programFolders, "mailhost");
  hosts.sendmail = anyProgram(places.programFolders, "velkor-sendmail");
  return hosts;
}

}  // namespace app
