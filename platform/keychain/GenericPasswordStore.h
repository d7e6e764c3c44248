// Generic-password items, one secret per (service, account).
//
// Two backends: the Secret Service (libsecret; GNOME Keyring, KWallet) and a
// private file store (a directory of mode 0700 below $XDG_DATA_HOME, files of
// mode 0600, replaced atomically). The environment variable VELKOR_KEYCHAIN
// picks one: "secret-service", "file", or "auto" (the default). With "auto"
// an item is written to the Secret Service when the session bus offers one,
// else to the file store, and it is looked for in both: a session stored
// from a shell without a bus is found from the desktop, and the other way
// round. Writing it to one store removes it from the other.
//
// Every call is safe from any thread, never throws and never blocks its
// caller for more than a few seconds: a Secret Service that does not answer
// in about two seconds reads as "no item" and a write to it fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::keychain {

// What looking for an item found: its data, no item, or a store that could
// not be asked.
struct Lookup {
  std::optional<std::string> data;
  // When there is no data and a store could not be asked (the Secret Service
  // did not answer, the file store's folder cannot be read): a German
  // sentence that names it, without a full stop. Empty otherwise.
  std::string problem;
};
[[nodiscard]] Lookup lookup(std::string_view service, std::string_view account);
// The item's data, or nothing (no item, or the store could not be read).
[[nodiscard]] std::optional<std::string> read(std::string_view service, std::string_view account);
// Adds an item (the caller deletes an old one first, as the platform's
// add-item call would otherwise fail on a duplicate). False when the item
// could not be stored: the store did not answer, the disk is full, the data
// is too large to be read back, or service or account is not UTF-8.
[[nodiscard]] bool add(std::string_view service, std::string_view account, std::string_view data);
// Removes every item of the service and account; true also when there was
// none. False when the store could not be changed (the items may remain).
[[nodiscard]] bool remove(std::string_view service, std::string_view account);

}  // namespace platform::keychain
