// The user defaults as a JSON object of strings in a private file.
#include "platform/defaults/UserDefaults.h"

#include <nlohmann/json.hpp>

#include "platform/defaults/PrivateFile.h"

namespace platform::defaults {

namespace {

using nlohmann::json;

PrivateFile defaultsFile() {
  const std::filesystem::path home = configHome();
  if (home.empty()) return PrivateFile({});
  return PrivateFile(home / "velkor-mail" / "defaults.json");
}

// The stored object; anything that is not a JSON object (damaged or absent
// file) reads as an empty one.
json parsedObject(const std::optional<std::string>& bytes) {
  if (!bytes) return json::object();
  json parsed = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return json::object();
  return parsed;
}

// Text that is not valid UTF-8 cannot be held by a JSON file; its invalid
// bytes are stored as U+FFFD rather than making the write fail.
std::string serialized(const json& object) {
  return object.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace) + "\n";
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults;
  return defaults;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  const json object = parsedObject(defaultsFile().read());
  const auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

bool UserDefaults::set(std::string_view key, std::string_view value) {
  return defaultsFile().update([&](const std::optional<std::string>& bytes) -> std::optional<std::string> {
    json object = parsedObject(bytes);
    object[std::string(key)] = std::string(value);
    return serialized(object);
  });
}

bool UserDefaults::remove(std::string_view key) {
  return defaultsFile().update([&](const std::optional<std::string>& bytes) -> std::optional<std::string> {
    json object = parsedObject(bytes);
    if (object.erase(std::string(key)) == 0) return std::nullopt;
    return serialized(object);
  });
}

}  // namespace platform::defaults
