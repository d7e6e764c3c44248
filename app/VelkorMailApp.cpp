/*
 * Gathers what the setup window shows, the version from the bundle's dictionary and the hosts
 * found on disk, and hands it to a new SetupWindow.
 */
#include "app/VelkorMailApp.h"

#include "app/SetupWindow.h"
#include "platform/bundle/Bundle.h"
#include "velkor/BuildSettings.h"

namespace app {

std::string VelkorMailApp::version(const platform::bundle::Bundle& bundle) {
  const auto info = bundle.infoDictionary();
  // Each key falls back by itself; without a dictionary both do, giving "? (?)".
  auto value = [&](const char* key) -> std::string {
    if (!info) return "?";
    const auto it = info->find(key);
    return it != info->end() ? it->second : "?";
  };
  return value("CFBundleShortVersionString") + " (" + value("CFBundleVersion") + ")";
}

std::string VelkorMailApp::helpAddress() {
  return std::string("https://") + velkor::build::kHelpHost + "/plattform/plugins/apple-mail/";
}

std::unique_ptr<SetupWindow> VelkorMailApp::body(const platform::bundle::Bundle& bundle,
                                                 platform::bundle::Workspace& workspace) {
  // The hosts are looked up once per call, before the window exists.
  return std::make_unique<SetupWindow>(version(bundle), findInstalledHosts(defaultHostPlaces(bundle)), workspace);
}

}  // namespace app
