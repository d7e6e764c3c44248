// Which program a person types to file a journal entry again. Every host
// reads the same journal, so any of them can; the hint names the program
// the mail went through, unless that one is not found by name (the
// Thunderbird add-on's host lives in a private folder), and then mailhost,
// which the package puts on the PATH beside it.
#pragma once

#include <string>
#include <string_view>

namespace velkor::journal {

// `program` when the PATH finds a program of that name or finds no
// mailhost either (a build tree), else "mailhost".
[[nodiscard]] std::string refileProgram(std::string_view program);

// The same for the program running now.
[[nodiscard]] std::string refileProgram();

}  // namespace velkor::journal
