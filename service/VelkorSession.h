// The signed-in session with the Velkor service and its stored form.
//
// The session is kept as one keychain item (see Keychain.h) holding the JSON
// object {"token": .., "tenant": .., "email": ..}, every member a string.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkor {

struct VelkorSession {
  // API token, sent as the bearer token of every authorised request.
  std::string token;
  // Tenant identifier of the account, sent in the "X-Tenant" header.
  std::string tenant;
  // The address the user signed in with; shown, never sent.
  std::string email;

  bool operator==(const VelkorSession&) const = default;

  // The stored form as compact JSON text (member order not fixed). Nothing
  // when a field is not valid UTF-8, as JSON cannot hold it.
  [[nodiscard]] std::optional<std::string> jsonText() const;

  // Reads the stored form. Nothing when the text is not JSON, not an object,
  // or "token", "tenant" or "email" is missing or not a string; other members
  // are ignored. Never throws.
  [[nodiscard]] static std::optional<VelkorSession> fromJSONText(std::string_view text);
};

}  // namespace velkor
