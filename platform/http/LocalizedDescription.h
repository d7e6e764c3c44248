// The user-facing text of any error the system can meet.
#pragma once

#include <exception>
#include <string>

namespace platform {

// VelkorError and URLError: their German message (what()); JSON text that
// cannot be written (a request body that is not UTF-8): "Die Daten konnten nicht geschrieben werden, da sie nicht das
// korrekte Format haben."; JSON that cannot be parsed, and every other error
// of the JSON library: "Die Daten konnten nicht gelesen werden, da sie nicht
// das korrekte Format haben."; anything else: what().
[[nodiscard]] std::string localizedDescription(const std::exception& error);

}  // namespace platform
