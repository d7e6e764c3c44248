// What Mail shows next to a recipient address, and the map an extension
// hands back for one annotation request.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/mailkit/MEEmailAddress.h"

namespace platform::mailkit {

struct MEAddressAnnotation {
  enum class Kind { success };

  Kind kind = Kind::success;
  std::string localizedDescription;

  [[nodiscard]] static MEAddressAnnotation successWithLocalizedDescription(std::string text) {
    return {Kind::success, std::move(text)};
  }
  bool operator==(const MEAddressAnnotation&) const = default;
};

// Keyed by the address objects Mail handed out (identity, not value).
using AddressAnnotations = std::map<AddressRef, MEAddressAnnotation, std::owner_less<AddressRef>>;

}  // namespace platform::mailkit
