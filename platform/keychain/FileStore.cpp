// The file keychain: every item in one private JSON file,
// keychain.json in the extension's folder, $XDG_DATA_HOME/velkor-mail (mode
// 0600, directory 0700):
//
//   {"items": [{"service": "…", "account": "…", "data": "<base64>"}]}
//
// Service and account are only ever compared, never turned into paths. A
// file that is not such an object reads as holding no items and is replaced
// by the next write; single entries of a foreign shape are kept as they are.
#include <nlohmann/json.hpp>

#include <cerrno>

#include "platform/defaults/PrivateFile.h"
#include "platform/keychain/KeychainStore.h"
#include "platform/text/Text.h"

namespace platform::keychain::detail {

namespace {

using nlohmann::json;
using platform::defaults::PrivateFile;

std::filesystem::path keychainPath() {
  const std::filesystem::path folder = platform::defaults::extensionDataDirectory();
  return folder.empty() ? folder : folder / "keychain.json";
}

PrivateFile keychainFile() { return PrivateFile(keychainPath()); }

std::string unreadable(int error) {
  std::string why = error == EIO ? "Ein-/Ausgabefehler" : "Keine Berechtigung";
  return "Der Datei-Schlüsselbund " + keychainPath().string() + " kann nicht gelesen werden (" + why + ")";
}

// Strict: only text that is exactly what base64Encode makes of some bytes
// (padded, no unused bits set), so every stored item has one spelling.
std::optional<std::string> base64Decode(std::string_view text) {
  std::optional<std::string> bytes = platform::text::base64DecodeStrict(text);
  if (!bytes || platform::text::base64Encode(*bytes) != text) return std::nullopt;
  return bytes;
}

// The file's item list; a damaged or absent file gives an empty one.
json parsedItems(const std::optional<std::string>& bytes) {
  if (bytes) {
    json parsed = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
      const auto items = parsed.find("items");
      if (items != parsed.end() && items->is_array()) return std::move(*items);
    }
  }
  return json::array();
}

std::string serialized(json items) {
  json file = json::object();
  file["items"] = std::move(items);
  return file.dump(2) + "\n";
}

bool isItemOf(const json& item, std::string_view service, std::string_view account) {
  if (!item.is_object()) return false;
  const auto s = item.find("service");
  const auto a = item.find("account");
  return s != item.end() && s->is_string() && s->get_ref<const std::string&>() == service && a != item.end() &&
         a->is_string() && a->get_ref<const std::string&>() == account;
}

// Removes the items of (service, account); tells whether there were any.
bool eraseItemsOf(json& items, std::string_view service, std::string_view account) {
  const std::size_t before = items.size();
  json kept = json::array();
  for (json& item : items) {
    if (!isItemOf(item, service, account)) kept.push_back(std::move(item));
  }
  items = std::move(kept);
  return items.size() != before;
}

class FileStore final : public KeychainStore {
 public:
  Lookup read(std::string_view service, std::string_view account) override {
    int error = 0;
    const std::optional<std::string> bytes = keychainFile().read(error);
    if (error != 0) return {std::nullopt, unreadable(error)};
    const json items = parsedItems(bytes);
    for (const json& item : items) {
      if (!isItemOf(item, service, account)) continue;
      const auto data = item.find("data");
      if (data == item.end() || !data->is_string()) return {};
      return {base64Decode(data->get_ref<const std::string&>()), {}};
    }
    return {};
  }

  bool add(std::string_view service, std::string_view account, std::string_view data) override {
    return keychainFile().update([&](const std::optional<std::string>& bytes) -> std::optional<std::string> {
      json items = parsedItems(bytes);
      eraseItemsOf(items, service, account);
      items.push_back({{"service", service}, {"account", account}, {"data", platform::text::base64Encode(data)}});
      return serialized(std::move(items));
    });
  }

  bool remove(std::string_view service, std::string_view account) override {
    // A file that cannot be read may hold the item: it is not gone.
    int error = 0;
    static_cast<void>(keychainFile().read(error));
    if (error != 0) return false;
    return keychainFile().update([&](const std::optional<std::string>& bytes) -> std::optional<std::string> {
      json items = parsedItems(bytes);
      if (!eraseItemsOf(items, service, account)) return std::nullopt;
      return serialized(std::move(items));
    });
  }
};

}  // namespace

std::unique_ptr<KeychainStore> makeFileStore() { return std::make_unique<FileStore>(); }

}  // namespace platform::keychain::detail
