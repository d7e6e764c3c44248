// The bundle of a program: the folder it is installed in. The folder holds
// the program, its info dictionary (Info.json, a JSON object) and a PlugIns/
// folder with the plug-ins it carries:
//
//   VelkorMail.app/
//     VelkorMail
//     Info.json      {"CFBundleIdentifier": "de.velkor.mail", "CFBundleVersion": "7", …,
//                     "PlugIns": {"de.velkor.mail.extension": "VelkorMailExtension.so"}}
//     PlugIns/VelkorMailExtension.so
//
// A bundle only reads; nothing here starts or loads what the bundle carries.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::bundle {

// The info dictionary's text values by key.
using InfoDictionary = std::map<std::string, std::string, std::less<>>;

// One plug-in a bundle carries: its bundle identifier and its file.
struct PlugIn {
  std::string identifier;
  std::filesystem::path path;
  bool operator==(const PlugIn&) const = default;
};

class Bundle {
 public:
  static constexpr std::string_view kInfoFileName = "Info.json";
  static constexpr std::string_view kPlugInsFolderName = "PlugIns";

  explicit Bundle(std::filesystem::path bundlePath);

  // The bundle of the running program: the folder of its executable, with
  // symbolic links resolved (a launcher that links to the program finds the
  // program's bundle).
  [[nodiscard]] static const Bundle& main();

  [[nodiscard]] const std::filesystem::path& bundlePath() const { return path_; }
  [[nodiscard]] std::filesystem::path builtInPlugInsPath() const;

  // The info dictionary's text values, read anew on every call. Nothing when
  // the file is missing, unreadable or not a JSON object; a key whose value
  // is not text (a number, a list, …) is left out, so it reads as absent.
  [[nodiscard]] std::optional<InfoDictionary> infoDictionary() const;
  // One value of the info dictionary, or nothing (as above).
  [[nodiscard]] std::optional<std::string> objectForInfoDictionaryKey(std::string_view key) const;

  // The plug-ins the info dictionary lists under "PlugIns" (identifier →
  // file name in PlugIns/) whose files exist. An entry that is not a plain
  // file name inside PlugIns/ ("../x.so", "/lib/x.so") is ignored.
  [[nodiscard]] std::vector<PlugIn> plugIns() const;

 private:
  std::filesystem::path path_;
};

}  // namespace platform::bundle
