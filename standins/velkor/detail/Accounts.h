// The seeded accounts: sign-in with password and, for two-factor accounts, a
// code or a recovery code (each works once), and the bearer tokens they
// issue. Safe to call from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "standins/velkor/detail/Answer.h"
#include "standins/velkor/detail/Seed.h"

namespace standin::detail {

class Accounts {
 public:
  // Back to these accounts, with every recovery code unused and every token valid.
  void reset(std::vector<Account> accounts);

  // POST /v1/auth/user with this body: 200 with token, tenant and user; 422
  // without e-mail, password or device name; 401 for a wrong e-mail or
  // password; 400 when a two-factor account gets no or a wrong code. A
  // successful sign-in makes the account's token valid again.
  [[nodiscard]] Answer signIn(std::string_view body);

  // The tenant of the account whose token `authorization` ("Bearer TOKEN")
  // carries, when `tenant` is that account's tenant and the token is valid.
  [[nodiscard]] std::optional<std::string> authorizedTenant(std::string_view authorization,
                                                            std::string_view tenant) const;

  // Every account's token is refused until the account signs in again.
  void expireTokens();

 private:
  mutable std::mutex mutex_;
  std::vector<Account> accounts_;
  std::set<std::string, std::less<>> expiredTokens_;
};

}  // namespace standin::detail
