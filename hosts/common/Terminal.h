// Asking the person at the terminal, as the hosts' sign-in does.
#pragma once

#include <string>

namespace hosts {

// Whether the process has a controlling terminal to ask on.
[[nodiscard]] bool hasTerminal();

// Shows `prompt` on the controlling terminal and reads one line, without its
// line end; without echo when `echo` is false. Throws std::runtime_error with
// a German message when there is no terminal or no line comes.
[[nodiscard]] std::string readLineFromTerminal(const std::string& prompt, bool echo);

}  // namespace hosts
