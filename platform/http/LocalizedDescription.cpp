#include "platform/http/LocalizedDescription.h"

#include <nlohmann/json.hpp>

namespace platform {
namespace {

// nlohmann's type_error when text to be serialised is not UTF-8.
constexpr int kInvalidUTF8WhenWriting = 316;

}  // namespace

std::string localizedDescription(const std::exception& error) {
  // The JSON library's messages quote positions and bytes of the text it
  // worked on, which may be a password or a token; none reaches the user.
  const auto* typeError = dynamic_cast<const nlohmann::json::type_error*>(&error);
  if (typeError != nullptr && typeError->id == kInvalidUTF8WhenWriting) {
    return "Die Daten konnten nicht geschrieben werden, da sie nicht das korrekte Format haben.";
  }
  if (dynamic_cast<const nlohmann::json::exception*>(&error) != nullptr) {
    return "Die Daten konnten nicht gelesen werden, da sie nicht das korrekte Format haben.";
  }
  return error.what();
}

}  // namespace platform
