/*
 * Reads a program's folder through its JSON info file, which is parsed again for each query, so no
 * contents are cached and edits show up at the next call. Both the text values and the plug-in
 * list start from readInfoObject(), which turns a missing, oversized or malformed file into
 * nothing.
 */
#include "platform/bundle/Bundle.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <system_error>

namespace platform::bundle {

namespace {

// The info dictionary is a few hundred bytes; a file far larger than that is
// not one, and is not read into memory.
constexpr std::uintmax_t kMaxInfoFileSize = 1 << 20;

std::optional<nlohmann::json> readInfoObject(const std::filesystem::path& bundlePath) {
  const auto file = bundlePath / Bundle::kInfoFileName;
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  // The size is checked before the file is opened; a missing file ends here too, through `error`.
  if (error || size > kMaxInfoFileSize) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  auto json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;  // also what a parse error gives (discarded)
  return json;
}

std::filesystem::path executablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return path;
}

}  // namespace

Bundle::Bundle(std::filesystem::path bundlePath) : path_(std::move(bundlePath)) {}

const Bundle& Bundle::main() {
  // Resolved once, at the first call; later calls return the same object.
  static const Bundle bundle(executablePath().parent_path());
  return bundle;
}

std::filesystem::path Bundle::builtInPlugInsPath() const { return path_ / kPlugInsFolderName; }

std::optional<InfoDictionary> Bundle::infoDictionary() const {
  const auto json = readInfoObject(path_);
  if (!json) return std::nullopt;
  InfoDictionary values;
  for (const auto& [key, value] : json->items()) {
    if (value.is_string()) values.emplace(key, value.get<std::string>());
  }
  return values;
}

std::optional<std::string> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  const auto values = infoDictionary();
  if (!values) return std::nullopt;
  // The map's transparent comparison looks the view up without building a string.
  const auto it = values->find(key);
  if (it == values->end()) return std::nullopt;
  return it->second;
}

std::vector<PlugIn> Bundle::plugIns() const {
  std::vector<PlugIn> found;
  const auto json = readInfoObject(path_);
  if (!json) return found;
  const auto list = json->find("PlugIns");
  if (list == json->end() || !list->is_object()) return found;
  // The JSON object keeps its keys sorted, so plug-ins come out ordered by identifier, not as the
  // file lists them.
  for (const auto& [identifier, file] : list->items()) {
    if (!file.is_string()) continue;
    const std::filesystem::path name(file.get<std::string>());
    // A plain file name only: the bundle's plug-ins live in its own folder.
    if (name.empty() || name != name.filename() || name == "." || name == "..") continue;
    auto path = builtInPlugInsPath() / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;
    found.push_back({identifier, std::move(path)});
  }
  return found;
}

}  // namespace platform::bundle
