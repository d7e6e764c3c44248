#include "service/Keychain.h"

#include "platform/keychain/Keychain.h"
#include "velkor/BuildSettings.h"

namespace velkor::Keychain {
namespace {

constexpr const char* kAccount = "session";

}  // namespace

std::optional<VelkorSession> loadSession() {
  auto data = platform::keychain::read(build::kKeychainService, kAccount);
  if (!data) return std::nullopt;
  return VelkorSession::fromJSONText(*data);
}

void saveSession(const VelkorSession& session) {
  auto text = session.jsonText();
  if (!text) return;
  deleteSession();
  platform::keychain::add(build::kKeychainService, kAccount, *text);
}

void deleteSession() { platform::keychain::remove(build::kKeychainService, kAccount); }

}  // namespace velkor::Keychain
