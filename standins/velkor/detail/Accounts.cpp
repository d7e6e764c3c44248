/*
 * Keeps the seeded accounts and the set of token strings currently refused, both guarded by one
 * mutex. signIn finds an account by its credentials, passes it through the second factor where it
 * has one, and lifts the refusal of its token; authorizedTenant then checks later requests against
 * the same two members. Expiry never changes an account, so the same token comes back after a new
 * sign-in.
 */
#include "standins/velkor/detail/Accounts.h"

#include <algorithm>

#include "standins/velkor/detail/TextMatching.h"

namespace standin::detail {

using nlohmann::json;

void Accounts::reset(std::vector<Account> accounts) {
  std::lock_guard lock(mutex_);
  accounts_ = std::move(accounts);
  expiredTokens_.clear();
}

Answer Accounts::signIn(std::string_view bodyText) {
  json body = json::parse(bodyText, nullptr, false);
  // Gives nothing for a missing or non-string member and for a body that is not an object. Parsing
  // is told not to throw, so malformed JSON also ends here and is answered with 422.
  auto stringMember = [&](const char* key) -> std::optional<std::string> {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto email = stringMember("email");
  auto password = stringMember("password");
  if (!email || !password || !stringMember("device_name")) {
    return messageAnswer(422, "The email, password and device name fields are required.");
  }
  std::lock_guard lock(mutex_);
  std::string wanted = caseFolded(*email);
  Account* account = nullptr;
  for (auto& candidate : accounts_) {
    // The e-mail is compared case-folded, the password exactly.
    if (caseFolded(candidate.email) == wanted && candidate.password == *password) account = &candidate;
  }
  if (account == nullptr) return messageAnswer(401, "These credentials do not match our records.");
  if (account->hasTwoFactor()) {
    auto code = stringMember("code");
    auto recovery = stringMember("recovery_code");
    // The code is tried first, so a recovery code sent along with a correct code is not used up.
    bool accepted = code && account->twoFactorCode && *code == *account->twoFactorCode;
    if (!accepted && recovery) {
      auto it = std::find(account->recoveryCodes.begin(), account->recoveryCodes.end(), *recovery);
      if (it != account->recoveryCodes.end()) {
        // Erasing the matched code is what makes it work only once, until reset brings in new
        // accounts.
        account->recoveryCodes.erase(it);
        accepted = true;
      }
    }
    if (!accepted) {
      return messageAnswer(400, code || recovery ? "The provided two factor authentication code was invalid."
                                                 : "Two factor authentication code required.");
    }
  }
  expiredTokens_.erase(account->token);
  json user = {{"email", account->email}};
  if (!account->name.empty()) user["name"] = account->name;
  return {200, json{{"data", {{"api_token", account->token}, {"tenant_identifier", account->tenant}, {"user", user}}}}};
}

std::optional<std::string> Accounts::authorizedTenant(std::string_view authorization, std::string_view tenant) const {
  static constexpr std::string_view kBearer = "Bearer ";
  // A header of just "Bearer " is refused too, so an empty token never reaches the comparison.
  if (authorization.size() <= kBearer.size() || !authorization.starts_with(kBearer)) return std::nullopt;
  std::string_view token = authorization.substr(kBearer.size());
  std::lock_guard lock(mutex_);
  if (expiredTokens_.contains(token)) return std::nullopt;
  for (const auto& account : accounts_) {
    if (account.token == token && account.tenant == tenant) return account.tenant;
  }
  return std::nullopt;
}

void Accounts::expireTokens() {
  std::lock_guard lock(mutex_);
  for (const auto& account : accounts_) expiredTokens_.insert(account.token);
}

}  // namespace standin::detail
