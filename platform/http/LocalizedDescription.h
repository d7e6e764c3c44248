// The user-facing text of any error the system can meet.
#pragma once

#include <exception>
#include <string>

namespace platform {

// VelkorError and URLError: their German message (what()); JSON that cannot
// be parsed: "Die Daten konnten nicht gelesen werden, da sie nicht das
// korrekte Format haben."; anything else: what().
[[nodiscard]] std::string localizedDescription(const std::exception& error);

}  // namespace platform
