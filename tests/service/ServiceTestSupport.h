// Shared pieces of the service client's tests: a stand-in service seeded
// with two accounts of tenant "acme", a client of it, and helpers that read
// what went over the wire.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "service/Keychain.h"
#include "service/VelkorAPI.h"
#include "service/VelkorError.h"
#include "standins/velkor/VelkorStandin.h"

namespace velkor::testing {

// anna: password account; bert: two-factor account (code 123456, recovery
// codes "rec-aaaa-bbbb" and "rec-cccc-dddd").
inline nlohmann::json seedWith(nlohmann::json contacts) {
  for (auto& record : contacts) record["tenant"] = "acme";
  return {{"accounts",
           {{{"email", "anna@example.de"}, {"password", "geheim"}, {"tenant", "acme"}, {"token", "tok-anna"}},
            {{"email", "bert@example.de"},
             {"password", " pw bert "},
             {"tenant", "acme"},
             {"token", "tok-bert"},
             {"two_factor_code", "123456"},
             {"recovery_codes", {"rec-aaaa-bbbb", "rec-cccc-dddd"}}}}},
          {"contacts", std::move(contacts)}};
}

inline const VelkorSession kAnna{"tok-anna", "acme", "anna@example.de"};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.loadSeed(seedWith(nlohmann::json::array()).dump());
    ASSERT_TRUE(Keychain::saveSession(kAnna));
  }
  void TearDown() override { Keychain::deleteSession(); }

  void seedContacts(nlohmann::json contacts) { service.loadSeed(seedWith(std::move(contacts)).dump()); }

  std::vector<standin::RecordedRequest> sent() const { return service.requests(); }

  // The VelkorError the call throws; fails the test when it throws none.
  static VelkorError::Code errorOf(const std::function<void()>& call, std::string* message = nullptr) {
    try {
      call();
    } catch (const VelkorError& error) {
      if (message != nullptr) *message = error.what();
      return error.code();
    }
    ADD_FAILURE() << "no VelkorError thrown";
    return VelkorError::Code::invalidResponse;
  }

  standin::VelkorStandin service;
  VelkorAPI api{service.baseURL()};
};

}  // namespace velkor::testing
