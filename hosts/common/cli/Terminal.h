// Asking the person at the terminal, as the hosts' sign-in does, and reading
// text that a person typed.
#pragma once

#include <string>

namespace hosts {

// Whether the process has a controlling terminal to ask on.
[[nodiscard]] bool hasTerminal();

// Shows `prompt` on the controlling terminal and reads one line, without its
// line end, as UTF-8 (see textFromLocale); without echo when `echo` is false.
// While echo is off, a signal that ends or stops the process (Ctrl-C, Ctrl-\,
// Ctrl-Z, a hang-up, kill) restores the terminal first, and every way out of
// the call restores it too. Throws std::runtime_error with a German message
// when there is no terminal, no line comes or the line is not text.
[[nodiscard]] std::string readLineFromTerminal(const std::string& prompt, bool echo);

// The first line of standard input without its line end, as UTF-8. Throws
// std::runtime_error with a German message when the line is not text.
[[nodiscard]] std::string readLineFromStdin();

// Text typed in the locale's character set, as UTF-8: converted from that
// set when it is another (ISO 8859-15, say), taken as UTF-8 in the C locale
// (whose ASCII no keyboard input keeps to). Throws std::runtime_error with a
// German message, which shows nothing of the text, when it is not valid in
// that character set or the result is not UTF-8.
[[nodiscard]] std::string textFromLocale(const std::string& bytes, const std::string& what);

}  // namespace hosts
