#include "service/VelkorError.h"

namespace velkor {

VelkorError::VelkorError(Code code) : VelkorError(code, 0) {}

VelkorError::VelkorError(Code code, int status) : code_(code), status_(status), message_(message(code, status)) {}

VelkorError VelkorError::http(int status) { return VelkorError(Code::http, status); }

std::string VelkorError::message(Code code, int status) {
  switch (code) {
    case Code::http:
      return "Velkor antwortet mit Fehler " + std::to_string(status) + ".";
    case Code::needsTwoFactor:
      return "Bitte den Code aus der Authenticator-App eingeben.";
    case Code::wrongTwoFactor:
      return "Der Bestätigungscode ist falsch.";
    case Code::wrongCredentials:
      return "E-Mail oder Passwort ist falsch.";
    case Code::notSignedIn:
      return "Nicht bei Velkor angemeldet.";
    case Code::sessionExpired:
      return "Die Velkor-Anmeldung ist abgelaufen. Bitte neu anmelden.";
    case Code::invalidResponse:
      return "Unerwartete Antwort von Velkor.";
  }
  return "Unerwartete Antwort von Velkor.";
}

bool isSessionExpired(const std::exception& error) {
  const auto* velkor = dynamic_cast<const VelkorError*>(&error);
  return velkor != nullptr && velkor->code() == VelkorError::Code::sessionExpired;
}

}  // namespace velkor
