/*
 * Gives each URLError its German text when it is constructed, so what() returns the finished
 * sentence while the code stays available for telling errors apart.
 */
#include "platform/http/URLError.h"

namespace platform::http {
namespace {

std::string description(URLError::Code code) {
  using Code = URLError::Code;
  // Without a default label, compilers can warn when a new code lacks a text; unknown, or a value
  // outside the enumeration, reaches the general sentence below.
  switch (code) {
    case Code::cancelled:
      return "abgebrochen";
    case Code::badURL:
      return "Ungültige URL.";
    case Code::timedOut:
      return "Zeitüberschreitung bei der Anforderung.";
    case Code::cannotFindHost:
      return "Es wurde kein Server mit dem angegebenen Hostnamen gefunden.";
    case Code::cannotConnectToHost:
      return "Es konnte keine Verbindung zum Server hergestellt werden.";
    case Code::networkConnectionLost:
      return "Die Netzwerkverbindung wurde unterbrochen.";
    case Code::secureConnectionFailed:
      return "Ein SSL-Fehler ist aufgetreten und eine sichere Verbindung zum Server kann nicht "
             "hergestellt werden.";
    case Code::badServerResponse:
      return "Die Antwort des Servers ist ungültig.";
    case Code::unknown:
      break;
  }
  return "Ein unbekannter Fehler ist aufgetreten.";
}

}  // namespace

URLError::URLError(Code code) : std::runtime_error(description(code)), code_(code) {}

// The detail follows the sentence after one space: timedOut with "Port 443" gives
// "Zeitüberschreitung bei der Anforderung. Port 443". An empty detail adds no trailing space.
URLError::URLError(Code code, const std::string& detail)
    : std::runtime_error(detail.empty() ? description(code) : description(code) + " " + detail), code_(code) {}

}  // namespace platform::http
