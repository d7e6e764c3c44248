// The keychain's front: picks the backend once per process and guards what
// reaches it.
#include "platform/keychain/GenericPasswordStore.h"

#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/keychain/KeychainStore.h"
#include "platform/text/Text.h"

namespace platform::keychain {

namespace {

namespace text = platform::text;

// Service and account name items in both stores (JSON strings, D-Bus
// string attributes); neither can hold bytes that are not UTF-8, so such a
// name has no item and cannot get one.
bool isUsableName(std::string_view service, std::string_view account) {
  return text::isValidUTF8(service) && text::isValidUTF8(account);
}

std::unique_ptr<detail::KeychainStore> chooseStore() {
  const char* choice = std::getenv("VELKOR_KEYCHAIN");
  const std::string_view name = choice != nullptr ? choice : "auto";
  if (name == "file") return detail::makeFileStore();
  if (name == "secret-service") return detail::makeSecretServiceStore();
  // "auto", and any value this build does not know.
  if (detail::secretServiceOffered()) return detail::makeSecretServiceStore();
  return detail::makeFileStore();
}

// Never destroyed: a Secret Service call abandoned at its bound may still
// be winding down on a worker thread while the process exits.
detail::KeychainStore& store() {
  static detail::KeychainStore* const chosen = chooseStore().release();
  return *chosen;
}

}  // namespace

// A store that runs out of memory or threads reads as "no item" and fails
// the write.
std::optional<std::string> read(std::string_view service, std::string_view account) {
  if (!isUsableName(service, account)) return std::nullopt;
  try {
    return store().read(service, account);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool add(std::string_view service, std::string_view account, std::string_view data) {
  if (!isUsableName(service, account)) return false;
  try {
    return store().add(service, account, data);
  } catch (const std::exception&) {
    return false;
  }
}

bool remove(std::string_view service, std::string_view account) {
  // Such a name has no item (see isUsableName).
  if (!isUsableName(service, account)) return true;
  try {
    return store().remove(service, account);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace platform::keychain
