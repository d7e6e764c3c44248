// The keychain's front: picks the backend once per process and guards what
// reaches it.
#include "platform/keychain/GenericPasswordStore.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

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

}  // namespace

namespace detail {
namespace {

class CombinedStore final : public KeychainStore {
 public:
  CombinedStore(std::unique_ptr<KeychainStore> primary, std::unique_ptr<KeychainStore> secondary)
      : primary_(std::move(primary)), secondary_(std::move(secondary)) {}

  Lookup read(std::string_view service, std::string_view account) override {
    Lookup found = primary_->read(service, account);
    if (found.data) return found;
    Lookup other = secondary_->read(service, account);
    if (other.data) return other;
    // Nothing in either: the first store that could not be asked says why.
    return found.problem.empty() ? other : found;  // the first's problem wins
  }

  bool add(std::string_view service, std::string_view account, std::string_view data) override {
    if (!primary_->add(service, account, data)) return false;
    // One item in all: an older one in the other store would be found when
    // this one is removed.
    return secondary_->remove(service, account) || true;
  }

  bool remove(std::string_view service, std::string_view account) override {
    const bool primaryDone = primary_->remove(service, account);
    const bool secondaryDone = secondary_->remove(service, account);
    return primaryDone && secondaryDone;
  }

 private:
  std::unique_ptr<KeychainStore> primary_;
  std::unique_ptr<KeychainStore> secondary_;
};

}  // namespace

std::unique_ptr<KeychainStore> makeCombinedStore(std::unique_ptr<KeychainStore> primary,
                                                 std::unique_ptr<KeychainStore> secondary) {
  return std::make_unique<CombinedStore>(std::move(primary), std::move(secondary));
}

}  // namespace detail

namespace {

std::unique_ptr<detail::KeychainStore> chooseStore() {
  const char* choice = std::getenv("VELKOR_KEYCHAIN");
  const std::string_view name = choice != nullptr ? choice : "auto";
  if (name == "file") return detail::makeFileStore();
  if (name == "secret-service") return detail::makeSecretServiceStore();
  // "auto", and any value this build does not know: written where the
  // session bus offers a Secret Service, found in either store.
  if (detail::secretServiceOffered()) {
    return detail::makeCombinedStore(detail::makeSecretServiceStore(), detail::makeFileStore());
  }
  // No Secret Service on the bus (or no bus): the file store alone; asking
  // the Secret Service would only say that it is not there.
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
Lookup lookup(std::string_view service, std::string_view account) {
  if (!isUsableName(service, account)) return {};
  try {
    return store().read(service, account);
  } catch (const std::exception&) {
    return {std::nullopt, "Der Schlüsselbund kann nicht gelesen werden"};
  }
}

std::optional<std::string> read(std::string_view service, std::string_view account) {
  return lookup(service, account).data;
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
