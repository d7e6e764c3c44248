// Which hosts of the extension this machine has, for the setup window:
// Thunderbird with the add-on and its native host, mailhost (this
// platform's Mail) and velkor-sendmail. Looked up where the package puts
// them and on the user's PATH; nothing is started.
#pragma once

#include <filesystem>
#include <vector>

namespace platform::bundle {
class Bundle;
}

namespace app {

struct HostPlaces {
  // Where the programs are looked for, in order.
  std::vector<std::filesystem::path> programFolders;
  // The add-on where Thunderbird finds it for every profile.
  std::vector<std::filesystem::path> thunderbirdAddons;
  // The add-on's host manifest where Thunderbird finds it.
  std::vector<std::filesystem::path> thunderbirdHostManifests;
};

struct InstalledHosts {
  bool thunderbird = false;
  // The add-on and the manifest of its host, both in place.
  bool thunderbirdAddon = false;
  bool mailhost = false;
  bool sendmail = false;
};

// The places of a package installed below the prefix `bundle` lies in, the
// system's Thunderbird folders, the user's own host manifests and $PATH.
[[nodiscard]] HostPlaces defaultHostPlaces(const platform::bundle::Bundle& bundle);

// What of it is there: a program counts when it is an executable file.
[[nodiscard]] InstalledHosts findInstalledHosts(const HostPlaces& places);

}  // namespace app
