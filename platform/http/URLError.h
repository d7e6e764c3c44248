// The URL-loading error of the platform: a code and its German description,
// as the platform would show it to the user.
#pragma once

#include <stdexcept>
#include <string>

namespace platform::http {

class URLError : public std::runtime_error {
 public:
  enum class Code {
    unknown,
    cancelled,                 // "abgebrochen"
    badURL,                    // not https (or http to a loopback host), or unparsable
    timedOut,                  // "Zeitüberschreitung bei der Anforderung."
    cannotFindHost,            // "Es wurde kein Server mit dem angegebenen Hostnamen gefunden."
    cannotConnectToHost,       // "Es konnte keine Verbindung zum Server hergestellt werden."
    networkConnectionLost,
    secureConnectionFailed,    // "Ein SSL-Fehler ist aufgetreten und eine sichere Verbindung zum Server kann nicht hergestellt werden."
    badServerResponse,
  };

  explicit URLError(Code code);
  // The code's description followed by a German sentence that says what
  // failed (a certificate not trusted, a service address not allowed).
  URLError(Code code, const std::string& detail);

  // what() is the German user-facing description of the code, and the
  // detail when there is one.
  [[nodiscard]] Code code() const noexcept { return code_; }

 private:
  Code code_;
};

}  // namespace platform::http
