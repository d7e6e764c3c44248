/*
 * Turns each error code into the fixed German sentence the user sees. The sentence is built once,
 * in the private constructor, and kept in the object, so the pointer from what() stays valid as
 * long as the error lives unchanged. Codes without payload arrive there with status 0, while the
 * factory for http brings the real number.
 */
#include "service/VelkorError.h"

namespace velkor {
namespace {

std::string message(VelkorError::Code code, int status) {
  using Code = VelkorError::Code;
  // There is no default branch, so a compiler that checks enum switches can point out a new code
  // that has no sentence yet.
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
    case Code::unreadableEmail:
      return "Die E-Mail-Adresse enthält Zeichen, die nicht gelesen werden konnten.";
    case Code::unreadablePassword:
      return "Das Passwort enthält Zeichen, die nicht gelesen werden konnten.";
    case Code::unreadableCode:
      return "Der Code enthält Zeichen, die nicht gelesen werden konnten.";
    case Code::sessionNotStored:
      return "Die Anmeldung konnte nicht im Schlüsselbund gespeichert werden.";
  }
  return "Unerwartete Antwort von Velkor.";
}

}  // namespace

VelkorError::VelkorError(Code code) : VelkorError(code, 0) {}

VelkorError::VelkorError(Code code, int status) : code_(code), status_(status), message_(message(code, status)) {}

VelkorError VelkorError::http(int status) { return VelkorError(Code::http, status); }

// The pointer form of the cast gives null for other exception types, such as a transport error, so
// these yield false rather than std::bad_cast.
bool isSessionExpired(const std::exception& error) {
  const auto* velkor = dynamic_cast<const VelkorError*>(&error);
  return velkor != nullptr && velkor->code() == VelkorError::Code::sessionExpired;
}

}  // namespace velkor
