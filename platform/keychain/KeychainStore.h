// The backend interface of the keychain: one small class per store
// (SecretServiceStore.cpp, FileStore.cpp), chosen at run time by
// GenericPasswordStore.cpp from VELKOR_KEYCHAIN. Internal to platform/keychain; the
// system calls GenericPasswordStore.h.
//
// Every operation is safe from any thread, never throws and returns within
// a few seconds. The front checks that service and account are valid UTF-8
// before a store sees them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keychain/GenericPasswordStore.h"

namespace platform::keychain::detail {

class KeychainStore {
 public:
  virtual ~KeychainStore() = default;
  // The data of the item of (service, account), or nothing, with why when
  // the store could not be asked.
  [[nodiscard]] virtual Lookup read(std::string_view service, std::string_view account) = 0;
  // Stores the data as the item of (service, account), replacing one that is
  // there, so a store never holds two items of the same pair. False when the
  // item could not be stored.
  [[nodiscard]] virtual bool add(std::string_view service, std::string_view account, std::string_view data) = 0;
  // Removes every item of (service, account); nothing there is no error.
  // False when the store could not be changed.
  [[nodiscard]] virtual bool remove(std::string_view service, std::string_view account) = 0;
};

// Items in keychain.json of platform::defaults::extensionDataDirectory()
// (path taken per call).
[[nodiscard]] std::unique_ptr<KeychainStore> makeFileStore();
// Items in the Secret Service's default collection, every call bounded by
// kSecretServiceBound.
[[nodiscard]] std::unique_ptr<KeychainStore> makeSecretServiceStore();
// Both: writes to `primary`, reads from it and then from `secondary`,
// removes from both (see GenericPasswordStore.h, "auto").
[[nodiscard]] std::unique_ptr<KeychainStore> makeCombinedStore(std::unique_ptr<KeychainStore> primary,
                                                              std::unique_ptr<KeychainStore> secondary);
// Whether this process has a session bus: DBUS_SESSION_BUS_ADDRESS, or the
// socket of the user's bus at $XDG_RUNTIME_DIR/bus.
[[nodiscard]] bool sessionBusKnown();
// Whether the session bus has a Secret Service, running or activatable,
// asked within the same bound. No session bus: false, at once.
[[nodiscard]] bool secretServiceOffered();

}  // namespace platform::keychain::detail
