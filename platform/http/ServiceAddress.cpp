/*
 * Turns what a person or a settings file gives as the service's address into one normalised base
 * URL, or into a German sentence saying why it is refused. chooseServiceAddress picks the value,
 * reading the machine file only when the user has set none, and hands it to serviceAddress. That
 * lets libcurl's URL parser take the text apart, checks the parts and builds the result anew from
 * scheme, host and port. Every refusal leaves baseURL empty.
 */
#include "platform/http/ServiceAddress.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace platform::http {

namespace {

// Independent of the locale; bytes outside A to Z, those of UTF-8 sequences included, stay as they
// are.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLowercased(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), asciiLower);
  return lowered;
}

// The result is a view into the caller's text and must not outlive it; nothing but white space
// gives an empty view.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

struct CurlURLDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A part of the URL, or nothing when it has none.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  // With flags 0 libcurl reports a port only when the address names one, so no default port gets
  // into the base URL.
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::string notAllowed(std::string_view address, std::string_view why) {
  return "Die Velkor-Adresse „" + std::string(address) + "“ ist nicht zulässig: " + std::string(why);
}

constexpr std::string_view kOnlyHTTPS =
    "Velkor wird nur über https:// erreicht (http:// nur zu diesem Rechner: 127.0.0.1, localhost, ::1).";

}  // namespace

bool isLoopbackHost(std::string_view host) {
  if (asciiLowercased(host) == "localhost") return true;
  std::string text(host);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    in6_addr address{};
    const std::string inner = text.substr(1, text.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
  }
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

ServiceAddress serviceAddress(std::string_view given, std::string_view path) {
  const std::string_view address = trimmed(given);
  if (address.empty()) return {{}, "Die Velkor-Adresse ist leer."};
  if (address.find_first_of(" \t\r\n") != std::string_view::npos) {
    return {{}, notAllowed(address, "Sie enthält Leerzeichen.")};
  }
  std::string text(address);
  const auto schemeEnd = text.find("://");
  if (schemeEnd == std::string::npos) {
    // With flags 0 libcurl refuses text without a scheme. As https is assumed, "localhost:8080"
    // means https there too; plain http must be typed out.
    text = "https://" + text;
  } else {
    // Checked before parsing, so that a scheme unknown to libcurl gets the message about https,
    // not the general one about an invalid address.
    const std::string scheme = asciiLowercased(text.substr(0, schemeEnd));
    if (scheme != "https" && scheme != "http") return {{}, notAllowed(address, kOnlyHTTPS)};
  }
  std::unique_ptr<CURLU, CurlURLDeleter> url(curl_url());
  if (!url) return {{}, "Nicht genug Arbeitsspeicher."};
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return {{}, notAllowed(address, "Das ist keine gültige Adresse.")};
  }
  const std::string scheme = part(url.get(), CURLUPART_SCHEME).value_or("");
  const std::string host = part(url.get(), CURLUPART_HOST).value_or("");
  if (host.empty()) return {{}, notAllowed(address, "Der Rechnername fehlt.")};
  if (scheme != "https" && !(scheme == "http" && isLoopbackHost(host))) {
    return {{}, notAllowed(address, kOnlyHTTPS)};
  }
  if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) || part(url.get(), CURLUPART_QUERY) ||
      part(url.get(), CURLUPART_FRAGMENT)) {
    return {{}, notAllowed(address, "Sie darf nur Rechnername und Port enthalten.")};
  }
  const std::string givenPath = part(url.get(), CURLUPART_PATH).value_or("/");
  const std::string wanted(path);
  // An address without a path gives "/". With "/v1" wanted, "/v1" and "/v1/" pass as well, while
  // "/v1/x" is refused; each accepted form ends up as "/v1" in the result.
  if (givenPath != "/" && givenPath != wanted && givenPath != wanted + "/") {
    return {{}, notAllowed(address, "Sie darf keinen anderen Pfad als " + wanted + " haben.")};
  }
  std::string base = scheme + "://" + asciiLowercased(host);
  if (auto port = part(url.get(), CURLUPART_PORT)) base += ":" + *port;
  return {base + wanted, {}};
}

std::optional<std::string> machineServiceHost(const std::filesystem::path& machineFile) {
  std::ifstream in(machineFile);
  if (!in) return std::nullopt;
  std::optional<std::string> value;
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view content = trimmed(line);
    if (content.empty() || content.front() == '#') continue;
    const auto equals = content.find('=');
    if (equals == std::string_view::npos) continue;
    if (trimmed(content.substr(0, equals)) != kMachineServiceHostKey) continue;
    // The last line wins, as in most configuration files.
    value = std::string(trimmed(content.substr(equals + 1)));
  }
  // A line "service-host =" yields an empty string, not nothing, so chooseServiceAddress reports
  // an empty address instead of falling back to the built-in one.
  return value;
}

ChosenAddress chooseServiceAddress(const std::optional<std::string>& userValue,
                                   const std::filesystem::path& machineFile, std::string_view builtIn) {
  ChosenAddress chosen;
  if (userValue) {
    chosen.source = AddressSource::user;
    chosen.value = *userValue;
  } else if (auto machine = machineServiceHost(machineFile)) {
    chosen.source = AddressSource::machine;
    chosen.value = *machine;
  } else {
    chosen.value = std::string(builtIn);
  }
  chosen.address = serviceAddress(chosen.value);
  std::string& problem = chosen.address.problem;
  if (!problem.empty() && chosen.source != AddressSource::builtIn) {
    // The full stop moves behind the added place: "… ist leer." becomes "… ist leer (eigene
    // Einstellung; …)."
    if (problem.back() == '.') problem.pop_back();
    problem += chosen.source == AddressSource::user ? " (eigene Einstellung; ändern mit dem Befehl config service-host)."
                                                    : " (eingestellt in " + machineFile.string() + ").";
  }
  return chosen;
}

}  // namespace platform::http
