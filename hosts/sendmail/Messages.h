// velkor-sendmail's lines on standard error: each starts with the program's
// name, so that a mail program's user can tell them from the real sendmail's.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace hosts::sendmail {

// Writes "velkor-sendmail: LINE" to standard error.
void say(std::string_view line);

// `error` as a German sentence ending in a full stop.
[[nodiscard]] std::string describe(const std::exception& error);

}  // namespace hosts::sendmail
