/*
 * Writes a session as JSON text and reads it back, reporting unusable input in either direction as
 * an empty optional.
 */
#include "service/VelkorSession.h"

#include <nlohmann/json.hpp>

namespace velkor {

std::optional<std::string> VelkorSession::jsonText() const {
  nlohmann::json object = {{"token", token}, {"tenant", tenant}, {"email", email}};
  try {
    return object.dump();
  } catch (const nlohmann::json::type_error&) {
    return std::nullopt;
  }
}

std::optional<VelkorSession> VelkorSession::fromJSONText(std::string_view text) {
  // With exceptions switched off, malformed text gives a discarded value, which is not an object
  // either, so the next test covers both cases.
  nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  // The pointers refer into the parsed object and copy nothing; an empty string counts as present.
  auto member = [&](const char* key) -> const nlohmann::json* {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? &*it : nullptr;
  };
  const auto* token = member("token");
  const auto* tenant = member("tenant");
  const auto* email = member("email");
  if (token == nullptr || tenant == nullptr || email == nullptr) return std::nullopt;
  return VelkorSession{token->get<std::string>(), tenant->get<std::string>(), email->get<std::string>()};
}

}  // namespace velkor
