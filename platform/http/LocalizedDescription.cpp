#include "platform/http/LocalizedDescription.h"

#include <nlohmann/json.hpp>

namespace platform {

std::string localizedDescription(const std::exception& error) {
  if (dynamic_cast<const nlohmann::json::parse_error*>(&error) != nullptr) {
    return "Die Daten konnten nicht gelesen werden, da sie nicht das korrekte Format haben.";
  }
  return error.what();
}

}  // namespace platform
