// The keychain's front: picks the backend once per process and guards what
// reaches it.
#include "platform/keychain/Keychain.h"

#include <glib.h>

#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/keychain/KeychainStore.h"

namespace platform::keychain {

namespace {

// Service and account name items in both stores (JSON strings, D-Bus
// string attributes); neither can hold bytes that are not UTF-8, so such a
// name has no item and cannot get one.
bool isUTF8(std::string_view text) { return g_utf8_validate_len(text.data(), text.size(), nullptr) != FALSE; }

bool isUsableName(std::string_view service, std::string_view account) {
  return isUTF8(service) && isUTF8(account);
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

// A store that runs out of memory or threads reads as "no item" and drops
// the write, as the keychain's callers expect of any failure.
std::optional<std::string> read(std::string_view service, std::string_view account) {
  if (!isUsableName(service, account)) return std::nullopt;
  try {
    return store().read(service, account);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void add(std::string_view service, std::string_view account, std::string_view data) {
  if (!isUsableName(service, account)) return;
  try {
    store().add(service, account, data);
  } catch (const std::exception&) {
  }
}

void remove(std::string_view service, std::string_view account) {
  if (!isUsableName(service, account)) return;
  try {
    store().remove(service, account);
  } catch (const std::exception&) {
  }
}

}  // namespace platform::keychain
