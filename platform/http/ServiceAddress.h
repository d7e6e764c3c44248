// The address of the web service: which host the client talks to. A
// setting read at run time, in this order: the user's own (the user
// defaults' "serviceHost"), the machine's (the line "service-host = …" of
// /etc/velkor-mail/velkor-mail.conf, which an administrator writes), and
// the default the system was built with. The first that is set counts; a
// value that is not allowed is not skipped but named as the problem, so a
// mistyped setting never sends the session to another service.
//
// An address is what a person types: "velkor.example.com",
// "velkor.example.com:8443", "https://velkor.example.com" or the base URL
// itself ("https://velkor.example.com/v1"). Only https is allowed, and http
// to a loopback host (127.0.0.0/8, localhost, ::1) where a stand-in runs;
// no user name, query, fragment, or path other than the service's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// localhost, 127.0.0.0/8 and ::1 ("[::1]"), in the forms a URL parser
// leaves a host in.
[[nodiscard]] bool isLoopbackHost(std::string_view host);

struct ServiceAddress {
  // "https://HOST[:PORT]/v1" (the path given), when allowed.
  std::string baseURL;
  // Why the address is not allowed: a German sentence with its full stop;
  // empty when it is.
  std::string problem;
  [[nodiscard]] explicit operator bool() const { return problem.empty(); }
};

// The base URL below `path` ("/v1") of the service at `address`.
[[nodiscard]] ServiceAddress serviceAddress(std::string_view address, std::string_view path = "/v1");

// Where the chosen address came from.
enum class AddressSource { user, machine, builtIn };

struct ChosenAddress {
  ServiceAddress address;
  AddressSource source = AddressSource::builtIn;
  // The value as it was set (the user's, the machine file's, the default).
  std::string value;
};

// The user's own value is kept in the user defaults under this key.
inline constexpr const char* kServiceHostDefault = "serviceHost";
inline constexpr const char* kMachineSettingsFile = "/etc/velkor-mail/velkor-mail.conf";
inline constexpr const char* kMachineServiceHostKey = "service-host";

// The address from the user's setting (when given), else from the machine
// file (when it sets one), else `builtIn`. A problem of the user's or the
// machine's value names where it is set.
[[nodiscard]] ChosenAddress chooseServiceAddress(const std::optional<std::string>& userValue,
                                                 const std::filesystem::path& machineFile, std::string_view builtIn);

// The "service-host" value of a machine file, or nothing (no file, no such
// line). Lines are "KEY = VALUE"; "#" starts a comment line.
[[nodiscard]] std::optional<std::string> machineServiceHost(const std::filesystem::path& machineFile);

}  // namespace platform::http
