// The real sendmail that velkor-sendmail hands every mail to: finding it,
// and running it with the mail program's arguments and the message's bytes
// on its standard input.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hosts::sendmail {

// The real sendmail's exit codes velkor-sendmail uses itself (sysexits.h).
inline constexpr int kExitUsage = 64;        // a wrong option of velkor-sendmail's own
inline constexpr int kExitUnavailable = 69;  // no real sendmail to hand the mail to
inline constexpr int kExitIOError = 74;      // the message could not be read
inline constexpr int kExitOSError = 71;      // the real sendmail could not be run

// The program to run: `requested` as found on PATH when it has no "/", else
// as given; without a request, the first of /usr/sbin/sendmail and
// /usr/lib/sendmail. Throws std::runtime_error with a German message when
// there is no executable file there, or when it is this program itself (a
// velkor-sendmail installed as the system's sendmail would hand every mail to
// itself).
[[nodiscard]] std::string findRealSendmail(const std::optional<std::string>& requested);

// Whether `program` reads its standard input to the end whatever -i says,
// so that a line holding only "." ends nothing: msmtp does (also installed
// as /usr/sbin/sendmail); sendmail 8, Postfix and Exim stop there without -i.
[[nodiscard]] bool readsToEndOfInput(const std::string& program);

// Whether `program`, called with -t, leaves out the recipients given as
// arguments: Exim does by default, as sendmail 8 does (Debian keeps its
// binary in sm.bin); msmtp and Postfix send to them as well.
[[nodiscard]] bool dropsArgumentRecipientsWithT(const std::string& program);

// Runs `program` with `arguments` and `message` on its standard input, with
// the process's environment and its standard output and error. Returns its
// exit status; a program killed by signal N gives 128 + N. Throws
// std::runtime_error with a German message when it cannot be started.
[[nodiscard]] int runRealSendmail(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::string& message);

// Replaces this process with `program` and `arguments`, standard input
// untouched: for the modes that submit no message. Returns only on failure,
// with a German message.
[[nodiscard]] std::string execRealSendmail(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace hosts::sendmail
