#include "service/Keychain.h"

#include "platform/keychain/GenericPasswordStore.h"
#include "velkor/BuildSettings.h"

namespace velkor::Keychain {
namespace {

constexpr const char* kAccount = "session";

}  // namespace

std::optional<VelkorSession> loadSession() {
  auto data = platform::keychain::read(settings::kKeychainService, kAccount);
  if (!data) return std::nullopt;
  return VelkorSession::fromJSONText(*data);
}

bool saveSession(const VelkorSession& session) {
  auto text = session.jsonText();
  if (!text) return false;
  deleteSession();
  return platform::keychain::add(settings::kKeychainService, kAccount, *text);
}

void deleteSession() {
  // What is left behind still reads as the session (see the header).
  static_cast<void>(platform::keychain::remove(settings::kKeychainService, kAccount));
}

}  // namespace velkor::Keychain
