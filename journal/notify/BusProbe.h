// Whether a D-Bus bus answers at all, before Qt D-Bus is given its address:
// libdbus waits without any limit for a bus that takes the connection but
// never answers the handshake (a stopped or wedged daemon), and would hold
// its caller as long. The probe speaks the first step of the handshake
// itself (a NUL byte and AUTH EXTERNAL) and waits a bounded time for the
// bus's OK.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velkor::journal {

// The socket path of the first Unix transport in a D-Bus address list
// ("unix:path=/run/user/1000/bus;…"), its escapes (%2f) undone; abstract
// names start with a NUL byte. Nothing for an address without one.
[[nodiscard]] std::optional<std::string> unixSocketOf(std::string_view addresses);

// Whether the bus at `addresses` answers the handshake within `bound`.
// False for an address without a Unix transport. Never throws.
[[nodiscard]] bool busAnswers(std::string_view addresses, std::chrono::milliseconds bound);

}  // namespace velkor::journal
