// Mail's address object: what the user typed or picked, and the bare address
// Mail parsed from it.
//
// Mail hands out address objects by reference; within one annotation request
// an object stands for one recipient slot, so the same address in To and Cc
// is two objects (AddressRef identity, not value equality, keys annotations).
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform::mailkit {

struct MEEmailAddress {
  // As typed or picked, e.g. "\"Hans Müller\" <hans@example.de>".
  std::string rawString;
  // The parsed bare address, when Mail found one ("hans@example.de").
  std::optional<std::string> addressString;
};

using AddressRef = std::shared_ptr<const MEEmailAddress>;

[[nodiscard]] inline AddressRef makeAddress(std::string rawString,
                                            std::optional<std::string> addressString = std::nullopt) {
  return std::make_shared<const MEEmailAddress>(MEEmailAddress{std::move(rawString), std::move(addressString)});
}

}  // namespace platform::mailkit
